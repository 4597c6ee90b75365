#!/bin/sh
# Installs what is missing, builds, runs every test, then builds and runs the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export HOME="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)" SDL_AUDIODRIVER=dummy KAVEO_UNATTENDED=1
jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVEO_SANITIZE=ON -DKAVEO_BENCHMARKS=OFF
# Any sanitizer report fails the run: UBSan is built not to recover, ASan aborts.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
echo "All tests passed (plain and sanitized)."
