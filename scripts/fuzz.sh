#!/bin/sh
# fuzz.sh [minutes] [targets at once]: builds the fuzz targets (libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, clang-14, in build-fuzz) and
# runs each for the given minutes (default 15) over a scratch copy of its seed
# corpus, so the committed seeds are never flooded with the inputs it finds.
# Prints executions and findings per target; exits 1 when any target found
# something. A finding's input is kept in tests/fuzz/findings/<target>/, beside
# the corpus: mend the fault, then move the input into tests/fuzz/corpus/.
# FUZZ_TARGETS="state rom" limits the run to some targets.
set -e
cd "$(dirname "$0")/.."
root="$PWD"
minutes="${1:-15}"
parallel="${2:-1}"
case "$minutes" in '' | 0 | *[!0-9]*) echo "usage: scripts/fuzz.sh [minutes] [targets at once]" >&2; exit 2 ;; esac
case "$parallel" in '' | 0 | *[!0-9]*) echo "usage: scripts/fuzz.sh [minutes] [targets at once]" >&2; exit 2 ;; esac
targets="${FUZZ_TARGETS:-state rom config symbols dap}"

built=""
for t in $targets; do built="$built kaveo_fuzz_$t"; done
CC=clang-14 CXX=clang++-14 scripts/build-targets.sh build-fuzz "$built" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEO_FUZZ=ON -DKAVEO_BENCHMARKS=OFF

# The same limits as the targets' short CTest runs, and a stuck input is a finding.
options_for() {
  case "$1" in
    state) echo "-rss_limit_mb=4096" ;;
    rom) echo "-rss_limit_mb=4096 -max_len=1100000" ;;
    config) echo "-max_len=8192" ;;
    symbols) echo "-max_len=4096" ;;
    dap) echo "-rss_limit_mb=4096 -max_len=16384" ;;
  esac
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Inputs libFuzzer kept for a crash, a sanitizer report, a leak, a timeout or running out of memory.
count_findings() {
  find "$1" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l
}

# run_target <name>: one campaign; writes <scratch>/<name>.result as "executions findings".
run_target() {
  name="$1"
  program="$root/build-fuzz/tests/fuzz/kaveo_fuzz_$name"
  corpus="$scratch/$name-corpus"
  findings="$root/tests/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings" "$scratch/$name-run"
  if [ "$name" = rom ]; then
    # The cartridge target writes its seeds itself, from the built test ROMs.
    KAVEO_ROM_SEED_DIR="$corpus" "$program"
  fi
  if [ -d "tests/fuzz/corpus/$name" ]; then cp -R "tests/fuzz/corpus/$name/." "$corpus/"; fi
  before="$(count_findings "$findings")"
  status=0
  # Run in a folder of its own: some targets work in the current directory.
  (cd "$scratch/$name-run" && exec "$program" $(options_for "$name") -max_total_time=$((minutes * 60)) \
    -timeout=120 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus") \
    >"$scratch/$name.log" 2>&1 || status=$?
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log" | tail -n 1)"
  found=$(($(count_findings "$findings") - before))
  # Inputs that merely ran long (over 10 s, on a loaded machine) are no findings.
  rm -f "$findings"/slow-unit-*
  # A target that ended early without saving an input (a crash of the runner itself) is a finding too.
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  if [ "$found" -ne 0 ]; then cp "$scratch/$name.log" "$findings/last-run.log"; fi
  echo "${executions:-0} $found" >"$scratch/$name.result"
}

echo "Fuzzing $targets for $minutes minutes each, $parallel at once."
running=0
for t in $targets; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then wait; running=0; fi
done
wait

total=0
printf '%-10s %14s %9s\n' target executions findings
for t in $targets; do
  read -r executions found <"$scratch/$t.result"
  printf '%-10s %14s %9s\n' "$t" "$executions" "$found"
  total=$((total + found))
done
if [ "$total" -ne 0 ]; then
  echo "Findings kept in tests/fuzz/findings/ (each target's log: last-run.log there)."
  exit 1
fi
echo "No findings."
