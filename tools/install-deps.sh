#!/usr/bin/env bash
# Installs the Debian packages the builds, tests and benchmarks need, and only those that are missing.
# It says what it installs and why before it asks for root (sudo when not root).
set -euo pipefail

# package|why
needs=(
  "cmake|the build"                         "make|the build"
  "g++|the native build"                    "g++-multilib|the native build, 32-bit as the plug-in"
  "g++-mingw-w64-i686|the Windows DLL"      "mingw-w64-tools|the Windows DLL"
  "binutils-mingw-w64-i686|the Windows DLL" "googletest|the tests"
  "g++-mingw-w64-x86-64|the 64-bit Windows DLL" "binutils-mingw-w64-x86-64|the 64-bit Windows DLL"
  "wine|the Windows tests and vdfhost"      "wine32:i386|the Windows tests and vdfhost (32-bit)"
  "wine64|the 64-bit Windows tests and vdfhost"
  "xvfb|a virtual display for the dialog"   "xauth|a virtual display for the dialog"
  "libstb-dev|vdfhost's PNG and BMP"        "zip|make dist"
  "unzip|make dist"                         "ffmpeg|the video pipeline, its tests, the soak"
  "clang|make fuzz"                         "libclang-rt-14-dev|make fuzz"
  "valgrind|the native build's checks"      "python3|the wrapper's tests, vdfhost's larger pipes"
  "imagemagick|the README's pictures"       "fonts-dejavu-core|the README's pictures"
  "fonts-wine|the dialog's Windows fonts under wine" "x11-utils|vdfhost config: whether a display is there"
  "frei0r-plugins-dev|the frei0r plug-in (frei0r.h)" "melt|the frei0r plug-in's tests through MLT"
  "gstreamer1.0-tools|the frei0r plug-in's tests through GStreamer"
  "gstreamer1.0-plugins-base|the frei0r plug-in's tests through GStreamer (rawvideoparse)"
  "gstreamer1.0-plugins-bad|the frei0r plug-in's tests through GStreamer (its frei0r elements)"
  "gstreamer1.0-plugins-good|the README's GStreamer line (vp8enc, webmmux)"
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

missing=()
for entry in "${needs[@]}"; do
  package=${entry%%|*}
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' && continue
  missing+=("$package")
  echo "install-deps: missing $package, for ${entry#*|}"
done

if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} Debian package(s) with apt-get${sudo:+, through sudo}"
if [ "$need_i386" -eq 1 ]; then
  echo "install-deps: first the i386 architecture, for wine32 (dpkg --add-architecture i386)"
  "${sudo[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
