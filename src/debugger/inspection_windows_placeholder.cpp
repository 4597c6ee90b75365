// Empty inspection windows until their contents exist: each opens, closes and
// keeps its flag, so the "Windows" buttons of "Debug data" work already.
#include "core/debug_state.h"
#include "core/inspect.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"

#include <cstdio>

namespace {

void buildEmptyWindow(const char* name, bool* flag) {
    if (beginDebugWindow(name, flag, 0)) debugText("Nothing to show yet.");
    endDebugWindow();
}

}  // namespace

void buildDisassemblerWindow(DebugState* debug, CPU*, MMU*, ProgramState*) {
    buildEmptyWindow("Disassembler", &debug->showDisassembler);
}

void buildMemoryViewerWindow(DebugState* debug, CPU*, MMU*, ProgramState*) {
    buildEmptyWindow("Memory Viewer", &debug->showMemoryViewer);
}

void buildBackgroundTilesWindow(DebugState* debug, CPU*, MMU*, ProgramState*) {
    buildEmptyWindow("Background Tiles", &debug->showBackgroundTiles);
}

void buildOamDebugWindow(DebugState* debug, CPU*, MMU*, ProgramState*) {
    buildEmptyWindow("OAM Debug", &debug->showOamDebug);
}

void buildSoundDebugWindow(DebugState* debug, CPU*, MMU*, ProgramState*) {
    buildEmptyWindow("Sound Debug", &debug->showSoundDebug);
}

int32_t disassembleInstruction(uint16_t address, const MMU* mmu, char* buffer, int32_t size) {
    // Until the disassembler exists: the opcode byte as data.
    if (size > 0) snprintf(buffer, (size_t)size, "DB $%X", peekByte(address, mmu));
    return 1;
}
