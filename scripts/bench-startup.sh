#!/usr/bin/env bash
# Start-up and peak memory of the real program, each beside a bare Qt window
# measured the same way in the same run, on a private Xvfb display.
#
#   scripts/bench-startup.sh [RUNS]      (RUNS defaults to 11)
#
# Start-up: from exec to the first frame of the program's window on screen,
# with the bundled demo as its working directory. Memory: the peak resident
# size of the whole run, with a generated 1,000,000-line scenario (about 60 MB)
# as the working directory's scenario.txt. The programs run in turn, run after
# run, so that a busy moment of the machine falls on all of them; the figures
# are medians.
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

# name|working directory|program and arguments
programs=(
    "bare window|$work|$bare"
    "bare window 900x460|$work|$bare --size 900x460"
    "velmora, demo|$repo_root/examples/demo|$velmora"
    "velmora, 60 MB scenario|$large|$velmora"
)

for ((run = 1; run <= runs; ++run)); do
    for entry in "${programs[@]}"; do
        IFS='|' read -r name dir command <<<"$entry"
        result=$("$measure" --cwd "$dir" $command)
        ms=${result#first_frame_ms=}; ms=${ms%% *}
        kb=${result##*max_rss_kb=}
        echo "$ms" >>"$work/$name.ms"
        echo "$kb" >>"$work/$name.kb"
    done
    printf '.' >&2
done
echo >&2

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bare_ms=$(median "$work/bare window.ms")
sized_ms=$(median "$work/bare window 900x460.ms")
bare_kb=$(median "$work/bare window.kb")
demo_ms=$(median "$work/velmora, demo.ms")
demo_kb=$(median "$work/velmora, demo.kb")
large_ms=$(median "$work/velmora, 60 MB scenario.ms")
large_kb=$(median "$work/velmora, 60 MB scenario.kb")

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores;" \
     "Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6); $runs runs each, medians"
awk -v runs="$runs" -v bare_ms="$bare_ms" -v bare_kb="$bare_kb" -v demo_ms="$demo_ms" -v demo_kb="$demo_kb" \
    -v sized_ms="$sized_ms" -v large_ms="$large_ms" -v large_kb="$large_kb" -v file_bytes="$large_bytes" 'BEGIN {
    file_kb = file_bytes / 1024
    printf "| program | first frame (ms) | peak RSS (MB) |\n|---|---|---|\n"
    printf "| bare Qt window with one label | %.1f | %.1f |\n", bare_ms, bare_kb / 1024
    printf "| the same window at 900 x 460 | %.1f | |\n", sized_ms
    printf "| velmora, demo | %.1f | %.1f |\n", demo_ms, demo_kb / 1024
    printf "| velmora, 60 MB scenario (%.1f MB) | %.1f | %.1f |\n", file_bytes / 1e6, large_ms, large_kb / 1024
    printf "\nstart-up, demo: %.2f x the bare window at Velmora'"'"'s size (budget 1.15 x); %.2f x the small one\n", demo_ms / sized_ms, demo_ms / bare_ms
    printf "peak memory, 60 MB scenario: bare window + %.2f x the file size (budget 2 x)\n", (large_kb - bare_kb) / file_kb
}'
