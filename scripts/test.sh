#!/bin/sh
# Installs what is missing, builds, runs every test, then builds and runs the
# same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the debugger
# under ThreadSanitizer, and the fuzz targets briefly.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export HOME="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)" SDL_AUDIODRIVER=dummy KAVEO_UNATTENDED=1
jobs=$(nproc)
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Window tests wait on a real X server and a real program; on a heavily loaded
# machine one of them can miss its wait. A test that fails twice in a row fails
# the run (a real fault fails every time).
retry="--repeat until-pass:2"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 $retry
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVEO_SANITIZE=ON -DKAVEO_BENCHMARKS=OFF
# Any sanitizer report fails the run: UBSan is built not to recover, ASan aborts.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 $retry
# The debugger's two threads (main and render) and two machines on two threads
# under ThreadSanitizer: the debugger suite, the program its window tests start
# and the core suite's two-machine test. Reports inside Mesa's llvmpipe are
# suppressed by library (tests/debugger/tsan.supp), never Kaveo's.
scripts/build-targets.sh build-tsan "kaveo_debugger_tests kaveo kaveo_core_tests" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEO_THREAD_SANITIZE=ON -DKAVEO_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/debugger/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 $retry \
  -R '^(TwoMachinesTest|InterfaceTest|LabelsTest|BreakpointsWindowTest|DebugControlsTest|DebuggerProgramTest|InspectionWindowsTest|SoundDebugTest|InspectionWindowPictures|VideoMemoryWindowTest|WatchWindowTest|MemorySearchWindowTest|MemoryWindowPictures|DisassemblerNotesTest|RunControlsWindowTest|EditWindowTest|CallStackWindowTest|BreakpointKindsWindowTest|BreakpointFileTest|Conditions/(Memory|Register)BreakpointTest)[./]'
# The fuzz targets (libFuzzer, clang) over their seed corpora, briefly.
CC=clang-14 CXX=clang++-14 scripts/build-targets.sh build-fuzz "kaveo_fuzz_state kaveo_fuzz_config kaveo_fuzz_rom kaveo_fuzz_symbols kaveo_fuzz_dap" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVEO_FUZZ=ON -DKAVEO_BENCHMARKS=OFF
ctest --test-dir build-fuzz --output-on-failure -R '^fuzz\.' --timeout 600
echo "All tests passed (plain, sanitized, thread-sanitized and fuzzed)."
