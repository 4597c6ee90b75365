// Inside the hardware timing model: the machine cycle every device takes
// beside the processor, and the bus the processor reaches them through. Each
// device costs a test or two per cycle; its real work waits for its own event
// (a falling edge of the divider, the LCD's next change, a byte of OAM DMA).
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/hardware_timing.h"
#include "core/mmu.h"

struct HardwareBus {
    CPU* cpu;
    MMU* mmu;
    DebugState* debug;
    HardwareTiming* hw;
    int32_t volume;
    int32_t cycles;  // run so far in this call
    bool watched;    // memory breakpoints and the change log see the writes
};

// hardware_timer.cpp: what falls with the divider's bits (TIMA, serial), the
// reload cycle, and the registers.
void dividerBitsFell(HardwareBus* bus, uint16_t fell);
void timerReloadCycle(HardwareBus* bus);
void refreshDividerWatch(HardwareTiming* hw, const MMU* mmu);
void writeHardwareDivider(HardwareBus* bus);
void writeHardwareTimerControl(HardwareBus* bus, uint8_t value);
void writeHardwareTIMA(HardwareBus* bus, uint8_t value);
void writeHardwareTMA(HardwareBus* bus, uint8_t value);
void writeHardwareSerialControl(HardwareBus* bus, uint8_t value);

// hardware_dma.cpp
void dmaCycle(HardwareBus* bus);
void startHardwareDMA(HardwareBus* bus, uint8_t page);

// hardware_lcd.cpp
void lcdEvent(HardwareBus* bus);
void writeHardwareLCDRegister(HardwareBus* bus, uint16_t address, uint8_t value);
uint8_t readHardwareLCDRegister(HardwareBus* bus, uint16_t address);
void powerOnHardwareLCD(CPU* cpu, MMU* mmu, HardwareTiming* hw, int32_t frameDots);
bool isOAMClosed(const HardwareTiming* hw, const MMU* mmu);
bool isVRAMClosed(const HardwareTiming* hw, const MMU* mmu);
bool isOAMClosedToWrites(const HardwareTiming* hw, const MMU* mmu);
bool isVRAMClosedToWrites(const MMU* mmu);

// hardware_bus.cpp: the accesses the inline paths below leave to it.
uint8_t hardwareReadOther(HardwareBus* bus, uint16_t address);
void hardwareWriteOther(HardwareBus* bus, uint16_t address, uint8_t value);
void catchSoundUp(HardwareBus* bus);

// ROM, work RAM and high RAM while no OAM DMA holds the bus: most accesses.
inline uint8_t hardwareRead(HardwareBus* bus, uint16_t address) {
    if (!bus->hw->dmaActive) [[likely]] {
        const MMU* mmu = bus->mmu;
        if (address < 0x8000) return readROMBank(address, mmu);
        if (address >= 0xC000 && address < 0xE000) return mmu->workingRAM[address - 0xC000];
        if (address >= 0xFF80 && address < 0xFFFF) return mmu->zeroPageRAM[address - 0xFF80];
    }
    return hardwareReadOther(bus, address);
}

inline void hardwareWrite(HardwareBus* bus, uint16_t address, uint8_t value) {
    if (!bus->hw->dmaActive && !bus->watched) [[likely]] {
        MMU* mmu = bus->mmu;
        if (address >= 0xC000 && address < 0xE000) {
            mmu->workingRAM[address - 0xC000] = value;
            return;
        }
        if (address >= 0xFF80 && address < 0xFFFF) {
            mmu->zeroPageRAM[address - 0xFF80] = value;
            return;
        }
    }
    hardwareWriteOther(bus, address, value);
}

// Sound is caught up at least this often.
constexpr int32_t SoundCatchUpCycles = 456;

// Machine cycles until a device next has something to do (at least 1): the
// cycles before it can pass in one go (skipCycles).
inline int32_t cyclesToDeviceWork(const HardwareTiming* hw) {
    if (hw->timaState | hw->dmaActive | (hw->dmaStartDelay != 0)) return 1;
    int32_t cycles = (hw->nextLCDEvent + 3) >> 2;
    uint16_t watch = (uint16_t)(hw->dividerWatch | hw->serialWatch);
    while (watch) {
        uint32_t bit = watch & (0u - watch);
        watch = (uint16_t)(watch & (watch - 1));
        // The bit falls when the count passes the next multiple of twice its value.
        uint32_t period = bit << 1;
        int32_t toFall = (int32_t)((period - (hw->divider & (period - 1)) + 3) >> 2);
        if (toFall < cycles) cycles = toFall;
    }
    return cycles < 1 ? 1 : cycles;
}

// Cycles in which no device has anything to do.
inline void skipCycles(HardwareBus* bus, int32_t cycles) {
    HardwareTiming* hw = bus->hw;
    int32_t dots = 4 * cycles;
    bus->cycles += dots;
    hw->soundBehind += dots;
    hw->divider = (uint16_t)(hw->divider + dots);
    hw->nextLCDEvent -= dots;
}

// One machine cycle of every device.
inline void machineCycle(HardwareBus* bus) {
    HardwareTiming* hw = bus->hw;
    bus->cycles += 4;
    hw->soundBehind += 4;
    if (hw->timaState) [[unlikely]] timerReloadCycle(bus);
    uint16_t before = hw->divider;
    uint16_t after = (uint16_t)(before + 4);
    hw->divider = after;
    uint16_t fell = (uint16_t)(before & ~after & (hw->dividerWatch | hw->serialWatch));
    if (fell) [[unlikely]] dividerBitsFell(bus, fell);
    if (hw->dmaActive | (hw->dmaStartDelay != 0)) [[unlikely]] dmaCycle(bus);
    hw->nextLCDEvent -= 4;
    if (hw->nextLCDEvent <= 0) [[unlikely]] lcdEvent(bus);
}
