#!/usr/bin/env bash
# run-tests.sh BUILD JOBS: every test of both builds; the Windows build's through wine, under a
# virtual X display. Exits non-zero when any test fails.
set -u
build=${1:-build}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"
prefix=$(cd "$build/windows" && pwd)/wineprefix

status=0
echo "== linux (-m32, AddressSanitizer, UBSan)"
ctest --test-dir "$build/linux" --output-on-failure -j "$jobs" || status=1

echo "== windows (wine)"
# wine's desktop process belongs to the display it starts on: a server left from an earlier run
# (its display gone) goes first, and the prefix is prepared inside the virtual display the tests use.
wine_stop "$prefix"
wine_virtual_display bash -c '"$1" "$2" && ctest --test-dir "$3" --output-on-failure -j "$4"' run-tests \
  "$here/cmake/wine-prepare" "$prefix" "$build/windows" "$jobs" || status=1
wine_stop "$prefix"

exit $status
