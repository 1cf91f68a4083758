#!/usr/bin/env bash
# dialog-screenshot.sh BUILD OUT.png: photographs the built plug-in's configuration dialog as a
# user sees it, on a virtual display under wine (dialog_shot holds it open), cropped to its window.
# It uses a wine prefix of its own, given the fonts a Windows system has (Debian's fonts-wine:
# MS Sans Serif, Marlett for the caption buttons).
set -eu
build=${1:-build}
out=${2:-docs/dialog.png}
here=$(cd "$(dirname "$0")/.." && pwd)
windows=$(cd "$build/windows" && pwd)
prefix=$windows/wineprefix-screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  "$1" "$2"
  if [ -d /usr/share/wine/fonts ]; then cp -n /usr/share/wine/fonts/* "$2/drive_c/windows/Fonts/"; fi
  WINEPREFIX=$2 WINEDEBUG=-all wine "$3" 8 </dev/null >"$4/place" 2>/dev/null &
  shot=$!
  for _ in $(seq 100); do [ -s "$4/place" ] && break; sleep 0.2; done
  sleep 1
  import -window root "$4/screen.png"
  wait $shot
  WINEPREFIX=$2 wineserver -k >/dev/null 2>&1 || true
' dialog-screenshot "$here/cmake/wine-prepare" "$prefix" "$windows/dialog_shot.exe" "$work"

read -r left top right bottom < <(tr -d "\r" <"$work/place")
convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$out"
echo "wrote $out ($((right - left)) x $((bottom - top)))"
