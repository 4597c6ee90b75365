#!/bin/sh
# peer_compare.sh KAVEO_HEADLESS ROM... : Kaveo's speed against a peer runner,
# measured side by side on this machine.
#
# For each ROM, kaveo-headless --bench and the peer runner (gambatte_run, built
# by ../shared/peers/build.sh) run FRAMES emulated frames each, alternating,
# RUNS times; the table gives both medians of emulated frames per second and
# the median of the rounds' ratios, then each program's best round and their
# ratio. With CALLGRIND=1 it also counts host instructions per emulated frame
# for both under callgrind over a whole run (start-up subtracted).
# Only ratios measured this way mean anything on a shared machine.
#
# Environment: FRAMES (3600), RUNS (5), CALLGRIND (0), CALLGRIND_FRAMES (600),
# PEERS (the peers folder; default ../shared/peers next to the repository).
set -e
headless="$1"
[ -n "$headless" ] && [ -x "$headless" ] && [ $# -ge 2 ] || {
  echo "usage: $0 KAVEO_HEADLESS ROM..." >&2
  exit 2
}
shift
frames=${FRAMES:-3600}
runs=${RUNS:-5}
cg_frames=${CALLGRIND_FRAMES:-600}
here=$(cd "$(dirname "$0")" && pwd)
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
kaveo_fps() { "$headless" --bench --frames "$frames" "$1" | tail -n 1 | sed -n 's/.* fps=\([0-9.]*\).*/\1/p'; }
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
  printf '%-22s %10s %10s %7s %10s %10s %7s' "$(basename "$rom")" "$k" "$p" "$ratio" "$kb" "${pb:--}" "$best"
  if [ "${CALLGRIND:-0}" = 1 ]; then
    kc=$(per_frame "$(instructions "$headless" --frames 0 "$rom")" "$(instructions "$headless" --frames "$cg_frames" "$rom")")
    pc="-"
    [ -n "$peer" ] && pc=$(per_frame "$(instructions "$peer" -n 0 "$rom")" "$(instructions "$peer" -n "$cg_frames" "$rom")")
    printf ' %14s %14s' "$kc" "$pc"
  fi
  printf '\n'
done
