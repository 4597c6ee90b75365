// The debugger's inspection windows. buildDebuggerInterface calls each while
// its DebugState flag is set; each window has a close button bound to that flag.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;

void buildDisassemblerWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildMemoryViewerWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildBackgroundTilesWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildOamDebugWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildSoundDebugWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);

// One instruction as a line of the listing; returns its length in bytes (1 to 3).
// The text is cut to size - 1 characters. The CPU section of "Debug data" shows
// the instruction at PC with it.
int32_t disassembleInstruction(uint16_t address, const MMU* mmu, char* buffer, int32_t size);
