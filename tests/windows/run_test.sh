#!/usr/bin/env bash
# Runs one Windows program of the build under Wine for CTest: the runner that
# scripts/windows.sh writes into the Windows build sets Wine's prefix and the
# DLL and plugin paths, then comes here.
#   run_test.sh PROGRAM.exe [ARGS...]
# A Qt Test program's report is asked for in a file and printed when the
# program ends: Wine does not pass the program's own stdout on to a pipe.
set -uo pipefail
program=$1
shift
wine=${VELMORA_WINE:-/usr/lib/wine/wine64}

# Wine keeps the toolkit's QT_ variables of Linux away from Windows programs;
# WINEQT_... reaches them as QT_...
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')

case $(basename "$program") in
tst_*.exe)
    report=$(mktemp --suffix=.txt)
    "$wine" "$program" "$@" -o "Z:${report//\//\\},txt"
    status=$?
    cat "$report"
    rm -f "$report"
    exit $status
    ;;
*)
    exec "$wine" "$program" "$@"
    ;;
esac
