// What the debugger's panels may use to look at the machine: reads that change
// nothing, and runs that say why they stopped.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

// The byte the processor would read at the address, with no side effect at all:
// devices are not brought up to date, nothing is latched, triggered or counted.
uint8_t peekByte(uint16_t address, const MMU* mmu);
// Little-endian, the second byte at address + 1 (wrapping at 0xFFFF).
uint16_t peekWord(uint16_t address, const MMU* mmu);

enum RunStopReason : int32_t {
    RunBudgetSpent = 0,
    RunHitBreakpoint = 1,
    RunHitIllegalOpcode = 2,
};

struct RunResult {
    int32_t cycles;
    RunStopReason reason;
};

// runInstructions with the reason it stopped.
RunResult runInstructionsUntilStop(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget);
// Why a run that has ended stopped, from the machine it left.
RunStopReason stopReasonOf(const CPU* cpu, const DebugState* debug);
