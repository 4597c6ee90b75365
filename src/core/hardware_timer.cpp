// The divider, the timer and the serial clock of the hardware timing model.
// All three hang off one 16-bit counter that runs every cycle: TIMA counts
// when the bit TAC selects (ANDed with TAC's enable) falls, so writing DIV or
// TAC can make it count; the serial port's internal clock shifts a bit when
// bit 8 falls. TIMA's overflow leaves it 0 for one cycle, and the reload from
// TMA (with the timer interrupt) comes in the next: a TIMA write in the first
// cancels the reload, one in the second is lost, and a TMA write in the second
// goes straight through to TIMA.
#include "core/hardware_devices.h"
#include "core/lcd.h"
#include "core/serial.h"

namespace {

constexpr uint16_t SerialClockBit = 0x100;  // 8192 Hz
constexpr uint8_t TimerCounting = 0;
constexpr uint8_t TimerOverflowed = 1;
constexpr uint8_t TimerReloading = 2;

// The divider bit whose fall counts TIMA at the rate TAC selects.
uint16_t timerBit(const MMU* m) {
    switch (m->timerIncrementRate) {
    case 16: return 0x0008;
    case 64: return 0x0020;
    case 256: return 0x0080;
    default: return 0x0200;
    }
}

inline bool timerSignal(const HardwareTiming* hw, const MMU* m) {
    return m->isTimerEnabled && (hw->divider & timerBit(m));
}

void countTIMA(HardwareBus* b) {
    MMU* m = b->mmu;
    m->timer = (uint8_t)(m->timer + 1);
    if (m->timer == 0) b->hw->timaState = TimerOverflowed;
}

void shiftSerialBit(HardwareBus* b) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    // Nothing plugged in: the line reads 1.
    m->serialData = (uint8_t)(m->serialData << 1 | 1);
    if (--hw->serialBitsLeft > 0) return;
    m->serialControl &= (uint8_t)~0x80;
    m->serialCyclesLeft = 0;
    m->requestedInterrupts |= InterruptSerial;
    refreshDividerWatch(hw, m);
}

}  // namespace

void refreshDividerWatch(HardwareTiming* hw, const MMU* m) {
    hw->dividerWatch = m->isTimerEnabled ? timerBit(m) : 0;
    hw->serialWatch = hw->serialBitsLeft > 0 ? SerialClockBit : 0;
}

void dividerBitsFell(HardwareBus* b, uint16_t fell) {
    if (fell & b->hw->dividerWatch) countTIMA(b);
    if (fell & b->hw->serialWatch) shiftSerialBit(b);
}

void timerReloadCycle(HardwareBus* b) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    if (hw->timaState == TimerOverflowed) {
        m->timer = m->timerModulo;
        m->requestedInterrupts |= InterruptTimer;
        hw->timaState = TimerReloading;
    } else {
        hw->timaState = TimerCounting;
    }
}

void writeHardwareDivider(HardwareBus* b) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    bool timerWasHigh = timerSignal(hw, m);
    bool serialWasHigh = hw->serialBitsLeft > 0 && (hw->divider & SerialClockBit);
    hw->divider = 0;
    m->divider = 0;
    if (timerWasHigh) countTIMA(b);
    if (serialWasHigh) shiftSerialBit(b);
}

void writeHardwareTimerControl(HardwareBus* b, uint8_t value) {
    static constexpr int32_t Rates[4] = {1024, 16, 64, 256};
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    bool wasHigh = timerSignal(hw, m);
    m->isTimerEnabled = (value & 0x04) != 0;
    m->timerIncrementRate = Rates[value & 3];
    // The other model's count of the rate, kept meaningful for a switch back.
    m->cyclesSinceTimerIncrement = hw->divider & (m->timerIncrementRate - 1);
    if (wasHigh && !timerSignal(hw, m)) countTIMA(b);
    refreshDividerWatch(hw, m);
}

void writeHardwareTIMA(HardwareBus* b, uint8_t value) {
    HardwareTiming* hw = b->hw;
    if (hw->timaState == TimerReloading) return;
    if (hw->timaState == TimerOverflowed) hw->timaState = TimerCounting;
    b->mmu->timer = value;
}

void writeHardwareTMA(HardwareBus* b, uint8_t value) {
    b->mmu->timerModulo = value;
    if (b->hw->timaState == TimerReloading) b->mmu->timer = value;
}

void writeHardwareSerialControl(HardwareBus* b, uint8_t value) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    writeSerialControl(value, m, b->debug);
    hw->serialBitsLeft = m->serialCyclesLeft > 0 ? 8 : 0;
    refreshDividerWatch(hw, m);
}
