#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each for the given number of seconds, 60 by default.
# Fails on any finding; the input that shows it is left in build-fuzz/findings.
# The corpus each target grows is kept in build-fuzz/corpus, so later runs go on
# from where earlier ones stopped.
#   scripts/fuzz.sh            each target for a minute
#   scripts/fuzz.sh 3600       each target for an hour
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:-60}
build_dir=$repo_root/build-fuzz
findings=$build_dir/findings

install_missing "${build_packages[@]}" clang-14 libclang-rt-14-dev

CC=clang-14 CXX=clang++-14 cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target scenario_fuzzer play_fuzzer picture_fuzzer check_fuzzer \
    lsp_fuzzer

export QT_QPA_PLATFORM=offscreen
# A smaller quarantine than the default keeps the memory of a long run in bounds.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo_root/tests/lsan.supp:print_suppressions=0}
mkdir -p "$findings"

# run TARGET [LIBFUZZER OPTIONS...]: the target's grown corpus first (new inputs
# go there), then the committed seeds.
run() {
    local target=$1
    shift
    local corpus=$build_dir/corpus/$target
    mkdir -p "$corpus"
    # The demo is a seed as it stands: a play input without presses plays it through.
    cp "$repo_root/examples/demo/scenario.txt" "$corpus/demo.txt" 2>/dev/null || true
    echo "-- $target for ${seconds}s"
    # Paths are absolute: the play target works in a folder of its own.
    "$build_dir/fuzz/$target" "$corpus" "$repo_root/fuzz/corpus/$target" \
        -dict="$repo_root/fuzz/scenario.dict" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -artifact_prefix="$findings/$target-" -print_final_stats=1 "$@" \
        2>"$build_dir/$target.log" || {
        tail -n 60 "$build_dir/$target.log"
        echo "$target: finding, see $build_dir/$target.log and $findings" >&2
        return 1
    }
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
        "$build_dir/$target.log"
}

status=0
run scenario_fuzzer -max_len=8192 || status=1
run check_fuzzer -max_len=8192 || status=1
# The language server's framing and dispatch: raw bytes, or valid messages
# about one document (see the top of lsp_fuzzer.cpp). Steered by the edges an
# input takes, not by how often: the counts made new features so often that
# the fuzzer's upkeep of them took a third of its time (see fuzz/README.md).
run lsp_fuzzer -max_len=4096 -dict="$repo_root/fuzz/lsp.dict" -use_counters=0 || status=1
# Qt keeps font and glyph caches that grow during a run, which would set off a
# leak search after almost every input; leaks are looked for once, at exit,
# when every stage the target made is long gone.
run play_fuzzer -max_len=2048 -detect_leaks=0 || status=1
# Pictures: every format read, the size bounds, cut and garbled files (see the
# top of picture_fuzzer.cpp); a later -dict takes the place of the first.
run picture_fuzzer -max_len=4096 -dict="$repo_root/fuzz/picture.dict" || status=1
exit $status
