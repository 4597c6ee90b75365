// The debugger's history: keyframes, the inputs logged between steps, and the
// runs through them that find an earlier instruction again.
#include "core/history.h"

#include <cstring>

#include "core/change_log.h"
#include "core/debug_state.h"
#include "core/machine_image.h"
#include "core/step.h"
#include "foundation/report.h"

namespace {

struct KeyframeHeader {
    int64_t cycles;
    int64_t step;  // the history's step count at the keyframe
    CPU cpu;
    CallStack callStack;
    int64_t cartRAMBytes;
};

constexpr int64_t alignSlotPart(int64_t bytes) { return (bytes + 63) & ~(int64_t)63; }
constexpr int64_t HeaderSpace = alignSlotPart(sizeof(KeyframeHeader));
constexpr int64_t MMUSpace = alignSlotPart(sizeof(MMU));
constexpr int64_t SlotSize = HeaderSpace + MMUSpace + HistoryMaxCartRAM;
// The slot after the ring: the machine as it was before a run through the history.
constexpr int32_t SpareSlot = HistoryKeyframes;
constexpr int64_t StoreSize = SlotSize * (HistoryKeyframes + 1);
static_assert(StoreSize <= 256ll * 1024 * 1024, "the history stays within 256 MB");
// A run to an instruction records the steps of its last stretch, so the
// Backs after it undo changes instead of running again.
constexpr int64_t RecordedStretchCycles = 4096;

KeyframeHeader* headerAt(const HistoryState* h, int32_t slot) {
    return (KeyframeHeader*)(h->keyframes + slot * SlotSize);
}
MMU* mmuAt(const HistoryState* h, int32_t slot) { return (MMU*)(h->keyframes + slot * SlotSize + HeaderSpace); }
uint8_t* cartRAMAt(const HistoryState* h, int32_t slot) {
    return h->keyframes + slot * SlotSize + HeaderSpace + MMUSpace;
}

// Keyframes by position, 0 the oldest.
int32_t slotOf(const HistoryState* h, int32_t position) { return (h->oldestKeyframe + position) % HistoryKeyframes; }
const KeyframeHeader* keyframeAt(const HistoryState* h, int32_t position) { return headerAt(h, slotOf(h, position)); }

const HistoryEvent* eventAt(const HistoryState* h, int32_t position) {
    return &h->events[(h->oldestEvent + position) % HistoryEvents];
}

int64_t cartRAMBytes(const MMU* mmu) {
    if (!mmu->cartRAM) return 0;
    int64_t bytes = mmu->cartRAMSize > 8192 ? mmu->cartRAMSize : 8192;
    return bytes < HistoryMaxCartRAM ? bytes : HistoryMaxCartRAM;
}

bool ensureStore(HistoryState* h) {
    if (h->keyframes) return true;
    if (h->storeRefused) return false;
    if (!reserveOwnMemoryStack(StoreSize, "history", &h->keyframeStack)) {
        // Once: the history stays off for the rest of the run, and Back says why.
        logError("ERROR: The system refused the history's %lld MB of keyframe memory: the history is off\n",
                 (long long)(StoreSize >> 20));
        h->storeRefused = true;
        return false;
    }
    h->keyframes = (uint8_t*)pushSize(&h->keyframeStack, StoreSize, false);
    h->slotSize = SlotSize;
    return true;
}

void readInputs(const CPU* cpu, const MMU* mmu, HistoryInputs* inputs) {
    const JoyPad* pad = &mmu->joyPad;
    const int32_t levels[8] = {pad->start, pad->select, pad->b, pad->a, pad->down, pad->up, pad->left, pad->right};
    memcpy(inputs->levels, levels, sizeof levels);
    inputs->rtc = mmu->rtc;
    inputs->stopHeldButtons = cpu->stopHeldButtons;
}

bool sameClock(const RTC* a, const RTC* b) {
    return a->latchState == b->latchState && a->isStopped == b->isStopped && a->didOverflow == b->didOverflow &&
           a->wallClockTime == b->wallClockTime && a->seconds == b->seconds && a->minutes == b->minutes &&
           a->hours == b->hours && a->days == b->days && a->daysHigh == b->daysHigh &&
           a->latchedSeconds == b->latchedSeconds && a->latchedMinutes == b->latchedMinutes &&
           a->latchedHours == b->latchedHours && a->latchedDays == b->latchedDays && a->latchedMisc == b->latchedMisc;
}

bool sameInputs(const HistoryInputs* a, const HistoryInputs* b) {
    return memcmp(a->levels, b->levels, sizeof a->levels) == 0 && sameClock(&a->rtc, &b->rtc) &&
           a->stopHeldButtons == b->stopHeldButtons;
}

void applyInputs(const HistoryInputs* inputs, CPU* cpu, MMU* mmu) {
    JoyPad* pad = &mmu->joyPad;
    int32_t* levels[8] = {&pad->start, &pad->select, &pad->b, &pad->a, &pad->down, &pad->up, &pad->left, &pad->right};
    for (int32_t i = 0; i < 8; i++) *levels[i] = inputs->levels[i];
    mmu->rtc = inputs->rtc;
    cpu->stopHeldButtons = inputs->stopHeldButtons;
    // Steps, and so logged inputs, come only from a running processor: one
    // that stands stopped here was woken by these buttons.
    cpu->isStopped = false;
}

void saveMachine(HistoryState* h, int32_t slot, const CPU* cpu, const MMU* mmu, const DebugState* debug) {
    KeyframeHeader* header = headerAt(h, slot);
    header->cycles = cpu->totalCycles;
    header->step = h->steps;
    memcpy((void*)&header->cpu, cpu, sizeof(CPU));
    int32_t depth = debug->callStack.depth;
    if (depth < 0 || depth > MaxCallFrames) depth = 0;
    header->callStack.depth = depth;
    memcpy(header->callStack.frames, debug->callStack.frames, sizeof(CallFrame) * (size_t)depth);
    memcpy((void*)mmuAt(h, slot), mmu, sizeof(MMU));
    header->cartRAMBytes = cartRAMBytes(mmu);
    if (header->cartRAMBytes > 0) memcpy(cartRAMAt(h, slot), mmu->cartRAM, (size_t)header->cartRAMBytes);
}

void putMachineBack(const HistoryState* h, int32_t slot, CPU* cpu, MMU* mmu, DebugState* debug) {
    const KeyframeHeader* header = headerAt(h, slot);
    CPU live = *cpu;
    restoreMachineRecords(&header->cpu, mmuAt(h, slot), cpu, mmu);
    // The frame driver's own fields are not the machine's.
    cpu->isPaused = live.isPaused;
    cpu->leftOverCyclesFromPreviousFrame = live.leftOverCyclesFromPreviousFrame;
    cpu->cyclesThisFrame = live.cyclesThisFrame;
    if (header->cartRAMBytes > 0 && header->cartRAMBytes == cartRAMBytes(mmu)) {
        memcpy(mmu->cartRAM, cartRAMAt(h, slot), (size_t)header->cartRAMBytes);
    }
    debug->callStack.depth = header->callStack.depth;
    memcpy(debug->callStack.frames, header->callStack.frames, sizeof(CallFrame) * (size_t)header->callStack.depth);
}

// The battery file follows the game's writes byte by byte; after a step back
// the RAM in memory is older than the file until the game runs on from there.
void catchFileUp(HistoryState* h) {
    MMU* mmu = h->cartRAMBehindIn;
    h->cartRAMBehindIn = nullptr;
    if (!mmu || !mmu->hasBattery || !mmu->cartRAM || !mmu->cartRAMFile.view) return;
    int64_t bytes = mmu->cartRAMSize < mmu->cartRAMFile.size ? mmu->cartRAMSize : mmu->cartRAMFile.size;
    if (bytes > 0) memcpy(mmu->cartRAMFile.view, mmu->cartRAM, (size_t)bytes);
}

void dropEventsBefore(HistoryState* h, int64_t cycles) {
    while (h->eventCount > 0 && eventAt(h, 0)->cycles < cycles) {
        h->oldestEvent = (h->oldestEvent + 1) % HistoryEvents;
        h->eventCount--;
    }
}

void dropOldestKeyframe(HistoryState* h) {
    h->oldestKeyframe = (h->oldestKeyframe + 1) % HistoryKeyframes;
    h->keyframeCount--;
    h->startReason = HistoryStartFull;
    dropEventsBefore(h, keyframeAt(h, 0)->cycles);
}

void takeKeyframe(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    HistoryState* h = &debug->history;
    if (h->keyframeCount == HistoryKeyframes) dropOldestKeyframe(h);
    saveMachine(h, slotOf(h, h->keyframeCount), cpu, mmu, debug);
    h->keyframeCount++;
}

void beginHistory(const CPU* cpu, const MMU* mmu, DebugState* debug, int32_t reason) {
    HistoryState* h = &debug->history;
    catchFileUp(h);
    h->isActive = ensureStore(h);
    // The recording begins with it: Back never reaches before the history's start.
    if (h->isActive) debug->recordingCount = 0;
    h->startReason = reason;
    h->oldestKeyframe = h->keyframeCount = 0;
    h->oldestEvent = h->eventCount = 0;
    h->steps = 0;
    h->newestCycles = cpu->totalCycles;
    h->endCpu = *cpu;
    readInputs(cpu, mmu, &h->seen);
    if (h->isActive) takeKeyframe(cpu, mmu, debug);
}

void addEvent(const CPU* cpu, const MMU* mmu, DebugState* debug, int64_t cycles, int32_t split,
              const HistoryInputs* inputs) {
    HistoryState* h = &debug->history;
    // Full: the oldest keyframes go with the events before them.
    while (h->eventCount == HistoryEvents && h->keyframeCount > 1 && keyframeAt(h, 1)->cycles <= eventAt(h, 0)->cycles) {
        dropOldestKeyframe(h);
    }
    if (h->eventCount == HistoryEvents && h->keyframeCount > 1) dropOldestKeyframe(h);
    if (h->eventCount == HistoryEvents) {
        beginHistory(cpu, mmu, debug, HistoryStartFull);
        return;
    }
    HistoryEvent* event = &h->events[(h->oldestEvent + h->eventCount) % HistoryEvents];
    event->cycles = cycles;
    event->split = split;
    event->inputs = *inputs;
    h->eventCount++;
}

// The machine goes on from an earlier point: what came after it is no longer
// where this run leads.
void goOnFromHere(const CPU* cpu, HistoryState* h) {
    int64_t now = cpu->totalCycles;
    while (h->keyframeCount > 1 && keyframeAt(h, h->keyframeCount - 1)->cycles > now) h->keyframeCount--;
    while (h->eventCount > 0) {
        // A split of the step about to run is this run's to decide; a wake's
        // stop that took no time is already behind an awake processor.
        const HistoryEvent* event = eventAt(h, h->eventCount - 1);
        bool splitToCome = event->split != SplitNone && !(event->split == SplitWake && !cpu->isHalted);
        if (event->cycles < now || (event->cycles == now && !splitToCome)) break;
        h->eventCount--;
    }
    h->newestCycles = cpu->totalCycles;
    catchFileUp(h);
}

// The newest keyframe before the given count, or -1.
int32_t keyframeBefore(const HistoryState* h, int64_t cycles) {
    for (int32_t position = h->keyframeCount - 1; position >= 0; position--) {
        if (keyframeAt(h, position)->cycles < cycles) return position;
    }
    return -1;
}

// What a run through the history sets aside: it must neither stop, count
// hits, log messages, record history nor write the battery file.
struct SetAside {
    Breakpoint breakpoints[MaxBreakpoints];
    Breakpoint* hitBreakpoint;
    int64_t breakpointCount;
    int32_t readBreakpointCount;
    bool recordingEnabled;
    bool ldBBIgnored;
    RunControl runControl;
    Breakpoint sourceStop;
    uint8_t* cartRAMFileView;
    uint8_t* rtcFileData;
    int32_t numScreensToSkip;
};

// searching: breakpoints act (every hit counts as a stop) so the run can note them.
void beginRun(DebugState* debug, MMU* mmu, SetAside* aside, bool searching) {
    memcpy((void*)aside->breakpoints, debug->breakpoints, sizeof debug->breakpoints);
    aside->hitBreakpoint = debug->hitBreakpoint;
    aside->breakpointCount = debug->breakpointCount;
    aside->readBreakpointCount = debug->readBreakpointCount;
    aside->recordingEnabled = debug->recordingEnabled;
    aside->ldBBIgnored = debug->ldBBIgnored;
    aside->runControl = debug->runControl;
    aside->sourceStop = debug->sourceStop;
    aside->cartRAMFileView = mmu->cartRAMFile.view;
    aside->rtcFileData = mmu->rtcFileData;
    aside->numScreensToSkip = mmu->lcd.numScreensToSkip;
    debug->replaying = true;
    debug->recordingEnabled = false;
    debug->hitBreakpoint = nullptr;
    debug->runControl.kind = RunControlNone;
    if (searching) {
        for (Breakpoint& slot : debug->breakpoints) slot.fromHit = 0;
    } else {
        for (Breakpoint& slot : debug->breakpoints) slot.active = false;
        debug->breakpointCount = 0;
        debug->readBreakpointCount = 0;
        debug->ldBBIgnored = true;
    }
    mmu->cartRAMFile.view = nullptr;
    mmu->rtcFileData = nullptr;
}

void endRun(DebugState* debug, MMU* mmu, const SetAside* aside) {
    memcpy((void*)debug->breakpoints, aside->breakpoints, sizeof debug->breakpoints);
    debug->hitBreakpoint = aside->hitBreakpoint;
    debug->breakpointCount = aside->breakpointCount;
    debug->readBreakpointCount = aside->readBreakpointCount;
    debug->recordingEnabled = aside->recordingEnabled;
    debug->ldBBIgnored = aside->ldBBIgnored;
    debug->runControl = aside->runControl;
    debug->sourceStop = aside->sourceStop;
    debug->replaying = false;
    mmu->cartRAMFile.view = aside->cartRAMFileView;
    mmu->rtcFileData = aside->rtcFileData;
    mmu->lcd.numScreensToSkip = aside->numScreensToSkip;
    refreshArming(debug);
}

// A step end where a breakpoint would have stopped the machine.
struct StopFound {
    bool found;
    int64_t cycles;
    int32_t slot;
    int64_t startCycles;  // where its step started
    int32_t split;        // the step ended early for the stop
    CPU cpu;              // the processor the stop left
};

// Where a run through the history ends: the step start at `cycles`, or, when
// the goal is a processor a wake's stop left awake there, just after that stop.
// A dispatch that stopped at its vector splits its step at extraSplitAt.
struct RunTarget {
    int64_t cycles;
    const CPU* goal;
    int64_t extraSplitAt;
    int32_t extraSplit;
};

// From a keyframe put back, runs the steps up to the target with the logged
// inputs and splits, counting them into *steps; the instruction recording takes
// the last stretch (unless searching). With `search`, notes the latest step end
// before `before` where a breakpoint would have stopped the machine. False
// when the run could not get there as recorded.
bool runToTarget(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, const RunTarget* to, int64_t* steps,
                 StopFound* search, int64_t before) {
    const HistoryState* h = &debug->history;
    int32_t event = 0;
    while (event < h->eventCount && eventAt(h, event)->cycles < cpu->totalCycles) event++;
    int64_t recordFrom = search ? INT64_MAX : to->cycles - RecordedStretchCycles;
    int32_t stalled = 0;
    for (;;) {
        int32_t split = SplitNone;
        while (event < h->eventCount && eventAt(h, event)->cycles <= cpu->totalCycles) {
            const HistoryEvent* logged = eventAt(h, event);
            if (logged->split == SplitNone) {
                applyInputs(&logged->inputs, cpu, mmu);
            } else if (logged->cycles == cpu->totalCycles) {
                split = logged->split;
            }
            event++;
        }
        if (to->extraSplit != SplitNone && to->extraSplitAt == cpu->totalCycles) split = to->extraSplit;
        bool arrived = cpu->totalCycles >= to->cycles;
        bool wakeStopToTake = arrived && cpu->totalCycles == to->cycles && to->goal && cpu->isHalted &&
                              !to->goal->isHalted;
        if (arrived && !wakeStopToTake) break;
        if (wakeStopToTake) split = SplitWake;
        if (cpu->isStopped) return false;
        debug->recordingEnabled = cpu->totalCycles >= recordFrom;
        // Every line is drawn, so the picture where the run ends is whole.
        mmu->lcd.numScreensToSkip = 0;
        int64_t start = cpu->totalCycles;
        debug->replaySplit = split;
        debug->splitStep = SplitNone;
        stepInstruction(cpu, mmu, debug, volume);
        debug->replaySplit = SplitNone;
        int32_t splitTaken = debug->splitStep;
        debug->splitStep = SplitNone;
        if (search && debug->hitBreakpoint) {
            if (cpu->totalCycles < before) {
                const Breakpoint* hit = debug->hitBreakpoint;
                bool inTable = hit >= debug->breakpoints && hit < debug->breakpoints + MaxBreakpoints;
                *search = {true, cpu->totalCycles, inTable ? (int32_t)(hit - debug->breakpoints) : -1, start,
                           splitTaken, *cpu};
            }
            debug->hitBreakpoint = nullptr;
        }
        if (wakeStopToTake) break;
        if (cpu->totalCycles == start && splitTaken != SplitWake) {
            if (++stalled > 2) return false;
        } else if (cpu->totalCycles != start) {
            stalled = 0;
            (*steps)++;
        }
    }
    debug->recordingEnabled = false;
    return cpu->totalCycles == to->cycles;
}

// After any step back: the history goes on from where the machine now is.
void noteStepBack(const CPU* cpu, MMU* mmu, DebugState* debug, int64_t steps) {
    HistoryState* h = &debug->history;
    if (!h->isActive) return;
    h->steps = steps < 0 ? 0 : steps;
    h->endCpu = *cpu;
    readInputs(cpu, mmu, &h->seen);
    h->cartRAMBehindIn = mmu;
}

// The history still leads to the machine as it is; ends it otherwise.
bool historyLeadsHere(const CPU* cpu, DebugState* debug) {
    HistoryState* h = &debug->history;
    if (h->isActive && !processorStayedAt(cpu, &h->endCpu)) endHistory(debug, HistoryStartMoved);
    return h->isActive && h->keyframeCount > 0;
}

// Puts back what was saved in the spare slot when a run went wrong.
int32_t abandonRun(CPU* cpu, MMU* mmu, DebugState* debug, bool isPaused) {
    putMachineBack(&debug->history, SpareSlot, cpu, mmu, debug);
    cpu->isPaused = isPaused;
    debug->recordingCount = 0;
    endHistory(debug, HistoryStartReplay);
    return HistoryReplayFailed;
}

}  // namespace

void historyBeforeStep(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    HistoryState* h = &debug->history;
    h->startReached = false;
    debug->splitStep = SplitNone;
    if (h->storeRefused) return;
    if (!h->isActive) {
        beginHistory(cpu, mmu, debug, h->startReason);
    } else if (!processorStayedAt(cpu, &h->endCpu)) {
        beginHistory(cpu, mmu, debug, HistoryStartMoved);
    } else if (cpu->totalCycles < h->newestCycles) {
        goOnFromHere(cpu, h);
    }
    if (!h->isActive) return;
    HistoryInputs now;
    readInputs(cpu, mmu, &now);
    if (!sameInputs(&now, &h->seen)) addEvent(cpu, mmu, debug, cpu->totalCycles, SplitNone, &now);
    h->stepStart = cpu->totalCycles;
    if (h->keyframeCount > 0 &&
        cpu->totalCycles - keyframeAt(h, h->keyframeCount - 1)->cycles >= HistoryKeyframeCycles) {
        takeKeyframe(cpu, mmu, debug);
    }
}

void historyAfterStep(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    HistoryState* h = &debug->history;
    if (!h->isActive) return;
    if (debug->splitStep != SplitNone) {
        addEvent(cpu, mmu, debug, h->stepStart, debug->splitStep, &h->seen);
        debug->splitStep = SplitNone;
        if (!h->isActive) return;
    }
    h->endCpu = *cpu;
    readInputs(cpu, mmu, &h->seen);
    h->newestCycles = cpu->totalCycles;
    // A breakpoint's stop at a wake-up takes no time; a run through the history has no such step.
    if (cpu->instructionCycles > 0) h->steps++;
}

void endHistory(DebugState* debug, int32_t reason) {
    HistoryState* h = &debug->history;
    catchFileUp(h);
    h->isActive = false;
    h->startReason = reason;
    h->keyframeCount = 0;
    h->eventCount = 0;
}

void catchBatteryFileUp(DebugState* debug) { catchFileUp(&debug->history); }

void releaseHistory(DebugState* debug) {
    endHistory(debug, HistoryStartRecording);
    HistoryState* h = &debug->history;
    if (h->keyframes) releaseOwnMemoryStack(&h->keyframeStack);
    h->keyframes = nullptr;
    h->slotSize = 0;
}

bool canStepBackInHistory(const CPU* cpu, DebugState* debug) {
    forgetRecordingIfMachineMoved(cpu, debug);
    if (debug->recordingCount > 0) return true;
    return historyLeadsHere(cpu, debug) && keyframeAt(&debug->history, 0)->cycles < cpu->totalCycles;
}

int64_t historyInstructionCount(const CPU* cpu, DebugState* debug) {
    forgetRecordingIfMachineMoved(cpu, debug);
    if (!historyLeadsHere(cpu, debug)) return debug->recordingCount;
    int64_t count = debug->history.steps - keyframeAt(&debug->history, 0)->step;
    return count > debug->recordingCount ? count : debug->recordingCount;
}

int32_t stepBackInHistory(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume) {
    HistoryState* h = &debug->history;
    bool isPaused = cpu->isPaused;
    bool leads = historyLeadsHere(cpu, debug);
    forgetRecordingIfMachineMoved(cpu, debug);
    if (stepBackRecordedInstruction(cpu, mmu, debug)) {
        cpu->isPaused = isPaused;
        noteStepBack(cpu, mmu, debug, h->steps - 1);
        return HistoryMoved;
    }
    if (!leads) return HistoryAtStart;
    int32_t position = keyframeBefore(h, cpu->totalCycles);
    if (position < 0) return HistoryAtStart;
    CPU present = *cpu;
    saveMachine(h, SpareSlot, cpu, mmu, debug);
    SetAside aside;
    beginRun(debug, mmu, &aside, false);
    putMachineBack(h, slotOf(h, position), cpu, mmu, debug);
    int64_t steps = keyframeAt(h, position)->step;
    RunTarget to = {present.totalCycles, &present, -1, SplitNone};
    bool arrived = runToTarget(cpu, mmu, debug, volume, &to, &steps, nullptr, 0) && processorStayedAt(cpu, &present) &&
                   debug->recordingCount > 0;
    if (arrived) stepBackRecordedInstruction(cpu, mmu, debug);
    endRun(debug, mmu, &aside);
    if (!arrived) return abandonRun(cpu, mmu, debug, isPaused);
    cpu->isPaused = isPaused;
    noteStepBack(cpu, mmu, debug, steps - 1);
    return HistoryMoved;
}

int32_t reverseContinueInHistory(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t* stopSlot) {
    HistoryState* h = &debug->history;
    *stopSlot = -1;
    bool isPaused = cpu->isPaused;
    if (!historyLeadsHere(cpu, debug)) return HistoryAtStart;
    int32_t newest = keyframeBefore(h, cpu->totalCycles);
    if (newest < 0) return HistoryAtStart;
    CPU present = *cpu;
    saveMachine(h, SpareSlot, cpu, mmu, debug);
    SetAside aside;
    beginRun(debug, mmu, &aside, true);
    StopFound stop = {false, 0, -1, 0, SplitNone, {}};
    int32_t position = newest;
    bool ranAsRecorded = true;
    for (; position >= 0 && ranAsRecorded && !stop.found; position--) {
        putMachineBack(h, slotOf(h, position), cpu, mmu, debug);
        bool isNewest = position == newest;
        const CPU* end = isNewest ? &present : &keyframeAt(h, position + 1)->cpu;
        int64_t steps = 0;
        RunTarget to = {end->totalCycles, end, -1, SplitNone};
        ranAsRecorded = runToTarget(cpu, mmu, debug, volume, &to, &steps, &stop, present.totalCycles) &&
                        processorStayedAt(cpu, end);
    }
    endRun(debug, mmu, &aside);
    if (!ranAsRecorded) return abandonRun(cpu, mmu, debug, isPaused);
    int32_t result = HistoryMoved;
    int64_t steps = 0;
    beginRun(debug, mmu, &aside, false);
    if (stop.found) {
        position++;  // the loop stepped past the keyframe whose stretch held the stop
        putMachineBack(h, slotOf(h, position), cpu, mmu, debug);
        steps = keyframeAt(h, position)->step;
        bool atVector = stop.split == SplitDispatch;
        RunTarget to = {stop.cycles, &stop.cpu, atVector ? stop.startCycles : -1, atVector ? SplitDispatch : SplitNone};
        ranAsRecorded = runToTarget(cpu, mmu, debug, volume, &to, &steps, nullptr, 0) && processorStayedAt(cpu, &stop.cpu);
        *stopSlot = stop.slot;
    } else {
        putMachineBack(h, slotOf(h, 0), cpu, mmu, debug);
        steps = keyframeAt(h, 0)->step;
        debug->recordingCount = 0;
        result = HistoryAtStart;
    }
    endRun(debug, mmu, &aside);
    if (!ranAsRecorded) return abandonRun(cpu, mmu, debug, isPaused);
    cpu->isPaused = isPaused;
    noteStepBack(cpu, mmu, debug, steps);
    return result;
}

const char* historyStartNotice(const DebugState* debug) {
    static_assert(RecordingSlots == 60, "the notice names the recording's length");
    if (debug->history.storeRefused) {
        return "Back reached the start of the recording: the system refused the history's memory, so the history "
               "is off and Back reaches only the last 60 instructions.";
    }
    switch (debug->history.startReason) {
    case HistoryStartMoved:
        return "Back reached the start of the history: a reset, a state load, a rewind or an unrecorded step "
               "ended what came before.";
    case HistoryStartEdit: return "Back reached the start of the history: an edit ended what came before.";
    case HistoryStartFull: return "Back reached the start of the history: it keeps the last 10 seconds.";
    case HistoryStartReplay:
        return "Back stopped: running through the history went otherwise than recorded, so the history ends here.";
    default: return "Back reached the start of the history: recording began here.";
    }
}

int64_t historyBytesInUse(const DebugState* debug) {
    const HistoryState* h = &debug->history;
    return h->keyframes ? (int64_t)(h->keyframeCount + 1) * SlotSize : 0;
}
