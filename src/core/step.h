// The instruction step: one instruction, then sound, LCD, OAM DMA, divider and
// timer advanced by its cycles, then the program-counter breakpoint check.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

void stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume);

// stepInstruction for a caller with cycleLimit cycles still to run: a processor
// halted with nothing pending idles on in one call until an interrupt is
// pending or the limit is reached (the last 4-cycle idle may pass it, as a
// step would), and instructionCycles holds every cycle idled. The devices end
// exactly as after the same number of 4-cycle steps. Otherwise, and while
// breakpoints are armed, this is stepInstruction.
void stepInstructionWithin(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t cycleLimit);
