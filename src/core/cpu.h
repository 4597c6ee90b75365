// The Game Boy processor: registers, flags and the instruction executor.
#pragma once
#include <cstdint>

struct MMU;
struct DebugState;

struct CPU {
    uint16_t PC;
    uint16_t SP;
    uint8_t A, B, C, D, E, F, H, L;
    int64_t totalCycles;
    int32_t instructionCycles;
    int32_t leftOverCyclesFromPreviousFrame;
    int32_t cyclesThisFrame;  // not stored in save states
    bool enableInterrupts;
    bool isHalted;
    bool isPaused;
    bool didHitIllegalOpcode;
};

constexpr uint8_t FlagZ = 0x80;
constexpr uint8_t FlagN = 0x40;
constexpr uint8_t FlagH = 0x20;
constexpr uint8_t FlagC = 0x10;

// The longest instruction (a taken CALL); an interrupt's dispatch adds 20 to
// the step it starts.
constexpr int32_t LongestInstructionCycles = 24;

// Services a due interrupt, then runs one instruction (or idles 4 cycles while halted).
void executeInstruction(CPU* cpu, MMU* mmu, DebugState* debug);

// executeInstruction back to back, for runInstructions: stops before a halted
// processor's step, or after the instruction that brings *counter to
// *counterLimit (both read anew after every instruction), that halts, that
// is undefined or whose step is longer than LongestInstructionCycles (an
// interrupt's dispatch). Adds every instruction's cycles to *counter; instructionCycles
// holds the last one's. It tests for a pending interrupt only while one is
// pending at the start, so every write to IE or IF must move *counterLimit to
// *counter (the bus does, through bringDevicesUpToDate).
void executeInstructions(CPU* cpu, MMU* mmu, DebugState* debug, int32_t* counter, const int32_t* counterLimit);
