// The instruction step alone: emulated frames per second of stepInstruction,
// and of runInstructions (whole frames with the devices behind the processor),
// on a program that keeps the processor, the LCD (background, window, ten
// sprites a line) and all four sound channels busy, the sound ring drained
// every frame as the front end does.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/lcd.h"
#include "core/sound.h"
#include "core/step.h"
#include "foundation/report.h"
#include "headless/machine.h"

namespace {

constexpr double RealTimeFramesPerSecond = 59.7275;
constexpr int32_t Volume = 50;

void printMessage(const char* text) { fprintf(stderr, "%s\n", text); }

// Runs whole steps for one frame's cycles; returns the cycles the last step ran over.
int32_t stepOneFrame(HeadlessMachine* machine, int32_t overshoot) {
    CPU* cpu = machine->cpu;
    MMU* mmu = machine->mmu;
    int32_t budget = CyclesPerFrame - overshoot;
    while (budget > 0) {
        stepInstruction(cpu, mmu, machine->debug, Volume);
        budget -= cpu->instructionCycles;
    }
    takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine->soundFrames);
    return -budget;
}

// The same frame through runInstructions.
int32_t runOneFrame(HeadlessMachine* machine, int32_t overshoot) {
    MMU* mmu = machine->mmu;
    int32_t budget = CyclesPerFrame - overshoot;
    budget -= runInstructions(machine->cpu, mmu, machine->debug, Volume, budget).cycles;
    takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine->soundFrames);
    return -budget;
}

using FrameRunner = int32_t (*)(HeadlessMachine* machine, int32_t overshoot);

void runBusyLCDAndSound(benchmark::State& state, FrameRunner runFrameOnce) {
    setMessageCallback(printMessage);
    HeadlessMachine machine;
    if (!initHeadlessMemory() || !loadHeadlessMachine(&machine, KAVEO_ROM_DIR "/sound_lcd_busy.gb", nullptr)) {
        state.SkipWithError("cannot load sound_lcd_busy.gb (build the kaveo_test_roms target first)");
        return;
    }
    int32_t overshoot = 0;
    // Past the set-up, so the figure is the program's steady state.
    for (int i = 0; i < 30; i++) overshoot = runFrameOnce(&machine, overshoot);
    for (auto _ : state) {
        overshoot = runFrameOnce(&machine, overshoot);
        benchmark::DoNotOptimize(machine.mmu->lcd.screen);
    }
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / RealTimeFramesPerSecond, benchmark::Counter::kIsRate);
    releaseHeadlessMachine(&machine);
}

void StepBusyLCDAndSound(benchmark::State& state) { runBusyLCDAndSound(state, stepOneFrame); }
void RunInstructionsBusyLCDAndSound(benchmark::State& state) { runBusyLCDAndSound(state, runOneFrame); }

}  // namespace

BENCHMARK(StepBusyLCDAndSound)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(RunInstructionsBusyLCDAndSound)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
