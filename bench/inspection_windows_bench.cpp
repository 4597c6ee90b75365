// One debugger interface frame with the Disassembler and the Memory Viewer
// open while the game runs (the emulated frame itself is not timed): it must
// stay far below the 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "core/debug_state.h"
#include "debugger/debugger_interface.h"
#include "bench_machine.h"
#include "headless/machine.h"

namespace {

constexpr uint64_t FrameMicroseconds = 16667;

void InterfaceFrameWithListingAndMemory(benchmark::State& state) {
    HeadlessMachine machine;
    if (!loadBenchMachine(state, KAVEO_ROM_DIR "/demo.gb", &machine)) return;
    ProgramState* program = machine.program;
    DebugState* debug = machine.debug;
    createDebuggerInterfaceContext(program, nullptr);
    debug->debuggerShown = true;
    debug->imguiTextCursor = debug->imguiTextInput;
    debug->showDisassembler = true;
    debug->showMemoryViewer = true;
    debug->refreshDisassembly = true;
    for (int i = 0; i < 3; i++) {
        startDebuggerInterfaceFrame(debug, program, FrameMicroseconds);
        buildDebuggerInterface(debug, machine.mmu, machine.cpu, program, FrameMicroseconds);
    }
    for (auto _ : state) {
        state.PauseTiming();
        runHeadlessFrame(&machine, false);
        state.ResumeTiming();
        startDebuggerInterfaceFrame(debug, program, FrameMicroseconds);
        buildDebuggerInterface(debug, machine.mmu, machine.cpu, program, FrameMicroseconds);
    }
    destroyDebuggerInterfaceContext(program);
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(InterfaceFrameWithListingAndMemory)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
