#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs it with leak checking on. Any report fails the run.
# The end-to-end tests get an Xvfb of their own when no display is set.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=$repo_root/build-asan

install_missing "${build_packages[@]}" libx11-dev xvfb xdotool
if [ -z "${DISPLAY:-}" ]; then
    trap 'kill ${xvfb_pid:-} 2>/dev/null || true' EXIT
    start_xvfb
fi
# With debug information, so that a report names files and lines.
build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_BENCHMARKS=OFF

# Reports go to files as well as failing their process, so that one from the
# program started by the end-to-end test is not lost in that test's output.
logs=$build_dir/sanitizer-reports
rm -rf "$logs"
mkdir -p "$logs"
# A request larger than memory gets null from malloc, as without the sanitizer,
# so that the refusal of a file larger than memory is tried here too (by
# default the sanitizer's allocator aborts instead). It notes each such
# request in its report; those notes alone are not a fault.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:log_path=$logs/asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo_root/tests/lsan.supp:print_suppressions=0}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

status=0
ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 900 || status=1
refused='^==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes$'
for report in "$logs"/*; do
    [ -s "$report" ] || continue
    grep -Evq "$refused" "$report" || continue
    echo "== $report"
    cat "$report"
    status=1
done
exit $status
