#!/usr/bin/env bash
# make-dist.sh BUILD: the release archive. It unpacks into the host's folder as plugins/ (the 32-bit
# plug-in, for 32-bit hosts) and plugins64/ (the 64-bit one, for 64-bit hosts), each with
# Chromelt.vdf and the help text Chromelt.txt that the dialog's Help opens beside it.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for pair in windows:plugins windows-x64:plugins64; do
  tree=${pair%%:*} folder=${pair##*:}
  mkdir -p "$stage/$folder"
  cp "$build/$tree/Chromelt.vdf" "$here/docs/Chromelt.txt" "$stage/$folder/"
done
out=$(cd "$build" && pwd)/Chromelt.zip
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" plugins plugins64)
echo "wrote $out"
