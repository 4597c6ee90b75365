#!/bin/sh
# profile_games.sh KAVEO_HEADLESS [ROM...] : where the time goes on whole runs
# of the real games (by default those of ../shared/bench-games), Kaveo beside
# the peer runner.
#
# Instruction counts alone do not predict time: this reads callgrind's cache
# and branch simulation over whole runs (FRAMES frames, start-up subtracted),
# for Kaveo with the game's button script (bench/games.txt) and for the peer
# (which presses nothing), per emulated frame: host instructions, conditional
# and indirect branches mispredicted, first-level instruction and data cache
# misses. Then Kaveo's functions by instructions with their mispredictions.
# With PERF=1 and a perf that can sample (perf stat -e instructions may be
# "not supported" on a virtual machine; the cpu-clock timer still samples),
# it also gives Kaveo's functions by sampled wall time.
#
# Environment: FRAMES (3600), TOP (15 functions), OUT (keep the callgrind
# files there; default a temporary folder), PERF (0), PEERS, BENCH_GAMES.
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/games.sh"
headless="$1"
[ -n "$headless" ] && [ -x "$headless" ] || {
  echo "usage: $0 KAVEO_HEADLESS [ROM...]" >&2
  exit 2
}
shift
if [ $# -eq 0 ]; then
  for game in $(game_names); do
    [ -f "$games_dir/$game" ] && set -- "$@" "$games_dir/$game"
  done
fi
[ $# -ge 1 ] || { echo "no ROM named and no games in $games_dir" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
frames=${FRAMES:-3600}
top=${TOP:-15}
peers=${PEERS:-$here/../../shared/peers}
peer=""
[ -x "$peers/build.sh" ] && peer=$("$peers/build.sh" 2>/dev/null | tail -n 1) && [ -x "$peer" ] || peer=""
[ -n "$peer" ] || echo "peer runner not found (looked for $peers/build.sh): Kaveo's figures only" >&2
if [ -n "$OUT" ]; then
  mkdir -p "$OUT"
  out=$OUT
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi

# The simulated totals of one run: Ir Bcm Bim I1mr D1mr+D1mw LLmr+LLmw.
simulate() {
  file=$1
  shift
  valgrind --tool=callgrind --cache-sim=yes --branch-sim=yes --callgrind-out-file="$file" "$@" >/dev/null 2>"$file.log"
  # Collected: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw Bc Bcm Bi Bim
  sed -n 's/.*Collected : //p' "$file.log" | awk '{ print $1, $11, $13, $4, $5 + $6, $7 + $8 + $9 }'
}
# Per frame: the run's totals less the start-up's.
per_frame() { paste -d ' ' "$1" "$2" | awk -v n="$frames" '{ for (i = 1; i <= 6; i++) printf "%d ", ($i - $(i + 6)) / n; print "" }'; }

printf '%-20s %-6s %12s %10s %10s %8s %8s %8s\n' "rom" "who" "ins/frame" "cond miss" "ind miss" "I1 miss" "D1 miss" "LL miss"
for rom in "$@"; do
  name=$(basename "$rom" .gb)
  # shellcheck disable=SC2046
  simulate "$out/kaveo-$name.out" "$headless" --frames "$frames" $(game_press_args "$(basename "$rom")" "$frames") "$rom" >"$out/k"
  simulate "$out/kaveo-$name-startup.out" "$headless" --frames 0 "$rom" >"$out/k0"
  per_frame "$out/k" "$out/k0" | awk -v r="$name" '{ printf "%-20s %-6s %12s %10s %10s %8s %8s %8s\n", r, "kaveo", $1, $2, $3, $4, $5, $6 }'
  if [ -n "$peer" ]; then
    simulate "$out/peer-$name.out" "$peer" -n "$frames" "$rom" >"$out/p"
    simulate "$out/peer-$name-startup.out" "$peer" -n 0 "$rom" >"$out/p0"
    per_frame "$out/p" "$out/p0" | awk -v r="$name" '{ printf "%-20s %-6s %12s %10s %10s %8s %8s %8s\n", r, "peer", $1, $2, $3, $4, $5, $6 }'
  fi
done

for rom in "$@"; do
  name=$(basename "$rom" .gb)
  echo
  echo "== $name: Kaveo's functions (instructions, conditional and indirect mispredictions, I1 misses, D1 write misses; whole run)"
  callgrind_annotate --show=Ir,Bcm,Bim,I1mr,D1mw --sort=Ir "$out/kaveo-$name.out" 2>/dev/null |
    awk '/file:function/ { p = 1; next } p && NF && !/^-+$/' | head -n "$top" | sed 's/\[[^]]*\]$//' | cut -c1-200
  if [ "${PERF:-0}" = 1 ] && command -v perf >/dev/null; then
    echo "-- $name: Kaveo's functions by sampled wall time (perf, cpu-clock)"
    # shellcheck disable=SC2046
    if perf record -q -e cpu-clock -F 10000 -o "$out/perf-$name.data" "$headless" --frames "$frames" \
      $(game_press_args "$(basename "$rom")" "$frames") "$rom" >/dev/null 2>&1; then
      perf report -i "$out/perf-$name.data" --no-children --stdio --sort symbol 2>/dev/null |
        awk '/^#/ || !NF { next } { print }' | head -n "$top"
    else
      echo "perf cannot sample here"
    fi
  fi
done
