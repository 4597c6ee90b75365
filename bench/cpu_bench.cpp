// Processor speed: instructions per second of executeInstruction alone over a
// game-like loop (tests/roms/cpu_bench_loop.s), without the devices' steps.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/cpu.h"
#include "bench_machine.h"
#include "headless/machine.h"

namespace {

constexpr int InstructionsPerIteration = 10000;
constexpr double MachineCyclesPerSecond = 4194304.0;

void CpuInstructions(benchmark::State& state) {
    HeadlessMachine machine;
    if (!loadBenchMachine(state, KAVEO_ROM_DIR "/cpu_bench_loop.gb", &machine)) return;
    CPU* cpu = machine.cpu;
    MMU* mmu = machine.mmu;
    DebugState* debug = machine.debug;
    // Past the loop's set-up, so the figure is its steady state.
    for (int i = 0; i < 100000; i++) executeInstruction(cpu, mmu, debug);
    int64_t startCycles = cpu->totalCycles;
    for (auto _ : state) {
        for (int i = 0; i < InstructionsPerIteration; i++) executeInstruction(cpu, mmu, debug);
    }
    if (cpu->didHitIllegalOpcode) state.SkipWithError("the loop met an undefined opcode");
    double cycles = (double)(cpu->totalCycles - startCycles);
    state.SetItemsProcessed(state.iterations() * InstructionsPerIteration);
    state.counters["cycles/instruction"] =
        cycles / ((double)state.iterations() * InstructionsPerIteration);
    state.counters["realtime"] = benchmark::Counter(cycles / MachineCyclesPerSecond, benchmark::Counter::kIsRate);
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(CpuInstructions)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
