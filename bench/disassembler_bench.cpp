// One rebuild of the Disassembler window's listing: every instruction of the
// 64 KiB address space decoded into the DebugState's arrays, over the demo
// cartridge after a second of running (so video memory and RAM hold data).
#include <benchmark/benchmark.h>

#include "debugger/disassembler.h"
#include "foundation/report.h"
#include "headless/machine.h"

namespace {

void printMessage(const char* text) { fprintf(stderr, "%s\n", text); }

void ListingRebuild(benchmark::State& state) {
    setMessageCallback(printMessage);
    if (!initHeadlessMemory()) {
        state.SkipWithError("cannot reserve the emulator's memory");
        return;
    }
    HeadlessMachine machine;
    if (!loadHeadlessMachine(&machine, KAVEO_ROM_DIR "/demo.gb", nullptr)) {
        state.SkipWithError("cannot load the ROM (build the rom_demo target first)");
        return;
    }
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
