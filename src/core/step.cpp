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

}  // namespace

void stepInstruction(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume) {
    // Breakpoints are added and the debugger shown only between steps.
    bool armed = breakpointsArmed(debug);
    if (armed) {
        executeWatched(cpu, mmu, debug);
    } else {
        executeInstruction(cpu, mmu, debug);
    }
    int32_t cycles = cpu->instructionCycles;

    stepSound(mmu, debug, volume, cycles);

    uint8_t lcdRequests = 0;
    stepLCD(&mmu->lcd, &lcdRequests, cycles);

    if (mmu->isDMAOccurring) stepDMA(mmu, debug, cycles);

    mmu->cyclesSinceDividerIncrement += cycles;
    while (mmu->cyclesSinceDividerIncrement >= CyclesPerDividerIncrement) {
        mmu->divider += 1;
        mmu->cyclesSinceDividerIncrement -= CyclesPerDividerIncrement;
    }

    if (mmu->isTimerEnabled) stepTimer(mmu, cycles);

    mmu->requestedInterrupts |= lcdRequests;

    // No check after an undefined opcode, nor once a breakpoint is hit.
    if (armed) checkPcAfterStep(cpu, debug);
}
