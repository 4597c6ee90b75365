#!/bin/sh
# peer_compare.sh KAVEO_HEADLESS [--games] [ROM...] : Kaveo's speed against a
# peer runner, measured side by side on this machine.
#
# --games adds the real games of ../shared/bench-games (listed in
# bench/games.txt); with no ROM named they are the default list when the
# folder exists. A game listed there gets its button script in Kaveo's runs
# (kaveo-headless --press); the peer runner presses nothing, so past the
# title the two run different parts of the game: the figures compare each
# program on a real workload, not the same frames. PRESSES=0 runs Kaveo
# without them too, for the same frames as the peer's.
#
# For each ROM, kaveo-headless --bench and the peer runner (gambatte_run, built
# by ../shared/peers/build.sh) run FRAMES emulated frames each, alternating,
# RUNS times; the table gives both medians of emulated frames per second and
# the median of the rounds' ratios, then each program's best round and their
# ratio; a line after the table names the lowest of the ROMs' median ratios.
# With CALLGRIND=1 it also counts host instructions per emulated frame for
# both under callgrind over a whole run (start-up subtracted).
# Only ratios measured this way mean anything on a shared machine.
#
# Environment: FRAMES (3600), RUNS (5), CALLGRIND (0), CALLGRIND_FRAMES (600),
# PEERS (the peers folder; default ../shared/peers next to the repository),
# BENCH_GAMES (the games folder; default ../shared/bench-games), PRESSES (1).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/games.sh"
headless="$1"
[ -n "$headless" ] && [ -x "$headless" ] || {
  echo "usage: $0 KAVEO_HEADLESS [--games] [ROM...]" >&2
  exit 2
}
shift
with_games=0
[ $# -eq 0 ] && with_games=1
[ "$1" = --games ] && { with_games=1; shift; }
if [ $with_games = 1 ]; then
  if [ -d "$games_dir" ]; then
    # The games go after the named ROMs, in the order games.txt lists them.
    for game in $(game_names); do
      [ -f "$games_dir/$game" ] && set -- "$@" "$games_dir/$game"
    done
  else
    echo "no real games: $games_dir is absent" >&2
  fi
fi
[ $# -ge 1 ] || {
  echo "usage: $0 KAVEO_HEADLESS [--games] [ROM...] (no ROM named and no games folder)" >&2
  exit 2
}
frames=${FRAMES:-3600}
presses=${PRESSES:-1}
runs=${RUNS:-5}
cg_frames=${CALLGRIND_FRAMES:-600}
peers=${PEERS:-$here/../../shared/peers}

peer=""
if [ -x "$peers/build.sh" ]; then
  peer=$("$peers/build.sh" 2>/dev/null | tail -n 1) || peer=""
  [ -x "$peer" ] || peer=""
fi
if [ -z "$peer" ]; then
  echo "peer runner not found (looked for $peers/build.sh): Kaveo's figures only" >&2
fi
if [ "${CALLGRIND:-0}" = 1 ] && ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: no host instruction counts" >&2
  CALLGRIND=0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
press_args() { [ "$presses" = 1 ] && game_press_args "$(basename "$1")" "$2"; }
# shellcheck disable=SC2046
kaveo_fps() {
  "$headless" --bench --frames "$frames" $(press_args "$1" "$frames") "$1" | tail -n 1 |
    sed -n 's/.* fps=\([0-9.]*\).*/\1/p'
}
peer_fps() { "$peer" -n "$frames" "$1" 2>/dev/null | sed -n 's/.*fps=\([0-9.]*\).*/\1/p'; }
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" >/dev/null 2>"$work/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}
per_frame() { echo $(( ($2 - $1) / cg_frames )); }

printf '%-22s %10s %10s %7s %10s %10s %7s' "rom" "kaveo fps" "peer fps" "ratio" "kaveo best" "peer best" "best"
[ "${CALLGRIND:-0}" = 1 ] && printf ' %14s %14s' "kaveo ins/fr" "peer ins/fr"
printf '\n'
for rom in "$@"; do
  : >"$work/k"
  : >"$work/p"
  i=0
  while [ $i -lt "$runs" ]; do
    kaveo_fps "$rom" >>"$work/k"
    [ -n "$peer" ] && peer_fps "$rom" >>"$work/p"
    i=$((i + 1))
  done
  k=$(median <"$work/k")
  p=$(median <"$work/p")
  # The ratio is the median of each round's own ratio: the machine's speed
  # drifts over seconds, and a round's two runs see the same drift.
  ratio="-"
  [ "$p" != "-" ] && ratio=$(paste "$work/k" "$work/p" | awk '$2 > 0 { print $1 / $2 }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  # Each program's best round too: on these machines a program runs at one
  # of two speeds, which drift over minutes, and the best rounds are the two
  # programs at the same one.
  kb=$(sort -n "$work/k" | tail -n 1)
  pb=$(sort -n "$work/p" | tail -n 1)
  best="-"
  [ -n "$pb" ] && best=$(awk -v k="$kb" -v p="$pb" 'BEGIN { if (p > 0) printf "%.2f", k / p; else print "-" }')
  [ "$ratio" != "-" ] && echo "$ratio $(basename "$rom")" >>"$work/ratios"
  printf '%-22s %10s %10s %7s %10s %10s %7s' "$(basename "$rom")" "$k" "$p" "$ratio" "$kb" "${pb:--}" "$best"
  if [ "${CALLGRIND:-0}" = 1 ]; then
    # shellcheck disable=SC2046
    kc=$(per_frame "$(instructions "$headless" --frames 0 "$rom")" \
      "$(instructions "$headless" --frames "$cg_frames" $(press_args "$rom" "$cg_frames") "$rom")")
    pc="-"
    [ -n "$peer" ] && pc=$(per_frame "$(instructions "$peer" -n 0 "$rom")" "$(instructions "$peer" -n "$cg_frames" "$rom")")
    printf ' %14s %14s' "$kc" "$pc"
  fi
  printf '\n'
done
if [ -s "$work/ratios" ]; then
  sort -n "$work/ratios" | head -n 1 | awk '{ printf "worst ratio: %s (%s)\n", $1, $2 }'
fi
if [ -n "$peer" ] && [ $with_games = 1 ] && [ "$presses" = 1 ]; then
  echo "Kaveo ran the games with their button scripts (bench/games.txt); the peer pressed nothing."
fi
