// One rebuild of the Disassembler window's listing: every instruction of the
// 64 KiB address space decoded into the DebugState's arrays, over the demo
// cartridge after a second of running (so video memory and RAM hold data).
#include <benchmark/benchmark.h>

#include "debugger/disassembler.h"
#include "bench_machine.h"
#include "headless/machine.h"

namespace {

void ListingRebuild(benchmark::State& state) {
    HeadlessMachine machine;
    if (!loadBenchMachine(state, KAVEO_ROM_DIR "/demo.gb", &machine)) return;
    for (int i = 0; i < 60; i++) runHeadlessFrame(&machine, false);
    DebugState* debug = machine.debug;
    debug->showDisassembler = true;
    for (auto _ : state) {
        buildDisassembly(debug, machine.mmu);
        benchmark::DoNotOptimize(debug->disassemblyLineCount);
    }
    state.counters["lines"] = (double)debug->disassemblyLineCount;
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(ListingRebuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);
