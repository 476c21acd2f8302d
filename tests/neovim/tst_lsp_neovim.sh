#!/usr/bin/env bash
# Neovim with the configuration of editors/neovim opens a script with faults
# and reads the language server's diagnostics back; then it reloads the
# script, opens another folder's and closes both, with one server a folder.
#   tst_lsp_neovim.sh VELMORA_CHECK REPO_ROOT
set -euo pipefail
check=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#putChar 😀絵.png X\n#jmup x\n#end\n' >"$work/scenario.txt"
mkdir "$work/second"
printf '#jmup x\n#end\n' >"$work/second/scenario.txt"

cd "$work"
# run_nvim SCRIPT FILE [VAR=VALUE...]: Neovim with the configuration, headless.
run_nvim() {
    local script=$1 file=$2
    shift 2
    env LC_ALL=C.UTF-8 VELMORA_CHECK="$check" VELMORA_NVIM_CONFIG="$root/editors/neovim/velmora.lua" \
        XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" "$@" \
        timeout 90 nvim --headless -n -i NONE -u "$root/tests/neovim/$script" "$file" </dev/null
}

# Every message of the configuration has its Japanese entry.
run_nvim texts.lua scenario.txt || { echo "the configuration's Japanese messages are not whole" >&2; exit 1; }

run_nvim read_diagnostics.lua scenario.txt VELMORA_NVIM_OUT="$work/found"
cat "$work/found"

# Neovim counts columns in bytes: the picture's name starts at byte 9, and the
# slot after the emoji (4 bytes) and the kanji (3) at byte 21.
expect() {
    grep -qxF -- "$1" "$work/found" || { echo "missing diagnostic: $1" >&2; exit 1; }
}
expect '1:9:1:picture "😀絵.png" is not in the working directory'
expect '1:21:2:slot "X" is not L, R or C; the picture goes to the centre'
expect '2:0:2:unknown keyword "#jmup", so the line is passed over; did you mean #jump?'

# A script whose lines end in a lone CR (as old Macs wrote them), alone or
# among other line ends: Neovim shows the lines the player reads, and the
# server's findings fall on them, also after an edit.
# findings FOLDER: velmora-check's, in the form edit_lines.lua writes Neovim's.
findings() {
    "$check" --column-unit=byte "$1" 2>/dev/null | sed -E 's/^.*scenario\.txt:([0-9]+):([0-9]+): [a-z]+: /\1:\2:/' \
        | LC_ALL=C sort
}
# lone_crs NAME FILE LINES SAVED: FILE's bytes open as LINES (one a row) and
# the edited buffer is written as SAVED.
lone_crs() {
    local name=$1 at="$work/cr-$1" status=0
    mkdir -p "$at/out" "$at/edited"
    printf "$2" >"$at/scenario.txt"
    (cd "$at" && run_nvim edit_lines.lua scenario.txt VELMORA_NVIM_OUT="$at/out") || status=$?
    printf "$3" | cmp -s - "$at/out/opened.txt" \
        || { echo "$name: Neovim's lines are not the player's:" >&2; cat -A "$at/out/opened.txt" >&2; exit 1; }
    [ "$status" = 0 ] || { echo "$name: Neovim's findings did not come or change" >&2; exit 1; }
    grep -qx false "$at/out/opened.modified" || { echo "$name: the buffer opens modified" >&2; exit 1; }
    diff <(findings "$at") "$at/out/opened.found" || { echo "$name: the findings are misplaced" >&2; exit 1; }
    cp "$at/out/edited.txt" "$at/edited/scenario.txt"
    diff <(findings "$at/edited") "$at/out/edited.found" \
        || { echo "$name: the findings after an edit are misplaced" >&2; exit 1; }
    printf "$4" | cmp -s - "$at/out/saved.txt" \
        || { echo "$name: the buffer is not written as it should be:" >&2; cat -A "$at/out/saved.txt" >&2; exit 1; }
    echo "$name: ok"
}
# Lone CRs alone keep them when written; among others, the buffer's line ends are written.
lone_crs "lone CRs" 'one\r#jump tpo\r## top\r#end\r' 'one\n#jump tpo\n## top\n#end\n' \
    'one\r#jump top\r#jmup top\r## top\r#end\r'
lone_crs "lone CRs among LFs and CRLFs" 'one\r#jump tpo\n## top\r\n\r\r\n#end\n' 'one\n#jump tpo\n## top\n\n\n#end\n' \
    'one\n#jump top\n#jmup top\n## top\n\n\n#end\n'

# One server a folder: reloading the script reuses it, and it stops once the
# last buffer of its folder is deleted or wiped out.
run_nvim count_servers.lua scenario.txt VELMORA_NVIM_SECOND="$work/second/scenario.txt" \
    VELMORA_NVIM_OUT="$work/servers"
cat "$work/servers"
if grep -av ': ok$' "$work/servers" >&2; then
    echo "the language servers were not one a folder" >&2
    exit 1
fi

# :VelmoraShot and :VelmoraMap write the views of the unsaved text, and open
# them with the viewer: the picture equals --shot of that text saved, the map
# is --map's drawn by dot.
mkdir "$work/third"
printf '#jmup x\nはじめまして。\n#branch 1 お茶にする tea more\n#branch 2 やめる end n\n## tea\n緑茶です。\n## end\n#end\n' \
    >"$work/third/scenario.txt"
mkdir "$work/views" "$work/views-ja"
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$work/views/viewed" >"$work/viewer"
chmod +x "$work/viewer"
touch "$work/views/viewed"
(cd "$work/third" && run_nvim write_views.lua scenario.txt VELMORA_NVIM_OUT="$work/views" \
    VELMORA_NVIM_LINE='書き換えた一行。' VELMORA_NVIM_VIEWER="$work/viewer")
sed -i '2s/.*/書き換えた一行。/' "$work/third/scenario.txt"
"$check" --shot 2 -o "$work/views/expected.png" "$work/third"
cmp "$work/views/shot.png" "$work/views/expected.png" || { echo "the shot is not --shot's" >&2; exit 1; }
grep -q '<title>scene 5</title>' "$work/views/map.svg" || { echo "the map has no scene 5" >&2; exit 1; }
grep -qxF "$work/views/shot.png" "$work/views/viewed" && grep -qxF "$work/views/map.svg" "$work/views/viewed" \
    || { echo "the viewer did not open both files" >&2; exit 1; }
echo "the shot and the map of the unsaved text: ok"

# The configuration's messages follow v:lang: English above, Japanese where
# Neovim's messages are Japanese.
# said LANGUAGE FOLDER: the messages of that run must be the lines given.
said() {
    diff - "$2/messages.txt" || { echo "the messages in $1 are not as they should be" >&2; exit 1; }
}
said English "$work/views" <<END
velmora: line 2, after 1 press: $work/views/shot.png
velmora: the story map: $work/views/map.svg
velmora: line 6, after 3 presses and the choice お茶にする: $work/views/tea.png
velmora: this buffer is not a scenario.txt served by velmora-check
END
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$work/views-ja/viewed" >"$work/viewer"
touch "$work/views-ja/viewed"
(cd "$work/third" && run_nvim write_views.lua scenario.txt VELMORA_NVIM_OUT="$work/views-ja" \
    VELMORA_NVIM_LINE='書き換えた一行。' VELMORA_NVIM_VIEWER="$work/viewer" LC_ALL= LANG=ja_JP.UTF-8)
said Japanese "$work/views-ja" <<END
velmora: 2行目、クリック1回の後：$work/views-ja/shot.png
velmora: マップ：$work/views-ja/map.svg
velmora: 6行目、クリック3回で選択肢「お茶にする」を選んだ後：$work/views-ja/tea.png
velmora: このバッファーはvelmora-checkが扱うscenario.txtではありません。
END
echo "the messages in English and in Japanese: ok"
