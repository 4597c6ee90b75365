// The debugger's instruction recording: with recording on and a breakpoint set,
// every instruction first keeps the CPU record and the MMU's device records
// and logs the bytes of the large arrays it changes. Emulated frames per second
// and the multiple of real time with one breakpoint set that is never hit,
// without and with recording, on a game scene and on the busy LCD and sound
// program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/debug_state.h"
#include "core/lcd.h"
#include "core/sound.h"
#include "core/step.h"
#include "foundation/report.h"
#include "headless/machine.h"

namespace {

constexpr double RealTimeFramesPerSecond = 59.7275;
constexpr int32_t Volume = 50;

const char* const Programs[] = {"bench_gameplay", "sound_lcd_busy"};

void printMessage(const char* text) { fprintf(stderr, "%s\n", text); }

// Arguments: the program (index into Programs), recording off or on.
void runArmed(benchmark::State& state) {
    const char* program = Programs[state.range(0)];
    bool recording = state.range(1) != 0;
    state.SetLabel(std::string(program) + (recording ? ", recording" : ", not recording"));
    setMessageCallback(printMessage);
    HeadlessMachine machine;
    std::string path = std::string(KAVEO_ROM_DIR) + "/" + program + ".gb";
    if (!initHeadlessMemory() || !loadHeadlessMachine(&machine, path.c_str(), nullptr)) {
        state.SkipWithError("cannot load the program (build the kaveo_test_roms target first)");
        return;
    }
    DebugState* debug = machine.debug;
    debug->debuggerShown = true;
    addPcBreakpoint(debug, 0x0000, CompareEqual);  // armed, never reached by these programs
    debug->recordingEnabled = recording;
    MMU* mmu = machine.mmu;
    // Past the start-up, into the program's steady state.
    for (int frame = 0; frame < 10; frame++) {
        runInstructions(machine.cpu, mmu, debug, Volume, CyclesPerFrame);
        takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine.soundFrames);
    }
    for (auto _ : state) {
        runInstructions(machine.cpu, mmu, debug, Volume, CyclesPerFrame);
        takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine.soundFrames);
        benchmark::DoNotOptimize(mmu->lcd.screen);
    }
    if (recording && debug->recordingCount != RecordingSlots) state.SkipWithError("nothing was recorded");
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / RealTimeFramesPerSecond, benchmark::Counter::kIsRate);
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(runArmed)
    ->Name("BreakpointsArmed")
    ->ArgNames({"program", "recording"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
