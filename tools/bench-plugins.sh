#!/usr/bin/env bash
# bench-plugins.sh BUILD: the shipped plug-ins beside the native engines. Each Windows build's
# chromelt_bench.exe loads that build's Chromelt.vdf and calls it through its entries as a host
# does (vdfhost's loader), round after round with the engine linked into the program itself; the
# native build of the same architecture runs the engine alone, the same picture, rows and rounds.
# The programs take turns, five times (TURNS), and each row keeps its fastest round over the turns,
# so a slow spell of the machine does not fall on one program alone. Never fails on a figure.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"
rounds=${ROUNDS:-15}
turns=${TURNS:-5}
# BENCH_CPU=N runs every program on processor N; by default the system places them, which on a
# shared machine finds an idle processor more often than a fixed one does.
pin=()
[ -n "${BENCH_CPU:-}" ] && command -v taskset >/dev/null && pin=(taskset -c "$BENCH_CPU")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# windows_bench TREE OUT: the program of a Windows build tree with that tree's plug-in.
windows_bench() {
  local tree=$(cd "$build/$1" && pwd)
  wine_use "$tree/wineprefix"
  "${pin[@]}" "$(wine_loader "$tree/chromelt_bench.exe")" "$tree/chromelt_bench.exe" --plugin "$tree/Chromelt.vdf" "$rounds" \
    </dev/null >>"$2" 2>/dev/null
}

# The native 64-bit engine where the tree is built; without it the 64-bit plug-in is set beside the
# engine linked into its own program.
native64=""
[ -x "$build/linux-x64-release/chromelt_bench" ] && native64="$build/linux-x64-release/chromelt_bench"
for turn in $(seq "$turns"); do
  "${pin[@]}" "$build/linux-release/chromelt_bench" --plugin "$rounds" >>"$work/native32" 2>/dev/null
  windows_bench windows "$work/windows32"
  [ -n "$native64" ] && "${pin[@]}" "$native64" --plugin "$rounds" >>"$work/native64" 2>/dev/null
  windows_bench windows-x64 "$work/windows64"
done

# fastest FILE KIND DIAMETER HOST: the row's fastest round over the turns, or nothing.
fastest() {
  [ -f "$1" ] || return 0
  awk -F, -v kind="$2" -v d="$3" -v host="$4" \
    '$1 == kind && $2 == d && $3 == host { if (best == "" || $5 < best) best = $5 } END { if (best != "") print best }' "$1"
}
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "the shipped plug-ins beside the native engines: ms per frame, fastest round of $rounds over $turns turns${pin[*]:+ (${pin[*]})}"
echo "(Chromelt.vdf called through its entries; 'linked in': the same build's engine inside the program that loads it)"
printf '%-28s | %8s %10s %9s %8s | %8s %10s %9s %8s\n' "" "native" "linked in" "DLL" "DLL/nat" \
  "native" "linked in" "DLL" "DLL/nat"
printf '%-28s | %-38s | %-38s\n' "" "32-bit" "64-bit"
[ -n "$native64" ] || echo "(no native 64-bit build: the 64-bit plug-in is set beside its linked-in engine)"
for row in "11,MMX" "11,no MMX" "3,MMX" "31,MMX"; do
  d=${row%%,*} host=${row#*,}
  n32=$(fastest "$work/native32" engine "$d" "$host")
  l32=$(fastest "$work/windows32" engine "$d" "$host")
  p32=$(fastest "$work/windows32" plug-in "$d" "$host")
  n64=$(fastest "$work/native64" engine "$d" "$host")
  l64=$(fastest "$work/windows64" engine "$d" "$host")
  p64=$(fastest "$work/windows64" plug-in "$d" "$host")
  [ -n "$native64" ] || n64=$l64
  printf '%-28s | %8s %10s %9s %8s | %8s %10s %9s %8s\n' "diameter $d, host $host" "${n32:--}" "${l32:--}" \
    "${p32:--}" "$(ratio "$p32" "$n32")" "${n64:--}" "${l64:--}" "${p64:--}" "$(ratio "$p64" "$n64")"
done
