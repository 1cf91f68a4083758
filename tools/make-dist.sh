#!/usr/bin/env bash
# make-dist.sh BUILD: the release files.
#  - Chromelt.zip, for VirtualDub: it unpacks into the host's folder as plugins/ (the 32-bit
#    plug-in, for 32-bit hosts) and plugins64/ (the 64-bit one, for 64-bit hosts), each with
#    Chromelt.vdf and the help text Chromelt.txt that the dialog's Help opens beside it.
#  - frei0r-chromelt_VERSION_amd64.deb, for frei0r hosts on Debian and its kin: chromelt.so in
#    /usr/lib/frei0r-1/ (where FFmpeg, MLT and GStreamer look) and Kdenlive's description of it.
#  - chromelt-frei0r-VERSION-x86_64-linux.tar.gz, the same files for other distributions.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "$build" && pwd)
version=$(sed -n 's/^project(Chromelt VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

for pair in windows:plugins windows-x64:plugins64; do
  tree=${pair%%:*} folder=${pair##*:}
  mkdir -p "$stage/zip/$folder"
  cp "$build/$tree/Chromelt.vdf" "$here/docs/Chromelt.txt" "$stage/zip/$folder/"
done
rm -f "$out/Chromelt.zip"
(cd "$stage/zip" && zip -q -r -X "$out/Chromelt.zip" plugins plugins64)
echo "wrote $out/Chromelt.zip"

so=$build/frei0r/frei0r-1/chromelt.so
xml=$here/frei0r/kdenlive/frei0r_chromelt.xml
# The package promises the C library alone; a plug-in that asks for more is not shipped.
others=$(objdump -p "$so" | awk '$1 == "NEEDED" && $2 !~ /^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$/ {print $2}')
if [ -n "$others" ]; then
  echo "make-dist: $so needs more than the C library: $others" >&2
  exit 1
fi
deb=$stage/deb
install -m 644 -D "$so" "$deb/usr/lib/frei0r-1/chromelt.so"
install -m 644 -D "$xml" "$deb/usr/share/kdenlive/effects/frei0r_chromelt.xml"
install -m 644 -D "$here/frei0r/README.txt" "$deb/usr/share/doc/frei0r-chromelt/README.txt"
mkdir -p "$deb/DEBIAN"
# What the plug-in needs of the C library: the newest symbol version it asks for.
glibc=$(objdump -T "$so" | sed -n 's/.*GLIBC_\([0-9.]*\).*/\1/p' | sort -V | tail -1)
cat >"$deb/DEBIAN/control" <<CONTROL
Package: frei0r-chromelt
Version: $version
Architecture: amd64
Maintainer: Vostrel
Section: video
Priority: optional
Depends: libc6 (>= $glibc)
Enhances: ffmpeg, melt, gstreamer1.0-plugins-bad, kdenlive
Installed-Size: $(du -k -s "$deb/usr" | cut -f1)
Description: Chromelt video filter for frei0r hosts (FFmpeg, MLT, GStreamer)
 Smooths the colour (chroma) of each frame while keeping its brightness and
 its edges: every pixel's chroma becomes the average chroma of the pixels in a
 square window around it whose chroma is close enough to its own. The same
 pictures as the Chromelt plug-in for VirtualDub, for the same settings.
 .
 Usable as frei0r=chromelt in FFmpeg, frei0r.chromelt in MLT (Kdenlive,
 Shotcut, melt) and frei0r-filter-chromelt in GStreamer; Kdenlive shows it
 with named sliders.
CONTROL
rm -f "$out"/frei0r-chromelt_*_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/frei0r-chromelt_${version}_amd64.deb" >/dev/null
echo "wrote $out/frei0r-chromelt_${version}_amd64.deb"

name=chromelt-frei0r-$version-x86_64-linux
mkdir -p "$stage/tar/$name"
install -m 644 "$so" "$xml" "$here/frei0r/README.txt" "$stage/tar/$name/"
rm -f "$out"/chromelt-frei0r-*-x86_64-linux.tar.gz
tar -C "$stage/tar" --owner=0 --group=0 --sort=name -czf "$out/$name.tar.gz" "$name"
echo "wrote $out/$name.tar.gz"
