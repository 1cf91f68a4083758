#!/usr/bin/env bash
# dialog-screenshot.sh BUILD OUT.png: photographs the built plug-in's configuration dialog as a
# user sees it, on a virtual display under wine (dialog_shot holds it open), cropped to its window.
# It uses a wine prefix of its own, prepared as every prefix of the project is (tools/wine.sh).
set -eu
build=${1:-build}
out=${2:-docs/dialog.png}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"
windows=$(cd "$build/windows" && pwd)
prefix=$windows/wineprefix-screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

WINE_SCREEN=640x480x24 wine_virtual_display bash -c '
  source "$1"
  wine_prepare "$2" unmanaged
  wine "$3" 8 </dev/null >"$4/place" 2>/dev/null &
  shot=$!
  for _ in $(seq 100); do [ -s "$4/place" ] && break; sleep 0.2; done
  sleep 1
  import -window root "$4/screen.png"
  wait $shot
  wine_stop "$2"
' dialog-screenshot "$here/tools/wine.sh" "$prefix" "$windows/dialog_shot.exe" "$work"

read -r left top right bottom < <(tr -d "\r" <"$work/place")
convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$out"
echo "wrote $out ($((right - left)) x $((bottom - top)))"
