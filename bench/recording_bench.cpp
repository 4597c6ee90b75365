// The debugger's instruction recording: with recording on and a breakpoint set,
// every instruction first copies the CPU and the MMU into the recording ring.
// Emulated frames per second with breakpoints armed, without and with
// recording, on the busy LCD and sound program.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/debug_state.h"
#include "core/lcd.h"
#include "core/sound.h"
#include "core/step.h"
#include "foundation/report.h"
#include "headless/machine.h"

namespace {

constexpr double RealTimeFramesPerSecond = 59.7275;
constexpr int32_t Volume = 50;

void printMessage(const char* text) { fprintf(stderr, "%s\n", text); }

void runArmed(benchmark::State& state, bool recording) {
    setMessageCallback(printMessage);
    HeadlessMachine machine;
    if (!initHeadlessMemory() || !loadHeadlessMachine(&machine, KAVEO_ROM_DIR "/sound_lcd_busy.gb", nullptr)) {
        state.SkipWithError("cannot load sound_lcd_busy.gb (build the kaveo_test_roms target first)");
        return;
    }
    DebugState* debug = machine.debug;
    debug->debuggerShown = true;
    addPcBreakpoint(debug, 0x0000, CompareEqual);  // armed, never reached by this program
    debug->recordingEnabled = recording;
    MMU* mmu = machine.mmu;
    for (auto _ : state) {
        runInstructions(machine.cpu, mmu, debug, Volume, CyclesPerFrame);
        takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine.soundFrames);
        benchmark::DoNotOptimize(mmu->lcd.screen);
    }
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / RealTimeFramesPerSecond, benchmark::Counter::kIsRate);
    releaseHeadlessMachine(&machine);
}

void BreakpointsArmed(benchmark::State& state) { runArmed(state, false); }
void BreakpointsArmedRecording(benchmark::State& state) { runArmed(state, true); }

}  // namespace

BENCHMARK(BreakpointsArmed)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BreakpointsArmedRecording)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
