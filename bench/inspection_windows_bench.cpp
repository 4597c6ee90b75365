// One debugger interface frame with the Disassembler and the Memory Viewer
// open while the game runs (the emulated frame itself is not timed): it must
// stay far below the 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "core/debug_state.h"
#include "debugger/debugger_interface.h"
#include "debugger/inspection_views.h"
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

namespace {

// The same with the Video Memory, Watches and Memory Search windows open: the
// pictures follow the game's video memory every frame, eight watches are read
// and a thousand search results are listed. Must stay below 2 ms.
void InterfaceFrameWithVideoMemoryWatchesAndSearch(benchmark::State& state) {
    HeadlessMachine machine;
    if (!loadBenchMachine(state, KAVEO_ROM_DIR "/demo.gb", &machine)) return;
    ProgramState* program = machine.program;
    DebugState* debug = machine.debug;
    // No save name: the watches are not written anywhere.
    program->saveName[0] = 0;
    createDebuggerInterfaceContext(program, nullptr);
    debug->debuggerShown = true;
    debug->imguiTextCursor = debug->imguiTextInput;
    debug->showVideoMemory = true;
    debug->showWatches = true;
    debug->showMemorySearch = true;
    startDebuggerInterfaceFrame(debug, program, FrameMicroseconds);
    buildDebuggerInterface(debug, machine.mmu, machine.cpu, program, FrameMicroseconds);
    InspectionViews* views = inspectionViews();
    const char* const watches[] = {"C000", "C100-C10F", "FF80-FF8F", "C200", "D000-D01F", "FF44", "9800-9807", "FE00-FE03"};
    for (int i = 0; i < 8; i++) addWatch(&views->watchList, watches[i], i % WatchFormatCount);
    MemorySearch* search = &views->search;
    for (int i = 0; i < 8192; i++) search->results[i] = (uint16_t)(0xC000 + i);
    search->resultCount = 8192;
    search->hasResults = true;
    for (int i = 0; i < 3; i++) {
        startDebuggerInterfaceFrame(debug, program, FrameMicroseconds);
        buildDebuggerInterface(debug, machine.mmu, machine.cpu, program, FrameMicroseconds);
    }
    int64_t blocks = views->video.blocksDrawn;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        runHeadlessFrame(&machine, false);
        state.ResumeTiming();
        startDebuggerInterfaceFrame(debug, program, FrameMicroseconds);
        buildDebuggerInterface(debug, machine.mmu, machine.cpu, program, FrameMicroseconds);
        frames++;
    }
    state.counters["blocks_per_frame"] = frames ? (double)(views->video.blocksDrawn - blocks) / (double)frames : 0;
    destroyDebuggerInterfaceContext(program);
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(InterfaceFrameWithVideoMemoryWatchesAndSearch)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
