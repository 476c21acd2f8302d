#!/usr/bin/env bash
# Neovim with the configuration of editors/neovim opens a script with faults
# and reads the language server's diagnostics back.
#   tst_lsp_neovim.sh VELMORA_CHECK REPO_ROOT
set -euo pipefail
check=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#putChar 😀絵.png X\n#jmup x\n#end\n' >"$work/scenario.txt"

cd "$work"
VELMORA_CHECK=$check VELMORA_NVIM_CONFIG=$root/editors/neovim/velmora.lua VELMORA_NVIM_OUT=$work/found \
    XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
    timeout 60 nvim --headless -n -i NONE -u "$root/tests/neovim/read_diagnostics.lua" scenario.txt </dev/null
cat "$work/found"

# Neovim counts columns in bytes: the picture's name starts at byte 9, and the
# slot after the emoji (4 bytes) and the kanji (3) at byte 21.
expect() {
    grep -qxF -- "$1" "$work/found" || { echo "missing diagnostic: $1" >&2; exit 1; }
}
expect '1:9:1:picture "😀絵.png" is not in the working directory'
expect '1:21:2:slot "X" is not L, R or C; the picture goes to the centre'
expect '2:0:2:unknown keyword "#jmup", so the line is passed over; did you mean #jump?'
