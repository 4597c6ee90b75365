// The instruction step and the scheduler over the devices. Each device keeps
// its own timing and answers two questions: how many cycles until it next
// changes something the processor, the picture or the sound can observe, and
// which register accesses need it brought up to date first. Between those
// moments the devices run behind the processor and catch up in one advance.
#include "core/step.h"

#include <climits>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/device_timing.h"
#include "core/dma.h"
#include "core/hardware_timing.h"
#include "core/lcd.h"
#include "core/mmu.h"
#include "core/serial.h"
#include "core/sound.h"
#include "core/timer.h"

namespace {

constexpr int32_t IdleStepCycles = 4;

// LCD, OAM DMA, divider and timer, serial port, in that order. The sound
// unit, which runs before them, neither reads nor changes anything of theirs.
inline void advanceOtherDevices(MMU* mmu, DebugState* debug, int32_t cycles) {
    uint8_t lcdRequests = 0;
    advanceLCD(&mmu->lcd, &lcdRequests, cycles);
    advanceDMA(mmu, debug, cycles);
    advanceDividerAndTimer(mmu, cycles);
    advanceSerial(mmu, cycles);
    mmu->requestedInterrupts |= lcdRequests;
}

int32_t cyclesToOtherEvent(const MMU* mmu) {
    int32_t distance = cyclesToLCDEvent(&mmu->lcd, mmu->enabledInterrupts);
    int32_t next = cyclesToDMAEvent(mmu);
    if (next < distance) distance = next;
    next = cyclesToTimerEvent(mmu);
    if (next < distance) distance = next;
    next = cyclesToSerialEvent(mmu);
    if (next < distance) distance = next;
    return distance;
}

// A stopped processor's steps: the machine stands, but each passes 4 cycles of
// the caller's time as an idle step would. The cycles the steps of a stretch
// of the given length take.
inline int32_t standStopped(CPU* cpu, int32_t cycles) {
    cpu->instructionCycles = IdleStepCycles;
    return cycles <= IdleStepCycles ? IdleStepCycles : (cycles + 3) & ~3;
}

// While the system clock stands the LCD shows what it shows while off.
[[gnu::noinline]] void showStoppedPicture(LCD* lcd) {
    for (int32_t i = 0; i < ScreenPixels; ++i) lcd->screen[i] = 0;
}

// The register-breakpoint wrapper, out of line so the plain step needs no
// room for the copy of the CPU.
[[gnu::noinline]] void executeWatched(CPU* cpu, MMU* mmu, DebugState* debug) {
    // A run through the history records the instructions of its last stretch, but never history.
    bool keepsHistory = debug->recordingEnabled && !debug->replaying;
    if (keepsHistory) historyBeforeStep(cpu, mmu, debug);
    if (debug->recordingEnabled) recordInstruction(cpu, mmu, debug);
    CPU before = *cpu;
    // Reads are found from the instruction before it runs, so the bus needs no hook.
    DataReads reads;
    reads.count = 0;
    if (debug->readBreakpointCount > 0) findDataReads(cpu, mmu, &reads);
    CallStackStep callStep;
    if (debug->keepCallStack) beforeCallStackStep(cpu, mmu, &callStep);
    executeInstruction(cpu, mmu, debug);
    if (debug->keepCallStack) afterCallStackStep(&callStep, cpu, mmu, debug);
    if (debug->recordingEnabled) recordDeviceStep(cpu, mmu, debug);
    checkRegisterBreakpoints(&before, cpu, debug);
    if (reads.count > 0) checkReadBreakpoints(&reads, debug);
    if (keepsHistory) historyAfterStep(cpu, mmu, debug);
}

[[gnu::noinline]] void checkPcAfterStep(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    // A halted processor is not about to run the instruction at PC: HALT and
    // its idle steps are not checked (the wake-up is, in the processor).
    if (cpu->didHitIllegalOpcode || cpu->isHalted || debug->hitBreakpoint != nullptr) return;
    Breakpoint* hit = nullptr;
    if (checkPcBreakpoint(cpu->PC, mmu, debug, &hit)) debug->hitBreakpoint = hit;
}

inline bool isIdlingQuietly(const CPU* cpu, const MMU* mmu) {
    return cpu->isHalted && !(mmu->enabledInterrupts & mmu->requestedInterrupts) && !mmu->isDMAOccurring &&
           !cpu->didHitIllegalOpcode;
}

// While a heard channel is too high to be planned, every sound frame's step is
// a sound event, but only its end matters: the processor's loop notes where
// those steps end and goes on, up to the sequencer tick (soundStop), and the
// sound unit takes the noted steps afterwards, as it would have taken the
// events.
//
// A fresh plan from the present clock.
inline void planSound(LaggingDevices* l) {
    l->soundEvent = l->clock + planSoundUntilEvent(l->mmu, l->debug, LongestInstructionCycles, &l->soundPlan);
    l->soundStop = l->soundPlan.everyFrameUntil > 0 ? l->clock + l->soundPlan.everyFrameUntil : l->soundEvent;
}

inline void advanceSound(LaggingDevices* l, int32_t cycles) {
    advanceSoundAlongPlan(l->mmu, l->debug, l->volume, cycles, &l->soundPlan);
}

inline void startLagging(LaggingDevices* l, MMU* mmu, DebugState* debug, int32_t volume) {
    l->mmu = mmu;
    l->debug = debug;
    l->volume = volume;
    l->clock = l->soundAt = l->soundEvent = l->soundStop = l->othersAt = 0;
    l->othersEvent = cyclesToOtherEvent(mmu);
    l->drawAt = 0;
    l->limit = {};
    l->endRun = false;
    planSound(l);
}

// The frame steps the processor's loop noted, each taken as its event step
// would have been (a frame's step is the last of its stretch, no tick in it);
// the next event is the next frame's step, or the tick.
inline void takeNotedSteps(LaggingDevices* l) {
    RunLimit* limit = &l->limit;
    if (limit->markCount == 0) return;
    stepSoundToEnds(l->mmu, l->debug, l->volume, l->soundAt, limit->marks, limit->markCount);
    l->soundAt = limit->marks[limit->markCount - 1];
    limit->markCount = 0;
    int32_t nextFrame = l->soundAt + CyclesPerSoundFrame - l->mmu->cyclesSinceLastSoundSample;
    l->soundEvent = nextFrame < l->soundStop ? nextFrame : l->soundStop;
}

// The LCD, OAM DMA, divider and timer advanced to the present count; their
// next event stays where it was. Where the next line is drawn is worked out
// only when a write asks (drawAt at the LCD's own count means "look").
inline void bringOthersUpTo(LaggingDevices* l, int32_t at) {
    int32_t behind = at - l->othersAt;
    if (behind <= 0) return;
    l->othersAt = at;
    l->drawAt = INT32_MAX;
    advanceOtherDevices(l->mmu, l->debug, behind);
    l->drawAt = l->othersAt;
}

inline void bringOthersUpToNow(LaggingDevices* l) {
    int32_t behind = l->clock - l->othersAt;
    l->othersAt = l->clock;
    if (behind > 0) {
        // OAM DMA writes through the bus, after the LCD has drawn its lines.
        l->drawAt = INT32_MAX;
        advanceOtherDevices(l->mmu, l->debug, behind);
    }
    l->drawAt = l->othersAt;
}

// Gives every part the steps it lags by and starts the count afresh.
inline void catchUp(LaggingDevices* l) {
    if (l->clock > l->soundAt) advanceSound(l, l->clock - l->soundAt);
    bringOthersUpToNow(l);
    startLagging(l, l->mmu, l->debug, l->volume);
}

inline void rebaseClock(LaggingDevices* l) {
    // Keep the count small: now and then move its base to the part furthest behind.
    if (l->clock < (1 << 20)) return;
    int32_t base = l->soundAt < l->othersAt ? l->soundAt : l->othersAt;
    l->clock -= base;
    l->soundAt -= base;
    l->soundEvent -= base;
    l->soundStop -= base;
    l->othersAt -= base;
    l->othersEvent -= base;
    l->drawAt -= base;
}

inline void runOthersEvent(LaggingDevices* l) {
    bringOthersUpToNow(l);
    l->othersEvent = l->clock + cyclesToOtherEvent(l->mmu);
}

// The step of the given cycles that brought the clock to an event, or that
// is longer than the sound unit's plan allows for. The sound unit takes the
// steps before it along its plan and this step on its own (its plan then goes
// on past it). The other devices take both in one advance, which ends as the
// steps would, since every event falls in this last step.
[[gnu::noinline]] void runEventStep(LaggingDevices* l, int32_t cycles) {
    MMU* mmu = l->mmu;
    int32_t clock = l->clock;
    if (clock >= l->soundEvent || cycles > LongestInstructionCycles) {
        stepSoundEndingWithStep(mmu, l->debug, l->volume, clock - l->soundAt, cycles, &l->soundPlan);
        l->soundAt = clock;
        // Past a long step alone the plan holds on: its changes and its event are the same.
        if (clock >= l->soundEvent) planSound(l);
    }
    if (clock >= l->othersEvent) {
        // A line drawn in this step shows the OAM copies of the steps before it.
        if (mmu->isDMAOccurring) bringOthersUpTo(l, clock - cycles);
        runOthersEvent(l);
    }
    rebaseClock(l);
}

inline bool isEventStep(const LaggingDevices* l, const CPU* cpu) {
    return l->clock >= l->soundEvent || l->clock >= l->othersEvent ||
           cpu->instructionCycles > LongestInstructionCycles;
}

// The 4-cycle idle steps of a halted processor with nothing pending, all the
// steps up to the one that reaches the next event of the LCD, OAM DMA, divider
// or timer (run as an event step) or the limit, until something is pending or
// the limit is reached. Nothing the sound unit does can end the idling, so it
// takes the idled steps afterwards, in one call. Returns the cycles idled.
int32_t idleWhileQuiet(LaggingDevices* l, CPU* cpu, int32_t limit) {
    int32_t idled = 0;
    do {
        int32_t toEvent = l->othersEvent - l->clock;
        int32_t distance = limit - idled < toEvent ? limit - idled : toEvent;
        // The idle steps that first reach (or pass) the distance.
        int32_t cycles = distance <= IdleStepCycles ? IdleStepCycles : (distance + 3) & ~3;
        cpu->F &= 0xF0;
        cpu->totalCycles += cycles;
        l->clock += cycles;
        idled += cycles;
        if (l->clock >= l->othersEvent) {
            runOthersEvent(l);
            rebaseClock(l);
        }
    } while (idled < limit && isIdlingQuietly(cpu, l->mmu));
    if (l->clock >= l->soundEvent) {
        int32_t idleStart = l->clock - idled;
        if (idleStart > l->soundAt) advanceSound(l, idleStart - l->soundAt);
        l->soundAt = idleStart;
        // Event by event along the plans, as the running loop takes them.
        while (l->soundAt < l->clock) {
            // A plan that ends within a few frames costs more than the frames' steps.
            if (l->soundPlan.everyFrameUntil > 0 || !l->soundPlan.isValid ||
                l->soundEvent - l->soundAt < 4 * CyclesPerSoundFrame) {
                stepSoundInSteps(l->mmu, l->debug, l->volume, l->clock - l->soundAt, IdleStepCycles);
                l->soundAt = l->clock;
                planSound(l);
                break;
            }
            if (l->soundEvent > l->clock) {
                advanceSound(l, l->clock - l->soundAt);
                l->soundAt = l->clock;
                break;
            }
            int32_t intoIdle = l->soundEvent - idleStart;
            int32_t stepEnd = idleStart + (intoIdle <= IdleStepCycles ? IdleStepCycles : (intoIdle + 3) & ~3);
            if (stepEnd <= l->soundAt) stepEnd = l->soundAt + IdleStepCycles;
            stepSoundEndingWithStep(l->mmu, l->debug, l->volume, stepEnd - l->soundAt, IdleStepCycles,
                                    &l->soundPlan);
            l->soundAt = stepEnd;
            l->soundEvent = stepEnd + planSoundUntilEvent(l->mmu, l->debug, LongestInstructionCycles, &l->soundPlan);
            l->soundStop = l->soundPlan.everyFrameUntil > 0 ? stepEnd + l->soundPlan.everyFrameUntil : l->soundEvent;
        }
    }
    return idled;
}

inline RunResult ranFor(int32_t cycles, const CPU* cpu, const DebugState* debug) {
    RunResult result = stopReasonOf(cpu, debug);
    result.cycles = cycles;
    return result;
}

// The plain loop, for armed breakpoints and a breakpoint already hit.
RunResult runSteps(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget) {
    int32_t ran = 0;
    while (ran < budget) {
        stepInstruction(cpu, mmu, debug, volume);
        ran += cpu->instructionCycles;
        if (cpu->isStopped) {
            if (ran < budget) ran += standStopped(cpu, budget - ran);
            break;
        }
        if (cpu->didHitIllegalOpcode || debug->hitBreakpoint != nullptr) break;
    }
    return ranFor(ran, cpu, debug);
}

}  // namespace

RunResult stopReasonOf(const CPU* cpu, const DebugState* debug) {
    RunResult result = {0, StopRunLimit, nullptr};
    const Breakpoint* hit = debug ? debug->hitBreakpoint : nullptr;
    if (hit && hit == &debug->sourceStop) {
        result.reason = StopLdBB;
    } else if (hit && hit == &debug->runControlStop) {
        result.reason = StopRunControlDone;
    } else if (hit) {
        result.reason = StopBreakpoint;
        result.breakpoint = hit;
    } else if (cpu->didHitIllegalOpcode) {
        result.reason = StopIllegalOpcode;
    } else if (cpu->isStopped) {
        result.reason = StopProcessorStopped;
    }
    return result;
}

RunResult stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume) {
    if (HardwareTiming* hardware = hardwareTimingOf(mmu)) [[unlikely]] {
        stepHardwareInstruction(cpu, mmu, debug, hardware, volume);
        return ranFor(cpu->instructionCycles, cpu, debug);
    }
    if (cpu->isStopped && staysStopped(cpu, mmu)) [[unlikely]] {
        return {standStopped(cpu, IdleStepCycles), StopProcessorStopped, nullptr};
    }
    // Breakpoints are added and the debugger shown only between steps.
    bool armed = refreshArming(debug);
    uint16_t pcBefore = cpu->PC, spBefore = cpu->SP;
    if (armed) {
        executeWatched(cpu, mmu, debug);
    } else {
        executeInstruction(cpu, mmu, debug);
    }
    int32_t cycles = cpu->instructionCycles;
    stepSound(mmu, debug, volume, cycles);
    advanceOtherDevices(mmu, debug, cycles);
    if (cpu->isStopped) [[unlikely]] showStoppedPicture(&mmu->lcd);

    // No check after an undefined opcode, nor once a breakpoint is hit.
    if (armed) {
        checkPcAfterStep(cpu, mmu, debug);
        if (debug->runControl.kind != RunControlNone) checkRunControl(pcBefore, spBefore, cpu, mmu, debug);
    }
    return ranFor(cycles, cpu, debug);
}

void endRunAfterThisInstruction(LaggingDevices* l) {
    if (!l) return;
    l->endRun = true;
    l->limit.stop = l->limit.next = l->clock;
}

RunResult stepInstructionWithin(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t cycleLimit) {
    if (hardwareTimingOf(mmu)) [[unlikely]] return stepInstruction(cpu, mmu, debug, volume);
    if (cpu->isStopped && staysStopped(cpu, mmu)) return {standStopped(cpu, cycleLimit), StopProcessorStopped, nullptr};
    if (cycleLimit > IdleStepCycles && isIdlingQuietly(cpu, mmu) && !perInstructionPathTaken(debug)) {
        LaggingDevices lagging;
        startLagging(&lagging, mmu, debug, volume);
        int32_t idled = idleWhileQuiet(&lagging, cpu, cycleLimit);
        catchUp(&lagging);
        cpu->instructionCycles = IdleStepCycles;
        return {idled, StopRunLimit, nullptr};
    }
    return stepInstruction(cpu, mmu, debug, volume);
}

void bringDevicesUpToDate(LaggingDevices* l, uint16_t address, bool isWrite) {
    if (!l) return;
    // The instruction under way may change the part it reaches: the step it
    // ends is run as an event step for that part.
    if (address >= 0xFF10 && address <= 0xFF3F) {
        if (!soundAccessNeedsUpToDate(address, isWrite)) return;
        takeNotedSteps(l);
        if (l->clock > l->soundAt) advanceSound(l, l->clock - l->soundAt);
        l->soundAt = l->soundEvent = l->soundStop = l->clock;
    } else {
        if (address >= 0xFF40 && address <= 0xFF4B && address != 0xFF46) {
            LCDAccessNeed need = lcdAccessNeeds(address, isWrite);
            if (need == LCDAccessNeedsNothing) return;
            if (need == LCDAccessNeedsLinesDrawn) {
                // Nothing the processor sees moves: the run goes on.
                if (l->clock >= l->drawAt) drawLinesHeldBack(l);
                return;
            }
        } else if (address <= 0xFF02) {
            // The joypad keeps no time; the serial port only while a transfer
            // runs, or when a write to SC may start one.
            bool isTransferUnderWay = l->mmu->serialCyclesLeft > 0;
            bool serialNeedsTime = address != 0xFF00 && (isTransferUnderWay || (isWrite && address == 0xFF02));
            if (!serialNeedsTime) return;
        }
        bringOthersUpToNow(l);
        // A read changes nothing the devices will do: their next event stands.
        if (!isWrite) return;
        l->othersEvent = l->clock;
    }
    l->limit.stop = l->limit.next = l->clock;
}

void bringDMAUpToDate(LaggingDevices* l) {
    // Not from inside an advance: its own copies write through the bus.
    if (!l || l->othersAt == l->clock || l->drawAt == INT32_MAX) return;
    bringOthersUpToNow(l);
}

void drawLinesHeldBack(LaggingDevices* l) {
    int32_t drawAt = l->othersAt + cyclesToLineDrawn(&l->mmu->lcd);
    if (l->clock >= drawAt) {
        bringOthersUpToNow(l);
    } else {
        l->drawAt = drawAt;
    }
}

RunResult runInstructions(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget) {
    // The game runs on from a point Back went to: its cartridge RAM is the save again.
    if (debug && debug->history.cartRAMBehindIn) [[unlikely]] catchBatteryFileUp(debug);
    // The model is chosen once per run.
    if (HardwareTiming* hardware = hardwareTimingOf(mmu)) [[unlikely]] {
        return ranFor(runHardwareInstructions(cpu, mmu, debug, hardware, volume, budget), cpu, debug);
    }
    if (cpu->isStopped && staysStopped(cpu, mmu)) return {standStopped(cpu, budget), StopProcessorStopped, nullptr};
    if (refreshArming(debug) || (debug && debug->hitBreakpoint)) return runSteps(cpu, mmu, debug, volume, budget);
    LaggingDevices lagging;
    LaggingDevices* l = &lagging;
    startLagging(l, mmu, debug, volume);
    int64_t start = cpu->totalCycles;
    int32_t ran = 0;
    while (ran < budget) {
        if (!cpu->isHalted) {
            // Up to the next event or the end of the budget, whichever comes
            // first; sound frames' steps before the tick noted on the way.
            int32_t next = l->soundStop < l->othersEvent ? l->soundStop : l->othersEvent;
            int32_t left = budget - ran;
            RunLimit* limit = &l->limit;
            limit->stop = next - l->clock < left ? next : l->clock + left;
            limit->markAt = l->soundEvent < l->soundStop ? l->soundEvent : INT32_MAX;
            limit->markEvery = CyclesPerSoundFrame;
            limit->next = limit->markAt < limit->stop ? limit->markAt : limit->stop;
            executeInstructions(cpu, mmu, debug, l);
            takeNotedSteps(l);
            if (isEventStep(l, cpu)) runEventStep(l, cpu->instructionCycles);
        } else if (isIdlingQuietly(cpu, mmu)) {
            idleWhileQuiet(l, cpu, budget - ran);
            cpu->instructionCycles = IdleStepCycles;
        } else {
            // Waking, or idling beside OAM DMA: IF must hold what the devices
            // hold back (the sound unit requests nothing).
            runOthersEvent(l);
            executeInstruction(cpu, mmu, debug, l);
            l->clock += cpu->instructionCycles;
            if (isEventStep(l, cpu)) runEventStep(l, cpu->instructionCycles);
        }
        ran = (int32_t)(cpu->totalCycles - start);
        if (cpu->didHitIllegalOpcode | cpu->isStopped | l->endRun) break;
    }
    catchUp(l);
    if (cpu->isStopped) [[unlikely]] {
        showStoppedPicture(&mmu->lcd);
        if (ran < budget) ran += standStopped(cpu, budget - ran);
    }
    return ranFor(ran, cpu, debug);
}
