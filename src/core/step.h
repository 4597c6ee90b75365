// The instruction step: one instruction, then sound, LCD, OAM DMA, divider and
// timer advanced by its cycles, then the program-counter breakpoint check.
// After every call instructionCycles holds the cycles of the step just run (4
// for a halted step, 0 for a breakpoint's stop at a wake-up without a
// dispatch), as the frame driver and the save-state file expect.
// A processor stopped by STOP stands with the whole machine: its steps pass 4
// cycles of time each and advance nothing, until a button press wakes it.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

void stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume);

// stepInstruction for a caller with cycleLimit cycles still to run: a processor
// halted with nothing pending idles on in one call until an interrupt is
// pending or the limit is reached (the last 4-cycle idle may pass it, as a
// step would). Returns the cycles run; instructionCycles holds the last
// step's, 4 after idling. The devices end exactly as after the same number of
// 4-cycle steps. Otherwise, and while breakpoints are armed, this is
// stepInstruction.
int32_t stepInstructionWithin(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t cycleLimit);

// stepInstruction in a loop until budget cycles have passed (the last step may
// pass it), an undefined opcode stops the processor, or a breakpoint is hit;
// returns the cycles run (instructionCycles then holds the last step's, a
// halted stretch counting as one). Every device ends exactly as after those
// steps; on the way the devices run behind the processor through steps that
// change nothing anyone can see, and halted stretches idle in one go.
int32_t runInstructions(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget);

// Ends runInstructions' processor loop after the instruction under way (a
// source breakpoint's stop); nothing when no run of this machine is under way.
void endRunAfterThisInstruction(const MMU* mmu);

// The bus calls this before an I/O register (or IE) is read or written, so a
// device behind the processor inside runInstructions shows its present state.
void bringDevicesUpToDate(const MMU* mmu, uint16_t address, bool isWrite);

// Inside runInstructions the LCD runs behind the processor past lines it is to
// draw; a write to video memory or OAM must let it draw those due by then
// first (the bus calls beforeVideoWrite).
struct LinesHeldBack {
    const MMU* mmu;        // the machine of the run under way, or null
    const int32_t* clock;  // that run's count of cycles
    int32_t drawAt;        // the count at which its LCD draws the next line
};
extern LinesHeldBack linesHeldBack;
// Before the bus shows OAM or changes memory while OAM DMA runs behind the processor.
void bringDMAUpToDate(const MMU* mmu);
void drawLinesHeldBack();
inline void beforeVideoWrite(const MMU* mmu) {
    if (linesHeldBack.mmu == mmu && *linesHeldBack.clock >= linesHeldBack.drawAt) drawLinesHeldBack();
}
