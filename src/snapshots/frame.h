// The per-host-frame driver: actions, the cycle budget, reset and pause.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;

// The debugger's interface build, called at the end of runFrame while the
// debugger is shown. The debugger installs it; null means nothing to build.
using DebuggerInterfaceBuilder = void (*)(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                                          uint64_t elapsedMicroseconds);
void setDebuggerInterfaceBuilder(DebuggerInterfaceBuilder builder);

void runFrame(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds);
void resetMachine(CPU* cpu, MMU* mmu, DebugState* debug);
void setPaused(bool paused, ProgramState* program, CPU* cpu);
void continueAfterBreak(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program);
