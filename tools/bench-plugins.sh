#!/usr/bin/env bash
# bench-plugins.sh BUILD: the shipped plug-ins beside the native engines. Each Windows build's
# chromelt_bench.exe loads that build's Chromelt.vdf and calls it through its entries as a host
# does (vdfhost's loader), frame after frame with the engine linked into the program itself; the
# native build of the same architecture runs the engine alone, the same picture and rows.
#
# The native program and the Windows one (under wine) run side by side as two processes that take
# turns in short rounds (ROUNDS, each FRAMES frames of each row back to back, after one round to
# warm up), both on the same processor (BENCH_CPU, by default the last one), the one that starts a
# round changing from round to round; while one runs, the other waits for its turn. Each round
# gives each row one ratio, the DLL's fastest frame over the native program's fastest frame of
# that round, the two measured within a fraction of a second of each other, so that a slow spell
# of a shared machine falls on both sides of a ratio alike. A row reports the median of its
# rounds' ratios with their quartiles and range, and the fastest frame of each side over all
# rounds. Never fails on a figure.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/wine.sh"
rounds=${ROUNDS:-30}
frames=${FRAMES:-3}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A to from pid
# side NAME PROGRAM ARGS...: PROGRAM taking turns (--plugin ... FRAMES --turns), its rows in $work/NAME.
side() {
  local name=$1
  shift
  mkfifo "$work/$name.go" "$work/$name.rows"
  (
    # The other sides' ends of their pipes stay with this script alone, so that each side sees its
    # input end when the script closes it.
    for fd in "${to[@]}" "${from[@]}"; do eval "exec $fd>&-"; done
    exec "${pin[@]}" "$@" "$frames" --turns <"$work/$name.go" >"$work/$name.rows" 2>/dev/null
  ) &
  pid[$name]=$!
  exec {to[$name]}>"$work/$name.go" {from[$name]}<"$work/$name.rows"
  : >"$work/$name"
}
# turn NAME ROUND: one round of that side, its lines prefixed with the round.
turn() {
  local line
  echo go >&"${to[$1]}"
  while IFS= read -r line <&"${from[$1]}"; do
    line=${line%$'\r'}
    [ "$line" = . ] && break
    echo "$2,$line" >>"$work/$1"
  done
}
# windows_side NAME TREE: the program of a Windows build tree with that tree's plug-in.
windows_side() {
  local tree=$(cd "$build/$2" && pwd)
  wine_use "$tree/wineprefix"
  side "$1" "$(wine_loader "$tree/chromelt_bench.exe")" "$tree/chromelt_bench.exe" --plugin "$tree/Chromelt.vdf"
}

# The native 64-bit engine where the tree is built; without it the 64-bit plug-in is set beside the
# engine linked into its own program.
native64=""
[ -x "$build/linux-x64-release/chromelt_bench" ] && native64="$build/linux-x64-release/chromelt_bench"
# Each prefix's server and helpers start before any pipe is made, their handles on /dev/null
# (tools/wine.sh); they end on their own a few seconds after the programs.
for tree in windows windows-x64; do (wine_start "$(cd "$build/$tree" && pwd)/wineprefix" 3); done
side native32 "$build/linux-release/chromelt_bench" --plugin
windows_side windows32 windows
[ -n "$native64" ] && side native64 "$native64" --plugin
windows_side windows64 windows-x64
for round in $(seq "$rounds"); do
  for pair in "native32 windows32" "${native64:+native64 }windows64"; do
    set -- $pair
    if [ $((round % 2)) = 1 ]; then
      for name in "$@"; do turn "$name" "$round"; done
    else
      for ((k = $#; k >= 1; --k)); do turn "${!k}" "$round"; done
    fi
  done
done
for name in "${!pid[@]}"; do
  exec {to[$name]}>&- {from[$name]}<&-
  wait "${pid[$name]}"
done
for tree in windows windows-x64; do
  (wine_use "$(cd "$build/$tree" && pwd)/wineprefix" && wineserver -w) </dev/null >/dev/null 2>&1
done

# Lines: round,kind,diameter,host,median,fastest. fastest FILE KIND D HOST: over every round.
fastest() {
  [ -f "$1" ] || return 0
  awk -F, -v kind="$2" -v d="$3" -v host="$4" \
    '$2 == kind && $3 == d && $4 == host { if (best == "" || $6 < best) best = $6 } END { if (best != "") printf "%.3f", best }' "$1"
}
# ratios A KIND_A B KIND_B D HOST: "median (quartiles q1-q3, range low-high, N rounds)" of the rounds'
# ratios of A's fastest frame of KIND_A to B's of KIND_B; nothing without a round in both.
ratios() {
  [ -f "$1" ] && [ -f "$3" ] || return 0
  awk -F, -v ka="$2" -v kb="$4" -v d="$5" -v host="$6" '
    FNR == 1 { ++file }
    $3 == d && $4 == host { if (file == 1 && $2 == ka) x[$1] = $6; else if (file == 2 && $2 == kb) y[$1] = $6 }
    END {
      n = 0
      for (r in x) if ((r in y) && y[r] > 0) v[++n] = x[r] / y[r]
      if (n == 0) exit
      for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
      m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      printf "%.3f (%.3f-%.3f, %.3f-%.3f, %d)", m, v[int((n + 3) / 4)], v[n + 1 - int((n + 3) / 4)], v[1], v[n], n
    }' "$1" "$3"
}

echo "the shipped plug-ins beside the native engines: $rounds rounds, each of $frames frames per row, the native"
echo "program and the Windows one taking turns on processor $cpu${pin[*]:+ (${pin[*]})}; ms per frame, the fastest of"
echo "all rounds; the ratios: median of the rounds' ratios (quartiles, range, rounds)"
echo "('DLL': Chromelt.vdf called through its entries; 'linked in': the same build's engine inside the program"
echo "that loads it, in the same process as the DLL)"
[ -n "$native64" ] || echo "(no native 64-bit build: the 64-bit plug-in is set beside its linked-in engine)"
for bits in 32 64; do
  native=$work/native$bits windows=$work/windows$bits
  [ -n "$native64" ] || [ "$bits" = 32 ] || native=""
  echo "$bits-bit"
  printf '  %-22s %8s %10s %8s  %-40s %s\n' "" "native" "linked in" "DLL" "DLL / native" "DLL / linked in"
  for row in "11,MMX" "11,no MMX" "3,MMX" "31,MMX"; do
    d=${row%%,*} host=${row#*,}
    if [ -n "$native" ]; then
      n=$(fastest "$native" engine "$d" "$host")
      byNative=$(ratios "$windows" plug-in "$native" engine "$d" "$host")
    else
      n=- byNative=$(ratios "$windows" plug-in "$windows" engine "$d" "$host")
    fi
    printf '  %-22s %8s %10s %8s  %-40s %s\n' "diameter $d, host $host" "${n:--}" \
      "$(fastest "$windows" engine "$d" "$host")" "$(fastest "$windows" plug-in "$d" "$host")" "${byNative:--}" \
      "$(ratios "$windows" plug-in "$windows" engine "$d" "$host")"
  done
done
