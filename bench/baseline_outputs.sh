#!/bin/sh
# baseline_outputs.sh record BUILD_DIR OUT_DIR
# baseline_outputs.sh compare OLD_DIR NEW_DIR
#
# What a speed change must leave as it is. "record" runs BUILD_DIR's
# kaveo-headless over every ROM built in BUILD_DIR/roms (the test, bench and
# demo ROMs; TEST_FRAMES frames each, default 600) and over the real games of
# ../shared/bench-games with their button scripts (bench/games.txt, 3600
# frames), and keeps for each in OUT_DIR/NAME/: the final picture
# (picture.png), the sound (sound.wav), standard output with every serial byte
# and the last line's registers and cycle count (output.txt), the messages
# (log.txt), the battery file (save/, when the cartridge has one) and the
# ROM's checksum (rom.sha1); for the games also the pictures at the frames
# SHOT_FRAMES names (picture-N.png, each from a run of its own), since one
# final picture would miss a fault that shows only on the way. "compare" lists every file that differs between
# two such folders, byte for byte, and exits 1 if any does.
#
# A cartridge with a clock reads the host's wall clock: the runs see it
# frozen at one instant through faketime (Debian's package, installed when
# missing), so two runs of the same build match byte for byte. Without it, the
# differences of clock cartridges are listed apart, under "clock cartridges".
#
# Environment: TEST_FRAMES (600), GAME_FRAMES (3600), SHOT_FRAMES ("900 1800
# 2700"), BENCH_GAMES (the games folder; default ../shared/bench-games).
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/games.sh"

usage() {
  echo "usage: $0 record BUILD_DIR OUT_DIR | $0 compare OLD_DIR NEW_DIR" >&2
  exit 2
}

frozen() {
  if [ -n "$freeze" ]; then faketime -f "2024-01-01 12:00:00" "$@"; else "$@"; fi
}

# One run into OUT/NAME; the rest of the arguments go to kaveo-headless.
record_one() {
  headless=$1 out=$2 rom=$3 frames=$4
  shift 4
  name=$(basename "$rom" .gb)
  dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  sha1sum <"$rom" | cut -d ' ' -f 1 >"$dir/rom.sha1"
  # Cartridge types 0x0F and 0x10 carry the clock.
  if [ -z "$freeze" ]; then
    case $(od -An -tx1 -j 327 -N 1 "$rom" | tr -d ' ') in
      0f | 10) : >"$dir/clock" ;;
    esac
  fi
  # A failing test ROM is a result like any other: the status is kept, not judged.
  status=0
  frozen "$headless" --frames "$frames" "$@" --serial --screenshot "$dir/picture.png" --audio "$dir/sound.wav" \
    --save-dir "$dir/save" "$rom" >"$dir/output.txt" 2>"$dir/log.txt" || status=$?
  echo "$status" >"$dir/status"
  # An empty save folder means no battery: nothing to keep.
  rmdir "$dir/save" 2>/dev/null || true
  printf '%-28s status %s\n' "$name" "$status"
}

# freeze is 1 when the runs see the wall clock stopped at one instant.
freeze_clock() {
  if ! command -v faketime >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    { $sudo apt-get install -y --no-install-recommends faketime ||
      { $sudo apt-get update -qq && $sudo apt-get install -y --no-install-recommends faketime; }; } >/dev/null 2>&1 || true
  fi
  if command -v faketime >/dev/null; then
    freeze=1
  else
    freeze=""
    echo "faketime is not installed: clock cartridges may differ from run to run" >&2
  fi
}

record() {
  build=$1 out=$2
  freeze_clock
  headless=$build/src/headless/kaveo-headless
  [ -x "$headless" ] || { echo "no $headless: build kaveo-headless first" >&2; exit 2; }
  ls "$build"/roms/*.gb >/dev/null 2>&1 || { echo "no ROMs in $build/roms: build kaveo_test_roms first" >&2; exit 2; }
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  test_frames=${TEST_FRAMES:-600}
  game_frames=${GAME_FRAMES:-3600}
  for rom in "$build"/roms/*.gb; do
    record_one "$headless" "$out" "$rom" "$test_frames"
  done
  if [ -d "$games_dir" ]; then
    for game in $(game_names); do
      [ -f "$games_dir/$game" ] || { echo "no $games_dir/$game" >&2; continue; }
      # shellcheck disable=SC2046
      record_one "$headless" "$out" "$games_dir/$game" "$game_frames" $(game_press_args "$game" "$game_frames")
      for shot in ${SHOT_FRAMES-900 1800 2700}; do
        # shellcheck disable=SC2046
        frozen "$headless" --frames "$shot" $(game_press_args "$game" "$shot") \
          --screenshot "$out/$(basename "$game" .gb)/picture-$shot.png" "$games_dir/$game" >/dev/null 2>&1 || true
      done
    done
  else
    echo "no real games: $games_dir is absent" >&2
  fi
  (cd "$build" && git rev-parse HEAD 2>/dev/null || echo unknown) >"$out/commit"
}

compare() {
  old=$1 new=$2
  [ -d "$old" ] && [ -d "$new" ] || usage
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  # Every file of either side, the recording's own commit line aside.
  (cd "$old" && find . -type f ! -path ./commit) >"$list"
  (cd "$new" && find . -type f ! -path ./commit) >>"$list"
  differing=0
  clock_differing=0
  for file in $(sort -u "$list"); do
    file=${file#./}
    run=${file%%/*}
    if [ ! -f "$old/$file" ]; then
      line="only in $new: $file"
    elif [ ! -f "$new/$file" ]; then
      line="only in $old: $file"
    elif cmp -s "$old/$file" "$new/$file"; then
      continue
    else
      line="differs: $file ($(cmp "$old/$file" "$new/$file" 2>&1 | sed 's/.*differ: //'))"
    fi
    if [ -f "$old/$run/clock" ] || [ -f "$new/$run/clock" ]; then
      echo "clock cartridges, $line"
      clock_differing=$((clock_differing + 1))
    else
      echo "$line"
      differing=$((differing + 1))
    fi
  done
  runs=$(find "$old" -mindepth 1 -maxdepth 1 -type d | wc -l)
  echo "$runs runs compared: $differing files differ, $clock_differing more on clock cartridges"
  [ "$differing" -eq 0 ]
}

case $1 in
  record) [ $# -eq 3 ] || usage; record "$2" "$3" ;;
  compare) [ $# -eq 3 ] || usage; compare "$2" "$3" ;;
  *) usage ;;
esac
