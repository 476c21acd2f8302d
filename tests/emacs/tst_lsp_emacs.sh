#!/usr/bin/env bash
# Emacs in batch, with the README's lines for Emacs as its init file, opens a
# script with faults; the language server's diagnostics must reach Flymake
# through eglot (built in from Emacs 29; Debian 12's Emacs 28 has it from
# the package elpa-eglot) at the places velmora-check gives them.
#   tst_lsp_emacs.sh VELMORA_CHECK REPO_ROOT
set -euo pipefail
check=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's elisp block under **Emacs**, as an author copies it.
awk '/^\*\*Emacs\*\*/ { under = 1 } under && /^```elisp/ { inside = 1; next } inside && /^```/ { exit } inside' \
    "$root/README.md" >"$work/init.el"
grep -q eglot-server-programs "$work/init.el" || { echo "no Emacs lines found in the README" >&2; exit 1; }

# A picture's name and a slot after a character outside the BMP and a wide
# one: the server counts UTF-16 units, Emacs characters and columns.
mkdir "$work/story"
printf '#putChar 😀絵.png X\n#jmup x\n#end\n' >"$work/story/scenario.txt"

# Emacs counts columns as the checker does by default (wide characters two).
# The check's status is 1 here: the script has an error.
{ "$check" "$work/story" 2>/dev/null || true; } | sed -E 's/^.*scenario\.txt:([0-9]+):([0-9]+): ([a-z]+): /\1:\2:eglot-\3:velmora-check: /' \
    | LC_ALL=C sort >"$work/expected"
[ "$(wc -l <"$work/expected")" = 3 ] || { echo "the fixture no longer gives three findings" >&2; cat "$work/expected" >&2; exit 1; }

(cd "$work/story" && env PATH="$(dirname "$check"):$PATH" HOME="$work/home" \
    VELMORA_EMACS_INIT="$work/init.el" VELMORA_EMACS_FILE="$work/story/scenario.txt" VELMORA_EMACS_OUT="$work/found" \
    timeout 90 emacs --batch -l "$root/tests/emacs/read_diagnostics.el" </dev/null)
LC_ALL=C sort "$work/found" -o "$work/found"
cat "$work/found"
diff "$work/expected" "$work/found" || { echo "Flymake's diagnostics are not velmora-check's findings" >&2; exit 1; }
echo "Emacs $(emacs --batch --eval '(princ emacs-version)'): the findings reach Flymake through eglot"
