#!/usr/bin/env bash
# run-tests.sh BUILD JOBS: every test of both builds; the Windows build's through wine, under a
# virtual X display. Exits non-zero when any test fails.
set -u
build=${1:-build}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(cd "$build/windows" && pwd)/wineprefix

status=0
echo "== linux (-m32, AddressSanitizer, UBSan)"
ctest --test-dir "$build/linux" --output-on-failure -j "$jobs" || status=1

echo "== windows (wine)"
"$here/cmake/wine-prepare" "$prefix"
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir "$build/windows" --output-on-failure -j "$jobs" || status=1
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true

exit $status
