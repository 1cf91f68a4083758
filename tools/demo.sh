#!/usr/bin/env bash
# demo.sh BUILD [--picture]: Chromelt.vdf on the built-in pattern through vdfhost (under wine), with
# the default settings: out/demo-before.png and out/demo-after.png, the settings, the script line and
# the speed. --picture also composes docs/demo.png, the README's before-and-after picture.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
export VDFHOST_EXE=$here/$build/windows/vdfhost.exe
vdfhost=$here/tools/vdfhost/vdfhost
plugin=$build/windows/Chromelt.vdf

mkdir -p out
"$vdfhost" pattern out/demo-before.png
"$vdfhost" info "$plugin" | grep -E '^(settings|script line):'
"$vdfhost" run "$plugin" out/demo-before.png out/demo-after.png
"$vdfhost" bench "$plugin" | sed -n 's/^\(.*ms per frame.*\)$/speed: \1 (720x576)/p'
echo "wrote out/demo-before.png and out/demo-after.png"

if [ "${2:-}" = --picture ]; then
  # Both frames at two thirds, the crop marked on them, and the crop enlarged three times below:
  # chroma noise gone from the background, the one-pixel luma lines and the colour edges kept.
  crop=160x120+340+300
  font=(-font DejaVu-Sans -pointsize 17 -fill white)
  bg='#202020'
  column() {  # column LABEL IMAGE RESULT: the label above the image
    convert \( -background "$bg" "${font[@]}" label:"$1" -bordercolor "$bg" -border 0x6 \) "$2" \
            -background "$bg" -gravity center -append "$3"
  }
  row() {  # row LABEL-BEFORE LABEL-AFTER IMAGE-BEFORE IMAGE-AFTER RESULT
    column "$1" "$3" out/demo-left.png
    column "$2" "$4" out/demo-right.png
    convert out/demo-left.png \( -size 8x8 xc:"$bg" \) out/demo-right.png -background "$bg" +append "$5"
  }
  for side in before after; do
    convert out/demo-$side.png -fill none -stroke white -strokewidth 2 -draw "rectangle 339,299 500,420" \
            -resize 480x384 out/demo-$side-small.png
    convert out/demo-$side.png -crop $crop +repage -filter point -resize 300% out/demo-$side-crop.png
  done
  row "before: the built-in pattern" "after: Chromelt with the defaults, Config(11, 200, 0)" \
      out/demo-before-small.png out/demo-after-small.png out/demo-top.png
  row "before: the marked part, three times larger" "after: the same part" \
      out/demo-before-crop.png out/demo-after-crop.png out/demo-bottom.png
  convert out/demo-top.png \( -size 8x8 xc:"$bg" \) out/demo-bottom.png -background "$bg" -append \
          -bordercolor "$bg" -border 8 docs/demo.png
  echo "wrote docs/demo.png"
fi
