# Sourced by the bench scripts: the real games of ../shared/bench-games and
# their button scripts (bench/games.txt), as kaveo-headless arguments.
# Expects $here to be the bench folder.

games_dir=${BENCH_GAMES:-$here/../../shared/bench-games}
games_scripts=$here/games.txt

# The games listed in games.txt, one file name a line.
game_names() { awk '!/^#/ && NF { print $1 }' "$games_scripts"; }

# game_press_args FILE FRAMES: the game's script as --press arguments for a run
# of FRAMES frames, repeated holds spelled out (nothing for a ROM not listed).
game_press_args() {
  awk -v game="$1" -v frames="$2" '
    !/^#/ && $1 == game {
      for (i = 2; i <= NF; i++) {
        n = split($i, part, /[@+\/]/)
        if (n < 4) { printf " --press %s", $i; continue }
        for (f = part[2]; f < frames; f += part[4]) printf " --press %s@%d+%d", part[1], f, part[3]
      }
    }' "$games_scripts"
}
