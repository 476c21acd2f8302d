#!/usr/bin/env bash
# Start-up, load and peak memory of the real program, each beside its
# reference measured the same way in the same run, on a private Xvfb display.
#
#   scripts/bench-startup.sh [RUNS]      (RUNS defaults to 11)
#
# Start-up: from exec to the first frame of the program's window on screen,
# with the bundled demo as its working directory, beside a bare Qt window of
# Velmora's size showing the same start text in the same font. Load: how much
# later the first frame comes with the generated 1,000,000-line script (70 MB)
# than with a one-line one, beside the command `iconv -f UTF-8 -t UTF-16LE` on
# the same file, timed from exec to its end. Memory: the peak resident size of
# the whole run, the large script's beside the one-line script's. The programs
# run in turn, run after run, so that a busy moment of the machine falls on
# all of them; the figures are medians.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

runs=${1:-11}
build_dir=${VELMORA_BENCH_BUILD:-$repo_root/build-bench}

install_missing "${build_packages[@]}" xvfb libx11-dev libxdamage-dev libbenchmark-dev
cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target velmora velmora_bench_bare_window \
    velmora_bench_first_frame velmora_bench_script >/dev/null

velmora=$build_dir/src/velmora
bare=$build_dir/bench/velmora_bench_bare_window
measure=$build_dir/bench/velmora_bench_first_frame

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A display of our own, black behind the windows, with nothing else on it.
trap 'kill ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
start_xvfb -br
unset QT_QPA_PLATFORM

large=$work/large
mkdir "$large"
"$build_dir/bench/velmora_bench_script" --write "$large"
large_bytes=$(stat -c %s "$large/scenario.txt")
one_line=$work/one-line
mkdir "$one_line"
printf '一行だけの台本。\n' >"$one_line/scenario.txt"
iconv_command=$(command -v iconv)

# name|working directory|program and arguments
programs=(
    "bare window|$work|$bare --size 900x460 --font メイリオ 14 クリックしてスタート"
    "velmora, demo|$repo_root/examples/demo|$velmora"
    "velmora, one line|$one_line|$velmora"
    "velmora, 70 MB|$large|$velmora"
    "iconv, 70 MB|$large|--until-exit $iconv_command -f UTF-8 -t UTF-16LE scenario.txt"
)

for ((run = 1; run <= runs; ++run)); do
    for entry in "${programs[@]}"; do
        IFS='|' read -r name dir command <<<"$entry"
        result=$("$measure" --cwd "$dir" $command)
        ms=${result#*_ms=}; ms=${ms%% *}
        cpu=${result#*cpu_ms=}; cpu=${cpu%% *}
        echo "$cpu" >>"$work/$name.cpu"
        kb=${result##*max_rss_kb=}
        echo "$ms" >>"$work/$name.ms"
        echo "$kb" >>"$work/$name.kb"
    done
    printf '.' >&2
done
echo >&2

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bare_ms=$(median "$work/bare window.ms")
demo_ms=$(median "$work/velmora, demo.ms")
one_ms=$(median "$work/velmora, one line.ms")
one_kb=$(median "$work/velmora, one line.kb")
large_ms=$(median "$work/velmora, 70 MB.ms")
large_kb=$(median "$work/velmora, 70 MB.kb")
iconv_ms=$(median "$work/iconv, 70 MB.ms")
one_cpu=$(median "$work/velmora, one line.cpu")
large_cpu=$(median "$work/velmora, 70 MB.cpu")
iconv_cpu=$(median "$work/iconv, 70 MB.cpu")

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores;" \
     "Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6); $runs runs each, medians"
awk -v bare_ms="$bare_ms" -v demo_ms="$demo_ms" -v one_ms="$one_ms" -v one_kb="$one_kb" \
    -v large_ms="$large_ms" -v large_kb="$large_kb" -v iconv_ms="$iconv_ms" -v file_bytes="$large_bytes" \
    -v one_cpu="$one_cpu" -v large_cpu="$large_cpu" -v iconv_cpu="$iconv_cpu" 'BEGIN {
    printf "| program | to first frame or end (ms) | processor time of the run (ms) | peak RSS (MB) |\n|---|---|---|---|\n"
    printf "| bare Qt window, 900 x 460, start text in the same font | %.1f | | |\n", bare_ms
    printf "| velmora, demo | %.1f | | |\n", demo_ms
    printf "| velmora, one-line script | %.1f | %.1f | %.1f |\n", one_ms, one_cpu, one_kb / 1024
    printf "| velmora, %.1f MB script | %.1f | %.1f | %.1f |\n", file_bytes / 1e6, large_ms, large_cpu, large_kb / 1024
    printf "| iconv -f UTF-8 -t UTF-16LE, same file, to its end | %.1f | %.1f | |\n", iconv_ms, iconv_cpu
    printf "\nstart-up, demo: %.2f x the bare window (budget 1.10 x)\n", demo_ms / bare_ms
    printf "load: the large script adds %.1f ms to the first frame, %.2f x iconv (budget 1.0 x, goal 0.5 x)\n", large_ms - one_ms, (large_ms - one_ms) / iconv_ms
    printf "load in processor time: the large script adds %.1f ms, %.2f x iconv'"'"'s\n", large_cpu - one_cpu, (large_cpu - one_cpu) / iconv_cpu
    printf "peak memory: one-line peak + %.2f x the file size (budget 1.15 x)\n", (large_kb - one_kb) * 1024 / file_bytes
}'
