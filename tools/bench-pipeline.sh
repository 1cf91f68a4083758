#!/usr/bin/env bash
# bench-pipeline.sh BUILD: frames per second of vdfhost run --raw (the built Chromelt.vdf through the
# wrapper, default settings) against the filter's own rate (vdfhost bench, the same frame size), from
# and to files and pipes, with one job and with four; the wrapper's warm start, its first use (a new
# wine prefix prepared) and the prefix's size. Each rate is the median of five runs (RUNS): on a
# shared virtual machine a run now and then takes twice the system time in getting its output's new
# pages. The rates are vdfhost's own (--progress), from the first frame out to the last (the
# workers' start and the plug-in's load not counted). Never fails on a figure: speed is measured
# here, not asserted.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
export VDFHOST_EXE=$(cd "$build/windows" && pwd)/vdfhost.exe
vdfhost=$here/tools/vdfhost/vdfhost
plugin=$(cd "$build/windows" && pwd)/Chromelt.vdf
# Files in memory where the machine has room (/dev/shm): the figures are the pipeline's, not the disk's.
work=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT
frames=${FRAMES:-240}
runs=${RUNS:-5}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
rate() { tr '\r' '\n' | sed -n 's/.* \([0-9.]*\) fps.*/\1/p' | tail -1; }

# The pattern's frame, repeated: the filter's work per frame is as in vdfhost bench.
input() {  # input WxH: $work/WxH.raw
  "$vdfhost" pattern --size "$1" "$work/$1.ppm"
  ffmpeg -loglevel error -y -i "$work/$1.ppm" -pix_fmt bgra -f rawvideo "$work/one.raw"
  for _ in $(seq "$frames"); do cat "$work/one.raw"; done >"$work/$1.raw"
}

# One run of each: the filter alone, then files and pipes.
filter_alone() {  # filter_alone WxH
  "$vdfhost" bench "$plugin" --size "$1" --frames 60 | sed -n 's/.*, \([0-9.]*\) frames per second/\1/p'
}

files() {  # files WxH JOBS: file to file
  "$vdfhost" run "$plugin" --raw "$1" --jobs "$2" --progress "$work/$1.raw" "$work/out.raw" 2>&1 | rate
  rm -f "$work/out.raw"
}

pipes() {  # pipes WxH JOBS: standard input to standard output, cat on either side
  cat "$work/$1.raw" | "$vdfhost" run "$plugin" --raw "$1" --jobs "$2" --progress - - 2>"$work/err" | cat >/dev/null
  rate <"$work/err"
}

"$vdfhost" info "$plugin" >/dev/null  # the prefix prepared and its server running
echo "vdfhost run --raw, $frames frames of the pattern, Chromelt default settings; $(nproc) cores"
printf '%-10s %8s %14s %14s %14s %14s\n' size alone "files, 1 job" "files, 4 jobs" "pipes, 1 job" "pipes, 4 jobs"
for size in 1920x1080 720x576; do
  input "$size"
  # Round after round of all five, so that the machine's ups and downs fall on every column alike.
  for _ in $(seq "$runs"); do
    filter_alone "$size" >>"$work/alone"
    files "$size" 1 >>"$work/f1"; files "$size" 4 >>"$work/f4"
    pipes "$size" 1 >>"$work/p1"; pipes "$size" 4 >>"$work/p4"
  done
  alone=$(median <"$work/alone"); f1=$(median <"$work/f1"); f4=$(median <"$work/f4")
  p1=$(median <"$work/p1"); p4=$(median <"$work/p4")
  rm -f "$work/alone" "$work/f1" "$work/f4" "$work/p1" "$work/p4"
  printf '%-10s %8s %14s %14s %14s %14s\n' "$size" "$alone" "$f1" "$f4" "$p1" "$p4"
  awk -v a="$alone" -v f1="$f1" -v f4="$f4" -v p1="$p1" -v p4="$p4" 'BEGIN {
    printf "           one job / alone: files %.0f%%, pipes %.0f%%; four jobs / one: files %.2fx, pipes %.2fx\n",
      100 * f1 / a, 100 * p1 / a, f4 / f1, p4 / p1 }'
  rm -f "$work/$size.raw"
done

# The wrapper's warm start, and what the same start cost when every call ran wineboot.
warm() { for _ in $(seq 10); do /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; done | median; }
source "$here/tools/wine.sh"
wine_use "$(dirname "$VDFHOST_EXE")/vdfhost-wineprefix"
"$vdfhost" pattern --size 32x24 "$work/small.png"
echo "warm start (median of 10): vdfhost run on a 32x24 picture $(warm "$vdfhost" run "$plugin" "$work/small.png" "$work/small-out.png") s," \
     "vdfhost info $(warm "$vdfhost" info "$plugin") s," \
     "with wineboot on every call $(warm bash -c 'wine wineboot </dev/null >/dev/null 2>&1; wine "$1" --version' x "$VDFHOST_EXE") s"
echo "the prefix: $(du -sh "$WINEPREFIX" | cut -f1) on disk ($WINEPREFIX)"

# The first use: vdfhost info in a new prefix (on disk, where users have theirs), which it prepares.
fresh=$(mktemp -d -p "${TMPDIR:-/tmp}")
trap 'wine_stop "$fresh/prefix"; rm -rf "$work" "$fresh"' EXIT
/usr/bin/time -f %e -o "$fresh/seconds" env VDFHOST_WINEPREFIX="$fresh/prefix" "$vdfhost" info "$plugin" >/dev/null 2>&1 || true
echo "first use (vdfhost info preparing a new prefix): $(tail -1 "$fresh/seconds") s; that prefix: $(du -sh "$fresh/prefix" | cut -f1) on disk"
