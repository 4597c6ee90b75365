// The Game Boy processor: registers, flags and the instruction executor.
#pragma once
#include <cstdint>

struct MMU;
struct DebugState;
struct LaggingDevices;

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
    // STOP: the system clock stands until a button of a selected group is
    // pressed. stopHeldButtons holds the selected buttons held when last
    // looked (ButtonMask bits), so one held through STOP must be pressed anew.
    bool isStopped;
    uint8_t stopHeldButtons;
};

constexpr uint8_t FlagZ = 0x80;
constexpr uint8_t FlagN = 0x40;
constexpr uint8_t FlagH = 0x20;
constexpr uint8_t FlagC = 0x10;

// The longest instruction (a taken CALL); an interrupt's dispatch adds 20 to
// the step it starts.
constexpr int32_t LongestInstructionCycles = 24;

// Services a due interrupt, then runs one instruction (or idles 4 cycles while halted).
// A stopped processor is the step's business: it never calls this.
// `lagging` is the run under way (runInstructions'), whose devices the bus
// brings up to date, or null outside one.
void executeInstruction(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging = nullptr);

// Looks at the buttons of a stopped processor: a selected button pressed since
// it last looked starts the clock again. True while it stays stopped.
bool staysStopped(CPU* cpu, const MMU* mmu);

// Where runInstructions' processor loop stops, and the steps it only notes
// on the way. The loop runs until the step that brings the count to `next`;
// there it ends if the count has reached `stop`, and otherwise notes the count
// (the step that reached `markAt` ends there), moves markAt on by markEvery
// and goes on. next is min(stop, markAt); whoever lowers stop lowers next.
constexpr int32_t MaxStepMarks = 64;
struct RunLimit {
    int32_t next;
    int32_t stop;
    int32_t markAt;
    int32_t markEvery;
    int32_t markCount;
    int32_t marks[MaxStepMarks];
};

// executeInstruction back to back, for runInstructions (counter is
// lagging->clock, limit lagging->limit): stops before a halted
// processor's step, or after the instruction that brings *counter to
// limit->stop (both read anew after every instruction), that halts, that
// is undefined or whose step is longer than LongestInstructionCycles (an
// interrupt's dispatch), and notes the steps that reach limit->markAt.
// Adds every instruction's cycles to *counter; instructionCycles holds the
// last one's. It tests for a pending interrupt only while one is pending at
// the start, so every write to IE or IF must bring limit->stop and next to
// *counter (the bus does, through bringDevicesUpToDate). Steps taken before
// the first instruction without a pending interrupt note no marks.
void executeInstructions(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging);
