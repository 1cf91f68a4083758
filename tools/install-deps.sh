#!/usr/bin/env bash
# Installs the Debian packages the builds, tests and benchmarks need, and only those that are missing.
set -euo pipefail

packages=(cmake make g++ g++-multilib g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64-i686
          g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
          googletest wine wine32:i386 wine64 xvfb xauth libstb-dev zip unzip ffmpeg
          clang libclang-rt-14-dev valgrind python3 imagemagick fonts-dejavu-core fonts-wine)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
if [ "$need_i386" -eq 1 ]; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
