#!/usr/bin/env bash
# make-dist.sh BUILD: the release archive, which unpacks to plugins/Chromelt.vdf and plugins/Chromelt.txt.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/plugins"
cp "$build/windows/Chromelt.vdf" "$stage/plugins/"
[ -f "$here/docs/Chromelt.txt" ] && cp "$here/docs/Chromelt.txt" "$stage/plugins/"
out=$(cd "$build" && pwd)/Chromelt.zip
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" plugins)
echo "wrote $out"
