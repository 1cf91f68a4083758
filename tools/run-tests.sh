#!/usr/bin/env bash
# run-tests.sh BUILD JOBS: every test of every build (linux, linux-x64, windows, windows-x64, frei0r);
# the Windows builds' through wine, under a virtual X display. Exits non-zero when any test fails.
set -u
build=${1:-build}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"

status=0
echo "== linux (-m32, AddressSanitizer, UBSan)"
ctest --test-dir "$build/linux" --output-on-failure -j "$jobs" || status=1
echo "== linux-x64 (the engine and the frei0r plug-in, AddressSanitizer, UBSan)"
ctest --test-dir "$build/linux-x64" --output-on-failure -j "$jobs" || status=1

for tree in windows windows-x64; do
  echo "== $tree (wine)"
  prefix=$(cd "$build/$tree" && pwd)/wineprefix
  # wine's desktop process belongs to the display it starts on: a server left from an earlier run
  # (its display gone) goes first, and the prefix is prepared inside the virtual display the tests use.
  wine_stop "$prefix"
  wine_virtual_display bash -c '"$1" "$2" && ctest --test-dir "$3" --output-on-failure -j "$4"' run-tests \
    "$here/cmake/wine-prepare" "$prefix" "$build/$tree" "$jobs" || status=1
  wine_stop "$prefix"
done

# After windows-x64: the frei0r plug-in's pictures through the hosts are held to that tree's DLL.
echo "== frei0r (chromelt.so, optimised; through ffmpeg, melt and gst-launch)"
ctest --test-dir "$build/frei0r" --output-on-failure -j "$jobs" || status=1

exit $status
