// The instruction step: one instruction, then sound, LCD, OAM DMA, divider and
// timer advanced by its cycles, then the program-counter breakpoint check.
// After every call instructionCycles holds the cycles of the step just run (4
// for a halted step, 0 for a breakpoint's stop at a wake-up without a
// dispatch), as the frame driver and the save-state file expect.
// A processor stopped by STOP stands with the whole machine: its steps pass 4
// cycles of time each and advance nothing, until a button press wakes it.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/sound.h"

struct CPU;
struct MMU;
struct DebugState;
struct Breakpoint;

// Why a run or a step ended.
enum StopReason : int32_t {
    StopRunLimit = 0,          // its cycles (or its one step) ran; nothing stopped the machine
    StopFrameDone = 1,         // a frame driver's frame is complete
    StopBreakpoint = 2,        // a breakpoint of the table (RunResult's breakpoint)
    StopLdBB = 3,              // LD B,B in the program
    StopIllegalOpcode = 4,     // an undefined opcode stopped the processor
    StopProcessorStopped = 5,  // STOP: the machine stands until a button press
    StopRunControlDone = 6,    // Step Over, Step Out, Run to Here or Step Frame reached its end
    StopPaused = 7,            // the machine is paused
};

struct RunResult {
    int32_t cycles;
    StopReason reason;
    const Breakpoint* breakpoint;  // with StopBreakpoint; null otherwise
};

// Why the machine stands where a run or step left it (cycles 0): a pending
// breakpoint stop first, then an undefined opcode, then STOP.
RunResult stopReasonOf(const CPU* cpu, const DebugState* debug);
// The stops a player or a client sees as the machine stopping (STOP is not one:
// the machine goes on when a button is pressed).
inline bool stopsTheMachine(StopReason reason) {
    return reason == StopBreakpoint || reason == StopLdBB || reason == StopIllegalOpcode ||
           reason == StopRunControlDone;
}

RunResult stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume);

// stepInstruction for a caller with cycleLimit cycles still to run: a processor
// halted with nothing pending idles on in one call until an interrupt is
// pending or the limit is reached (the last 4-cycle idle may pass it, as a
// step would). Returns the cycles run; instructionCycles holds the last
// step's, 4 after idling. The devices end exactly as after the same number of
// 4-cycle steps. Otherwise, and while breakpoints are armed, this is
// stepInstruction.
RunResult stepInstructionWithin(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t cycleLimit);

// stepInstruction in a loop until budget cycles have passed (the last step may
// pass it), an undefined opcode stops the processor, or a breakpoint is hit;
// returns why, and the cycles run (instructionCycles then holds the last step's, a
// halted stretch counting as one). Every device ends exactly as after those
// steps; on the way the devices run behind the processor through steps that
// change nothing anyone can see, and halted stretches idle in one go.
RunResult runInstructions(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget);

// The devices behind the processor during one runInstructions: the
// processor's cycles are counted from a moving base, and each part of the
// machine (the sound unit; LCD, OAM DMA, divider and timer) is advanced up to
// a clock of its own. A part is brought up to date at the step of its next
// event, before any register access it says it needs (the bus calls
// bringDevicesUpToDate with the run's record), and when the run ends. The
// record lives on the run's own stack: between runs nothing lags, so it is
// never part of the machine's state, and two machines run side by side.
struct LaggingDevices {
    MMU* mmu;
    DebugState* debug;
    int32_t volume;
    int32_t clock;        // cycles the processor has run
    int32_t soundAt;      // the sound unit has been advanced up to this clock
    int32_t soundEvent;   // the step that brings clock here is one of its events
    int32_t soundStop;    // the first of them the processor's loop must stop at
    int32_t othersAt;     // the same for LCD, OAM DMA, divider and timer
    int32_t othersEvent;
    // The LCD runs behind the processor past lines it is to draw; a write to
    // video memory or OAM must let it draw those due by then first (the bus
    // calls beforeVideoWrite). The clock at which it draws the next line
    // (INT32_MAX inside an advance, whose own copies write through the bus).
    int32_t drawAt;
    RunLimit limit;       // where the processor's loop stops, and what it notes
    bool endRun;          // a source breakpoint's stop: the run ends at the limit
    SoundPlan soundPlan;  // what the sound unit does up to its event, so that it can lag in between
};

// Ends the run's processor loop after the instruction under way (a source
// breakpoint's stop); nothing outside a run (null).
void endRunAfterThisInstruction(LaggingDevices* lagging);

// The bus calls this before an I/O register (or IE) is read or written, so a
// device behind the processor inside a run shows its present state. Nothing
// outside a run (null).
void bringDevicesUpToDate(LaggingDevices* lagging, uint16_t address, bool isWrite);

// Before the bus shows OAM or changes memory while OAM DMA runs behind the processor.
void bringDMAUpToDate(LaggingDevices* lagging);
void drawLinesHeldBack(LaggingDevices* lagging);
inline void beforeVideoWrite(LaggingDevices* lagging) {
    if (lagging && lagging->clock >= lagging->drawAt) drawLinesHeldBack(lagging);
}
