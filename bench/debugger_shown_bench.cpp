// The debugger shown with the call stack kept and a read breakpoint set: every instruction takes the per-instruction path, finds its
// data reads and follows calls. Emulated frames per second and the multiple of
// real time, on a bench ROM and on the bench games (skipped with a message
// when their folder, ../shared/bench-games beside the project, is absent).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bench_machine.h"
#include "core/debug_state.h"
#include "core/lcd.h"
#include "core/sound.h"
#include "core/step.h"

namespace {

constexpr double RealTimeFramesPerSecond = 59.7275;
constexpr int32_t Volume = 50;

const char* const Programs[] = {"rom:bench_gameplay", "game:tuff", "game:crystal-lake", "game:shock-lobster",
                                "game:lofi-gb-beats-1"};

std::string programPath(const char* program) {
    std::string name = strchr(program, ':') + 1;
    if (program[0] == 'r') return std::string(KAVEO_ROM_DIR) + "/" + name + ".gb";
    return std::string(KAVEO_SOURCE_DIR) + "/../shared/bench-games/" + name + ".gb";
}

void runShown(benchmark::State& state) {
    const char* program = Programs[state.range(0)];
    std::string path = programPath(program);
    state.SetLabel(strchr(program, ':') + 1);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        state.SkipWithError(("not found: " + path).c_str());
        return;
    }
    HeadlessMachine machine;
    if (!loadBenchMachine(state, path.c_str(), &machine)) return;
    DebugState* debug = machine.debug;
    debug->debuggerShown = true;
    debug->keepCallStack = true;
    // A hit is cleared and the run goes on, as Continue would.
    addMemoryRangeBreakpoint(debug, 0x0000, 0x0000, AccessRead, ConditionAnyValue, 0);
    MMU* mmu = machine.mmu;
    for (auto _ : state) {
        runInstructions(machine.cpu, mmu, debug, Volume, CyclesPerFrame);
        takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine.soundFrames);
        benchmark::DoNotOptimize(mmu->lcd.screen);
        debug->hitBreakpoint = nullptr;
    }
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / RealTimeFramesPerSecond, benchmark::Counter::kIsRate);
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(runShown)
    ->Name("DebuggerShownCallStackAndRead")
    ->ArgNames({"program"})
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
