#!/bin/sh
# frame_cost.sh KAVEO_HEADLESS ROM [FRAMES]
# Host instructions per emulated frame under callgrind, start-up subtracted:
# the repeatable speed figure (wall-clock rates vary on shared machines).
# Example: bench/frame_cost.sh build/src/headless/kaveo-headless build/roms/demo.gb
set -e
headless="$1"; rom="$2"; frames="${3:-300}"
[ -x "$headless" ] && [ -f "$rom" ] || { echo "usage: $0 KAVEO_HEADLESS ROM [FRAMES]" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$headless" --frames "$1" "$rom" >/dev/null 2>"$work/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}
base=$(count 0)
total=$(count "$frames")
echo "$(basename "$rom"): $(( (total - base) / frames )) instructions per frame ($frames frames)"
