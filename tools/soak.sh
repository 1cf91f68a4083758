#!/usr/bin/env bash
# soak.sh frames WINDOWS_BUILD FRAMES   FRAMES frames of ffmpeg's test picture (720x576) through
#                                       vdfhost.exe and Chromelt.vdf at the default settings; the
#                                       process's memory after the first frame and after the last
# soak.sh dialog WINDOWS_BUILD OPENINGS the configuration dialog opened OPENINGS times
# soak.sh all BUILD                     both long forms (make soak): 10000 frames, 1000 openings,
#                                       under a virtual display with a wine prefix prepared for it
# Each exits non-zero when the process grew beyond its tolerance. The first two expect a running
# display and a prepared prefix (WINDOWS_BUILD/wineprefix), as the test run provides.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"
# A run of frames may add no heap at all; the commit charge may move by a few pages that wine's
# own pipe and file handling takes.
heap_tolerance=0
private_tolerance_kib=256

frames() {
  local build=$1 count=$2 log
  log=$(mktemp)
  wine_use "$build/wineprefix"
  ffmpeg -loglevel error -f lavfi -i "testsrc=size=720x576:rate=25" -frames:v "$count" -pix_fmt bgra \
    -f rawvideo - </dev/null |
    wine "$build/vdfhost.exe" run "$build/Chromelt.vdf" --raw 720x576 --memory - - >/dev/null 2>"$log"
  local status=$?
  local first last
  first=$(grep '^memory after frame 1:' "$log")
  last=$(grep "^memory after frame $count:" "$log")
  if [ $status -ne 0 ] || [ -z "$first" ] || [ -z "$last" ]; then
    echo "frames soak: vdfhost failed (exit $status):"
    cat "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  echo "frames soak: $count frames of 720x576 through vdfhost.exe and Chromelt.vdf, default settings"
  echo "  $first"
  echo "  $last"
  local heap0 heap1 priv0 priv1
  heap0=$(sed -E 's/.*heap in use ([0-9]+) bytes.*/\1/' <<<"$first")
  heap1=$(sed -E 's/.*heap in use ([0-9]+) bytes.*/\1/' <<<"$last")
  priv0=$(sed -E 's/.*private ([0-9]+) KiB.*/\1/' <<<"$first")
  priv1=$(sed -E 's/.*private ([0-9]+) KiB.*/\1/' <<<"$last")
  echo "  growth: heap $((heap1 - heap0)) bytes, private $((priv1 - priv0)) KiB" \
       "(tolerance $heap_tolerance bytes, $private_tolerance_kib KiB)"
  [ $((heap1 - heap0)) -le $heap_tolerance ] && [ $((priv1 - priv0)) -le $private_tolerance_kib ]
}

dialog() {
  local build=$1 count=$2
  wine_use "$build/wineprefix"
  wine "$build/dialog_soak.exe" "$count" </dev/null
}

case ${1:-} in
  frames) frames "$2" "$3" ;;
  dialog) dialog "$2" "$3" ;;
  all)
    build=$(cd "$2/windows" && pwd)
    wine_stop "$build/wineprefix"
    wine_virtual_display bash -c \
      '"$1/cmake/wine-prepare" "$2/wineprefix" && bash "$1/tools/soak.sh" frames "$2" 10000 &&
       bash "$1/tools/soak.sh" dialog "$2" 1000' soak "$here" "$build"
    status=$?
    wine_stop "$build/wineprefix"
    exit $status ;;
  *) sed -n '2,10p' "$0" >&2; exit 2 ;;
esac
