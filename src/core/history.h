// The debugger's history: the last ten seconds of emulated time, so that Back
// and a client's reverse run reach any instruction of them. While recording,
// a keyframe (the whole machine with its cartridge RAM and call stack) is kept
// about once a frame, and whatever reaches the machine between steps from
// outside (the joypad levels, the cartridge clock, a button waking STOP) is
// logged with the cycle count it arrived at. Any earlier instruction is found
// again by putting a keyframe back and running the steps after it with the
// logged inputs; the instruction recording (change_log.h) then holds the
// stretch just before, so the next Backs undo changes instead of running.
//
// An edit, a reset, a state load, a rewind or an unrecorded step ends the
// history: it begins again at the next recorded step.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/mmu.h"
#include "core/rtc.h"
#include "foundation/memory.h"

struct DebugState;

// One keyframe per frame's worth of cycles; ten seconds and one frame of them.
constexpr int64_t HistoryKeyframeCycles = 70224;
constexpr int32_t HistoryKeyframes = 600 + 2;
constexpr int32_t HistoryEvents = 8192;
constexpr int64_t HistoryMaxCartRAM = 128 * 1024;

// Why the history begins where it does, for the notice Back gives there.
enum HistoryStart : int32_t {
    HistoryStartRecording = 0,  // recording began there
    HistoryStartMoved = 1,      // a reset, a state load, a rewind or an unrecorded step
    HistoryStartEdit = 2,       // a register, flag or memory edit
    HistoryStartFull = 3,       // older steps are past the ten seconds kept
    HistoryStartReplay = 4,     // a run through the history went differently
};

// What reaches the machine between steps from outside.
struct HistoryInputs {
    int32_t levels[8];  // the joypad's button levels
    RTC rtc;
    uint8_t stopHeldButtons;
};

// Inputs, applied before the first step that starts at the count, or a step
// that starts there and ended early at a breakpoint (a StepSplit kind), which
// a run through the history must end early too to pass the same points.
struct HistoryEvent {
    int64_t cycles;
    int32_t split;
    HistoryInputs inputs;
};

struct HistoryState {
    MemoryStack keyframeStack;  // its own mapping, taken on first use
    uint8_t* keyframes;         // HistoryKeyframes slots of slotSize bytes, and one spare
    int64_t slotSize;
    int32_t oldestKeyframe;  // ring of keyframes, by position
    int32_t keyframeCount;
    HistoryEvent events[HistoryEvents];
    int32_t oldestEvent;
    int32_t eventCount;
    bool isActive;
    int32_t startReason;
    int64_t steps;        // instructions recorded since the history began, up to where the machine is
    int64_t newestCycles; // the cycle count the newest recorded step ended at
    int64_t stepStart;    // the count the step under way started at
    CPU endCpu;           // where the last recorded step (or the last step back) left the processor
    HistoryInputs seen;   // the inputs as the last recorded step left them
    MMU* cartRAMBehindIn; // stepped back: this machine's cartridge RAM is older than its battery file
    bool storeRefused;    // the system would not map the keyframes: no history
    bool startReached;    // Back got to the start (for the debugger's notice); a recorded step clears it
};

// The recording step's hooks (the instruction step calls them while
// recordingEnabled is set and no run through the history is under way).
void historyBeforeStep(const CPU* cpu, const MMU* mmu, DebugState* debug);
void historyAfterStep(const CPU* cpu, const MMU* mmu, DebugState* debug);

// After a step back the cartridge RAM in memory is older than the battery
// file; when the machine runs on from there, the file takes it (runInstructions
// asks before it runs).
void catchBatteryFileUp(DebugState* debug);

// Ends the history here: the next recorded step begins a new one.
void endHistory(DebugState* debug, int32_t reason);
// Ends it and gives its memory back.
void releaseHistory(DebugState* debug);

// True when Back has somewhere to go: the recording or the history holds an
// instruction before the machine's present one.
bool canStepBackInHistory(const CPU* cpu, DebugState* debug);

// Instructions the history reaches back from the present one.
int64_t historyInstructionCount(const CPU* cpu, DebugState* debug);

enum HistoryResult : int32_t {
    HistoryMoved = 0,        // the machine is where it was asked to go
    HistoryAtStart = 1,      // nothing earlier: the machine stayed where it was
    HistoryReplayFailed = 2, // running through the history went otherwise than recorded: the machine stayed, the history ended
};

// One instruction back. The machine's run state (paused or not) stays.
int32_t stepBackInHistory(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume);

// Back to the latest earlier point where a breakpoint of the table (or LD B,B
// when armed for it) would have stopped the machine, or to the history's start
// (HistoryAtStart, the machine then at the start). *stopSlot is the table's
// slot that would have stopped it (-1 for LD B,B or none). Hit counts are left
// as they are: the search treats every hit as a stop.
int32_t reverseContinueInHistory(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t* stopSlot);

// The notice for Back at the history's start.
const char* historyStartNotice(const DebugState* debug);

// Bytes the history's keyframes take now.
int64_t historyBytesInUse(const DebugState* debug);
