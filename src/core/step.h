// The instruction step: one instruction, then sound, LCD, OAM DMA, divider and
// timer advanced by its cycles, then the program-counter breakpoint check.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

void stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume);
