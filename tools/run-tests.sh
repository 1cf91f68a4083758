#!/usr/bin/env bash
# run-tests.sh BUILD JOBS: every test of every build (linux, linux-x64, windows, windows-x64, frei0r),
# the five side by side; the Windows builds' through wine, each under a virtual X display of its own
# (frei0r's needs none: it runs windows-x64's DLL through vdfhost for its expected pictures).
# Each build's report is printed whole when all are done. Exits non-zero when any test fails.
set -u
build=${1:-build}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The machine's prepared wine prefix, which every Windows build's tests copy, once for both.
wine_template >/dev/null || exit 2

trees=(linux linux-x64 windows windows-x64 frei0r)
declare -A pids
for tree in "${trees[@]}"; do
  case $tree in
    linux* | frei0r) ctest --test-dir "$build/$tree" --output-on-failure -j "$jobs" >"$logs/$tree" 2>&1 & ;;
    *) wine_virtual_display ctest --test-dir "$build/$tree" --output-on-failure -j "$jobs" >"$logs/$tree" 2>&1 & ;;
  esac
  pids[$tree]=$!
done

status=0
for tree in "${trees[@]}"; do
  wait "${pids[$tree]}" || status=1
  case $tree in
    linux) echo "== linux (-m32, AddressSanitizer, UBSan)" ;;
    linux-x64) echo "== linux-x64 (the engine and the frei0r plug-in, AddressSanitizer, UBSan)" ;;
    frei0r) echo "== frei0r (chromelt.so, optimised; through ffmpeg, melt and gst-launch)" ;;
    *) echo "== $tree (wine)" ;;
  esac
  cat "$logs/$tree"
done
exit $status
