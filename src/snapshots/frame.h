// The per-host-frame driver: actions, the cycle budget, reset and pause.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;
using DebuggerInterfaceBuilder = void (*)(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                                          uint64_t elapsedMicroseconds);

// The debugger's interface build (ProgramState's interfaceBuilder), called at
// the end of runFrame while the debugger is shown. The debugger installs it;
// null means nothing to build.
void setDebuggerInterfaceBuilder(ProgramState* program, DebuggerInterfaceBuilder builder);

void runFrame(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds);
void resetMachine(CPU* cpu, MMU* mmu, DebugState* debug);
void setPaused(bool paused, ProgramState* program, CPU* cpu);
void continueAfterBreak(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program);
// The run controls from a pause: each sets its stop and the machine runs on
// (Step Over on an instruction that is no call is one Step). Nothing while running.
void stepOver(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program);
void stepOut(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program);
void stepFrame(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program);
// bank: AnyBank, or the ROM bank that must be mapped at 0x4000-0x7FFF.
void runToHere(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program, uint16_t address, int32_t bank);
