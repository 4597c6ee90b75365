// The instruction step: the processor runs one instruction and every other
// device advances by exactly its cycles, in a fixed order.
#include "core/step.h"

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/lcd.h"
#include "core/mmu.h"
#include "core/sound.h"

namespace {

constexpr int32_t CyclesPerDMACopy = 4;
constexpr int32_t CyclesPerDividerIncrement = 256;
constexpr int32_t OAMSize = 0xA0;
constexpr int32_t IdleStepCycles = 4;
constexpr int32_t FrameSequencerPeriod = 8192;

// The DMA copies through the ordinary bus, so each OAM write passes the write-breakpoint check.
void stepDMA(MMU* mmu, DebugState* debug, int32_t cycles) {
    mmu->cyclesSinceLastDMACopy += cycles;
    while (mmu->cyclesSinceLastDMACopy >= CyclesPerDMACopy) {
        int32_t offset = mmu->currentDMAAddress & 0xFF;
        if (offset >= OAMSize) {
            mmu->isDMAOccurring = false;
            mmu->cyclesSinceLastDMACopy = 0;
            mmu->currentDMAAddress = 0;
            break;
        }
        writeByte(readByte(mmu->currentDMAAddress, mmu), (uint16_t)(0xFE00 + offset), mmu, debug);
        mmu->cyclesSinceLastDMACopy -= CyclesPerDMACopy;
        mmu->currentDMAAddress += 1;
    }
}

// Only the four TAC rates are valid; anything else (a damaged state) counts
// at the power-on rate, so the loop below always ends.
inline int32_t validTimerRate(MMU* mmu) {
    int32_t rate = mmu->timerIncrementRate;
    if (rate != 16 && rate != 64 && rate != 256 && rate != 1024) {
        rate = 1024;
        mmu->timerIncrementRate = rate;
    }
    return rate;
}

void stepTimer(MMU* mmu, int32_t cycles) {
    int32_t rate = validTimerRate(mmu);
    mmu->cyclesSinceTimerIncrement += cycles;
    while (mmu->cyclesSinceTimerIncrement >= rate) {
        mmu->timer += 1;
        if (mmu->timer == 0) {
            mmu->timer = mmu->timerModulo;
            mmu->requestedInterrupts |= InterruptTimer;
        }
        mmu->cyclesSinceTimerIncrement -= rate;
    }
}

inline int32_t lcdModeLength(LCDMode mode) {
    switch (mode) {
    case ScanOAM: return 80;
    case ScanVRAMAndOAM: return 172;
    case VBlank: return CyclesPerLine;
    default: return 204;  // HBlank, and a damaged mode that stepLCD treats as HBlank
    }
}

// The LCD over a lagging run that may pass several mode changes no one could
// see (see cyclesToLCDEvent): each change on its own call, at the cycle it
// falls on. The surplus then carries exactly as through the steps, and at most
// the run's last step draws a line or requests a wake-up.
void advanceLCDInChunks(LCD* lcd, uint8_t* requests, int32_t cycles) {
    while (lcd->isEnabled) {
        int32_t toChange = lcdModeLength(lcd->mode) - lcd->modeClock;
        if (cycles <= toChange || toChange <= 0) {
            stepLCD(lcd, requests, cycles);
            return;
        }
        stepLCD(lcd, requests, toChange);
        cycles -= toChange;
    }
}

// LCD, OAM DMA, divider and timer, in that order. The sound unit, which runs
// before them, neither reads nor changes anything of theirs. Lagging runs
// hand the LCD its cycles in chunks.
template <bool InChunks = false>
inline void advanceOtherDevices(MMU* mmu, DebugState* debug, int32_t cycles) {
    uint8_t lcdRequests = 0;
    if constexpr (InChunks) {
        advanceLCDInChunks(&mmu->lcd, &lcdRequests, cycles);
    } else {
        stepLCD(&mmu->lcd, &lcdRequests, cycles);
    }

    if (mmu->isDMAOccurring) stepDMA(mmu, debug, cycles);

    mmu->cyclesSinceDividerIncrement += cycles;
    while (mmu->cyclesSinceDividerIncrement >= CyclesPerDividerIncrement) {
        mmu->divider += 1;
        mmu->cyclesSinceDividerIncrement -= CyclesPerDividerIncrement;
    }

    if (mmu->isTimerEnabled) stepTimer(mmu, cycles);

    mmu->requestedInterrupts |= lcdRequests;
}

// Sound, LCD, OAM DMA, divider and timer, in that order, by one step's cycles.
inline void advanceDevices(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles) {
    stepSound(mmu, debug, volume, cycles);
    advanceOtherDevices(mmu, debug, cycles);
}

// The register-breakpoint wrapper, out of line so the plain step needs no
// room for the copy of the CPU.
[[gnu::noinline]] void executeWatched(CPU* cpu, MMU* mmu, DebugState* debug) {
    if (debug->recordingEnabled) recordInstruction(cpu, mmu, debug);
    CPU before = *cpu;
    executeInstruction(cpu, mmu, debug);
    checkRegisterBreakpoints(&before, cpu, debug);
}

[[gnu::noinline]] void checkPcAfterStep(const CPU* cpu, DebugState* debug) {
    if (cpu->didHitIllegalOpcode || debug->hitBreakpoint != nullptr) return;
    Breakpoint* hit = nullptr;
    if (checkPcBreakpoint(cpu->PC, debug, &hit)) debug->hitBreakpoint = hit;
}

// The idle steps of a halted processor, counted in cycles: the number of 4-cycle
// steps that first reach (or pass) the given distance.
inline int32_t idleStepsReaching(int32_t distance) {
    return distance <= IdleStepCycles ? IdleStepCycles : (distance + 3) & ~3;
}

// The longest idle run (a multiple of 4 cycles, at most limit rounded up to 4)
// that each device can take in one advance and end exactly as the same number
// of 4-cycle idle steps would leave it. Events that make a step special end the
// run on that step: a sound frame, an LCD mode change (at most one per advance),
// a timer overflow that wakes the processor. A frame-sequencer tick is run as
// a step of its own, since the sweep it may apply changes square 1's period
// for the whole advance. States only a damaged save can hold idle 4 cycles.
int32_t quietIdleCycles(const MMU* mmu, int32_t limit) {
    int32_t cycles = idleStepsReaching(limit);

    int32_t toSample = idleStepsReaching(CyclesPerSoundFrame - mmu->cyclesSinceLastSoundSample);
    if (toSample < cycles) cycles = toSample;

    int32_t beforeSequencer = ((FrameSequencerPeriod - 1 - mmu->cyclesSinceLastFrameSequencer) / 4) * 4;
    if (beforeSequencer < cycles) cycles = beforeSequencer;

    // A clock below 0 rests at 0 on the next step instead of counting on.
    if ((mmu->squareWave1Channel.frequencyClock | mmu->squareWave2Channel.frequencyClock |
         mmu->waveChannel.frequencyClock | mmu->noiseChannel.frequencyClock) < 0) {
        return IdleStepCycles;
    }

    const LCD* lcd = &mmu->lcd;
    if (lcd->isEnabled) {
        int32_t toModeChange = idleStepsReaching(lcdModeLength(lcd->mode) - lcd->modeClock);
        if (toModeChange < cycles) cycles = toModeChange;
    }

    if (mmu->isTimerEnabled && (mmu->enabledInterrupts & InterruptTimer)) {
        int32_t rate = mmu->timerIncrementRate;
        if (rate != 16 && rate != 64 && rate != 256 && rate != 1024) return IdleStepCycles;
        int32_t toOverflow = (256 - mmu->timer) * rate - mmu->cyclesSinceTimerIncrement;
        int32_t toWake = idleStepsReaching(toOverflow);
        if (toWake < cycles) cycles = toWake;
    }
    return cycles < IdleStepCycles ? IdleStepCycles : cycles;
}

inline bool isIdlingQuietly(const CPU* cpu, const MMU* mmu) {
    return cpu->isHalted && !(mmu->enabledInterrupts & mmu->requestedInterrupts) && !mmu->isDMAOccurring &&
           !cpu->didHitIllegalOpcode;
}

// Idles in runs that no device can tell from 4-cycle steps, until something is
// pending or the limit is reached. Returns the cycles idled.
[[gnu::noinline]] int32_t idleHalted(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t limit) {
    int32_t idled = 0;
    do {
        int32_t cycles = quietIdleCycles(mmu, limit - idled);
        cpu->F &= 0xF0;
        cpu->totalCycles += cycles;
        advanceDevices(mmu, debug, volume, cycles);
        idled += cycles;
    } while (idled < limit && isIdlingQuietly(cpu, mmu));
    return idled;
}

// While runInstructions runs, the devices may lag behind the processor by a
// run of steps in which none of them reaches an event; they are brought up to
// date before anything can tell: at the step of their next event, before any
// I/O register is read or written (the bus calls bringDevicesUpToDate), and
// before runInstructions returns. The sound unit and the other devices lag
// apart, each catching up at its own events. Between calls nothing lags, so
// this is never part of the machine's state.
struct LaggingDevices {
    MMU* mmu;
    DebugState* debug;
    int32_t volume;
    int32_t clock;        // cycles the processor has run, counted from a moving base
    int32_t stop;         // the processor's loop stops where clock reaches this
    int32_t soundAt;      // the sound unit has been advanced up to this clock
    int32_t soundEvent;   // the step that brings clock here is one of its events
    int32_t othersAt;     // the same for LCD, OAM DMA, divider and timer
    int32_t othersEvent;
};
LaggingDevices lagging;

// Further than any step reaches, small enough that clock arithmetic never overflows.
constexpr int32_t NoEvent = 1 << 24;

// Cycles from a channel's present state to the step where its timer next
// reaches its period; NoEvent for a channel without a period.
template <typename Channel>
inline int32_t cyclesToPeriodEnd(const Channel* channel) {
    int32_t period = channel->tonePeriod;
    return period > 0 ? period - channel->frequencyClock : NoEvent;
}

// Cycles from the sound unit's present state to its next event: a channel
// timer reaching its period or a frame-sequencer tick, the only things that
// change what the mix gives. Sound frames due before then all carry the
// present mix, so they are not events. 0 (every step as it comes) for a
// clock below 0, which only a damaged save can hold.
int32_t cyclesToSoundEvent(const MMU* mmu) {
    if ((mmu->squareWave1Channel.frequencyClock | mmu->squareWave2Channel.frequencyClock |
         mmu->waveChannel.frequencyClock | mmu->noiseChannel.frequencyClock) < 0) {
        return 0;
    }
    int32_t distance = FrameSequencerPeriod - mmu->cyclesSinceLastFrameSequencer;
    int32_t toChannel = cyclesToPeriodEnd(&mmu->squareWave1Channel);
    if (toChannel < distance) distance = toChannel;
    toChannel = cyclesToPeriodEnd(&mmu->squareWave2Channel);
    if (toChannel < distance) distance = toChannel;
    toChannel = cyclesToPeriodEnd(&mmu->waveChannel);
    if (toChannel < distance) distance = toChannel;
    toChannel = cyclesToPeriodEnd(&mmu->noiseChannel);
    if (toChannel < distance) distance = toChannel;
    if (distance > NoEvent) return NoEvent;
    return distance > 0 ? distance : 0;
}

// Cycles to the LCD's next event: the end of a ScanVRAMAndOAM period (a line
// is drawn), the entry into VBlank, and any mode change while the LCD STAT
// interrupt is enabled in IE. The other changes (into ScanVRAMAndOAM, into
// ScanOAM, VBlank lines) show only through the LCD registers and IF, which the
// bus brings up to date before any access, and through IE AND IF, which their
// requests cannot change while the STAT bit of IE is clear (a write to IE
// brings the devices up to date first).
int32_t cyclesToLCDEvent(const MMU* mmu) {
    const LCD* lcd = &mmu->lcd;
    int32_t toChange = lcdModeLength(lcd->mode) - lcd->modeClock;
    if (toChange <= 0 || (mmu->enabledInterrupts & InterruptLCDStat)) return toChange;
    constexpr int32_t ToLineDrawn = 80 + 172;  // from entering ScanOAM
    switch (lcd->mode) {
    case ScanVRAMAndOAM: return toChange;
    case ScanOAM: return toChange + 172;
    case VBlank:
        if (lcd->ly < 144 || lcd->ly > 153) return toChange;
        return toChange + (153 - lcd->ly) * CyclesPerLine + ToLineDrawn;
    case HBlank: return lcd->ly == ScreenHeight - 1 ? toChange : toChange + ToLineDrawn;
    default: return toChange;
    }
}

// The same for the other devices: an LCD event or a timer overflow; 0 while
// OAM DMA runs and for a timer rate only a damaged save can hold.
int32_t cyclesToOtherEvent(const MMU* mmu) {
    if (mmu->isDMAOccurring) return 0;
    int32_t distance = NoEvent;
    if (mmu->lcd.isEnabled) {
        int32_t toEvent = cyclesToLCDEvent(mmu);
        if (toEvent < distance) distance = toEvent;
    }
    if (mmu->isTimerEnabled) {
        int32_t rate = mmu->timerIncrementRate;
        if (rate != 16 && rate != 64 && rate != 256 && rate != 1024) return 0;
        int32_t toOverflow = (256 - mmu->timer) * rate - mmu->cyclesSinceTimerIncrement;
        if (toOverflow < distance) distance = toOverflow;
    }
    return distance > 0 ? distance : 0;
}

inline void startLagging(MMU* mmu, DebugState* debug, int32_t volume) {
    lagging = {mmu, debug, volume, 0, 0, 0, cyclesToSoundEvent(mmu), 0, cyclesToOtherEvent(mmu)};
}

// Gives every device the quiet steps it lags by and starts the count afresh.
inline void catchUp() {
    LaggingDevices* l = &lagging;
    if (l->clock > l->soundAt) stepSound(l->mmu, l->debug, l->volume, l->clock - l->soundAt);
    if (l->clock > l->othersAt) advanceOtherDevices<true>(l->mmu, l->debug, l->clock - l->othersAt);
    startLagging(l->mmu, l->debug, l->volume);
}

// The step that reaches an event. The sound unit takes the quiet steps before
// it in one advance (the sound frames they passed all carry the mix of then)
// and this step as it comes. The other devices take both in one advance,
// which ends as the steps would, since every event falls in this last step.
[[gnu::noinline]] void runEventStep(int32_t cycles) {
    LaggingDevices* l = &lagging;
    MMU* mmu = l->mmu;
    int32_t clock = l->clock;
    if (clock >= l->soundEvent) {
        int32_t lag = clock - l->soundAt;
        int32_t before = lag - cycles;
        if (before > 0) {
            stepSound(mmu, l->debug, l->volume, before);
            stepSound(mmu, l->debug, l->volume, cycles);
        } else if (lag > 0) {
            stepSound(mmu, l->debug, l->volume, lag);
        }
        l->soundAt = clock;
        l->soundEvent = clock + cyclesToSoundEvent(mmu);
    }
    if (clock >= l->othersEvent) {
        advanceOtherDevices<true>(mmu, l->debug, clock - l->othersAt);
        l->othersAt = clock;
        l->othersEvent = clock + cyclesToOtherEvent(mmu);
    }
    // Keep the count small: now and then move its base to the part furthest behind.
    if (clock < (1 << 20)) return;
    int32_t base = l->soundAt < l->othersAt ? l->soundAt : l->othersAt;
    l->clock -= base;
    l->soundAt -= base;
    l->soundEvent -= base;
    l->othersAt -= base;
    l->othersEvent -= base;
}

// The plain loop, for armed breakpoints and a breakpoint already hit.
int32_t runSteps(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget) {
    int32_t ran = 0;
    while (ran < budget) {
        stepInstruction(cpu, mmu, debug, volume);
        ran += cpu->instructionCycles;
        if (cpu->didHitIllegalOpcode || debug->hitBreakpoint != nullptr) break;
    }
    return ran;
}

}  // namespace

void stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume) {
    // Breakpoints are added and the debugger shown only between steps.
    bool armed = breakpointsArmed(debug);
    if (armed) {
        executeWatched(cpu, mmu, debug);
    } else {
        executeInstruction(cpu, mmu, debug);
    }
    advanceDevices(mmu, debug, volume, cpu->instructionCycles);

    // No check after an undefined opcode, nor once a breakpoint is hit.
    if (armed) checkPcAfterStep(cpu, debug);
}

void stepInstructionWithin(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t cycleLimit) {
    if (cycleLimit > IdleStepCycles && isIdlingQuietly(cpu, mmu) && !breakpointsArmed(debug)) {
        cpu->instructionCycles = idleHalted(cpu, mmu, debug, volume, cycleLimit);
        return;
    }
    stepInstruction(cpu, mmu, debug, volume);
}

// I/O registers whose reads and writes no lagging device can tell apart: the
// joypad and serial port, the LCD's scroll, window and palette registers and
// LCDC reads (a line is drawn only at its own step, with the values of then),
// and reads of the sound registers (what they show changes only at sound
// events, which are never held back).
inline bool isOutsideTheLag(uint16_t address, bool isWrite) {
    switch (address) {
    case 0xFF00: case 0xFF01: case 0xFF02:
    case 0xFF42: case 0xFF43: case 0xFF47: case 0xFF48: case 0xFF49: case 0xFF4A: case 0xFF4B:
        return true;
    case 0xFF40: return !isWrite;
    default: return !isWrite && address >= 0xFF10 && address <= 0xFF3F;
    }
}

void bringDevicesUpToDate(const MMU* mmu, uint16_t address, bool isWrite) {
    LaggingDevices* l = &lagging;
    if (l->mmu != mmu || isOutsideTheLag(address, isWrite)) return;
    // The instruction under way may change the device it reaches: the step it
    // ends is run as an event step for that part.
    if (address >= 0xFF10 && address <= 0xFF3F) {
        if (l->clock > l->soundAt) stepSound(l->mmu, l->debug, l->volume, l->clock - l->soundAt);
        l->soundAt = l->soundEvent = l->clock;
    } else {
        if (l->clock > l->othersAt) advanceOtherDevices<true>(l->mmu, l->debug, l->clock - l->othersAt);
        l->othersAt = l->othersEvent = l->clock;
    }
    l->stop = l->clock;
}

int32_t runInstructions(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget) {
    if (breakpointsArmed(debug) || (debug && debug->hitBreakpoint)) return runSteps(cpu, mmu, debug, volume, budget);
    startLagging(mmu, debug, volume);
    LaggingDevices* l = &lagging;
    int64_t start = cpu->totalCycles;
    int32_t ran = 0;
    while (ran < budget) {
        if (!cpu->isHalted) {
            // Up to the next event or the end of the budget, whichever comes first.
            int32_t next = l->soundEvent < l->othersEvent ? l->soundEvent : l->othersEvent;
            int32_t left = budget - ran;
            l->stop = next - l->clock < left ? next : l->clock + left;
            executeInstructions(cpu, mmu, debug, &l->clock, &l->stop);
        } else {
            // Halted: everything held back goes to the devices (and IF) first.
            catchUp();
            if (isIdlingQuietly(cpu, mmu)) {
                idleHalted(cpu, mmu, debug, volume, budget - ran);
                // As after the last of the 4-cycle idle steps this stands for: a state
                // saved between frames holds what a step leaves.
                cpu->instructionCycles = IdleStepCycles;
                startLagging(mmu, debug, volume);
            } else {
                // Waking, or idling beside OAM DMA.
                executeInstruction(cpu, mmu, debug);
                l->clock += cpu->instructionCycles;
            }
        }
        if (l->clock >= l->soundEvent || l->clock >= l->othersEvent) runEventStep(cpu->instructionCycles);
        ran = (int32_t)(cpu->totalCycles - start);
        if (cpu->didHitIllegalOpcode) break;
    }
    catchUp();
    lagging = {};
    return ran;
}
