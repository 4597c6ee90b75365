// The divider and the timer.
#include "core/timer.h"

#include "core/device_timing.h"
#include "core/lcd.h"
#include "core/mmu.h"

namespace {

constexpr int32_t CyclesPerDividerIncrement = 256;
constexpr int32_t TimerRates[4] = {1024, 16, 64, 256};  // by TAC bits 0 to 1

inline bool isValidTimerRate(int32_t rate) { return rate == 16 || rate == 64 || rate == 256 || rate == 1024; }

}  // namespace

void advanceDividerAndTimer(MMU* mmu, int32_t cycles) {
    mmu->cyclesSinceDividerIncrement += cycles;
    while (mmu->cyclesSinceDividerIncrement >= CyclesPerDividerIncrement) {
        mmu->divider += 1;
        mmu->cyclesSinceDividerIncrement -= CyclesPerDividerIncrement;
    }
    if (!mmu->isTimerEnabled) return;
    // Anything but the four TAC rates (a damaged state) counts at the power-on
    // rate, so the loop below always ends.
    if (!isValidTimerRate(mmu->timerIncrementRate)) mmu->timerIncrementRate = TimerRates[0];
    int32_t rate = mmu->timerIncrementRate;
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

int32_t cyclesToTimerEvent(const MMU* mmu) {
    if (!mmu->isTimerEnabled) return NoDeviceEvent;
    int32_t rate = mmu->timerIncrementRate;
    if (!isValidTimerRate(rate)) return 0;
    int32_t toOverflow = (256 - mmu->timer) * rate - mmu->cyclesSinceTimerIncrement;
    return toOverflow > 0 ? toOverflow : 0;
}

uint8_t readTimerControl(const MMU* mmu) {
    uint8_t rateBits = 0;
    for (uint8_t bits = 1; bits < 4; ++bits) {
        if (mmu->timerIncrementRate == TimerRates[bits]) rateBits = bits;
    }
    return (uint8_t)((mmu->isTimerEnabled ? 0x04 : 0) | rateBits);
}

void writeTimerControl(uint8_t value, MMU* mmu) {
    bool enable = (value & 0x04) != 0;
    // Starting a stopped timer loads the counter from the modulo at once.
    if (!mmu->isTimerEnabled && enable) {
        mmu->timer = mmu->timerModulo;
        mmu->cyclesSinceTimerIncrement = 0;
    }
    mmu->isTimerEnabled = enable;
    mmu->timerIncrementRate = TimerRates[value & 3];
}

void resetDivider(MMU* mmu) {
    mmu->divider = 0;
    mmu->cyclesSinceDividerIncrement = 0;
}
