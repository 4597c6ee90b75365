// The bus of the hardware timing model: the I/O registers of the devices it
// keeps time for itself, OAM DMA's hold on the bus it copies over, and video
// memory and OAM closed while the LCD reads them. Everything else is the
// ordinary bus's (which also sees the writes for breakpoints and the change log).
#include "core/change_log.h"
#include "core/debug_state.h"
#include "core/hardware_devices.h"
#include "core/serial.h"
#include "core/sound.h"

namespace {

// OAM DMA reads either video memory or the outer bus (cartridge and work RAM);
// the processor meets its byte on the same one.
inline bool isVideoBus(uint16_t address) { return address >= 0x8000 && address < 0xA000; }

inline bool sharesDMABus(const HardwareTiming* hw, uint16_t address) {
    if (address >= 0xFE00) return false;
    uint16_t source = (uint16_t)(hw->dmaPage << 8);
    return isVideoBus(address) == isVideoBus(source);
}

uint8_t readIO(HardwareBus* b, uint16_t address) {
    MMU* m = b->mmu;
    HardwareTiming* hw = b->hw;
    if (address >= 0xFF10 && address <= 0xFF3F) {
        catchSoundUp(b);
        return readSoundRegister(m, address);
    }
    if (address >= 0xFF40 && address <= 0xFF4B) return readHardwareLCDRegister(b, address);
    switch (address) {
    case 0xFF04: return (uint8_t)(hw->divider >> 8);
    case 0xFF05: return m->timer;
    case 0xFF06: return m->timerModulo;
    case 0xFF50: return 0xFF;
    default: return peekIORegister(address, m);
    }
}

void writeIO(HardwareBus* b, uint16_t address, uint8_t value) {
    MMU* m = b->mmu;
    if (address >= 0xFF10 && address <= 0xFF3F) {
        catchSoundUp(b);
        writeByte(value, address, m, b->debug);
        return;
    }
    if (address >= 0xFF40 && address <= 0xFF4B && address != 0xFF46) {
        writeHardwareLCDRegister(b, address, value);
        return;
    }
    switch (address) {
    case 0xFF02: writeHardwareSerialControl(b, value); return;
    case 0xFF04: writeHardwareDivider(b); return;
    case 0xFF05: writeHardwareTIMA(b, value); return;
    case 0xFF06: writeHardwareTMA(b, value); return;
    case 0xFF07: writeHardwareTimerControl(b, value); return;
    case 0xFF46: startHardwareDMA(b, value); return;
    default: writeByte(value, address, m, b->debug); return;
    }
}

inline void noteWrite(HardwareBus* b, uint16_t address, uint8_t value) {
    DebugState* d = b->debug;
    if (d && d->perInstruction) {
        checkMemoryBreakpoints(address, value, d, b->mmu);
        if (d->recordingEnabled) recordBusWrite(address, b->mmu, d);
    }
}

}  // namespace

uint8_t hardwareReadOther(HardwareBus* b, uint16_t address) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    if (hw->dmaActive) [[unlikely]] {
        if (address >= 0xFE00 && address < 0xFF00) return 0xFF;
        if (sharesDMABus(hw, address)) return hw->dmaByte;
    }
    if (address < 0x8000) return readROMBank(address, m);
    if (address >= 0xC000 && address < 0xE000) return m->workingRAM[address - 0xC000];
    if (address >= 0xFF80 && address < 0xFFFF) return m->zeroPageRAM[address - 0xFF80];
    if (address >= 0xFF00 && address < 0xFF80) return readIO(b, address);
    if (address < 0xA000) return isVRAMClosed(hw, m) ? 0xFF : m->lcd.videoRAM[address - 0x8000];
    if (address >= 0xFE00 && address < 0xFEA0 && isOAMClosed(hw, m)) return 0xFF;
    return readOtherByte(address, m, nullptr);
}

void hardwareWriteOther(HardwareBus* b, uint16_t address, uint8_t value) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    if (address >= 0xC000 && address < 0xE000 && !hw->dmaActive && !b->watched) {
        m->workingRAM[address - 0xC000] = value;
        return;
    }
    if (address >= 0xFF80 && address < 0xFFFF && !b->watched) {
        m->zeroPageRAM[address - 0xFF80] = value;
        return;
    }
    if (hw->dmaActive) [[unlikely]] {
        if (address >= 0xFE00 && address < 0xFF00) return;
        if (sharesDMABus(hw, address)) return;
    }
    if (address >= 0xFF00 && address < 0xFF80) {
        noteWrite(b, address, value);
        DebugState* d = b->debug;
        // The ordinary bus checked it already where it takes the write.
        if (d && d->perInstruction) d->perInstruction = false;
        writeIO(b, address, value);
        if (d) d->perInstruction = b->watched;
        return;
    }
    if (address >= 0x8000 && address < 0xA000 && isVRAMClosedToWrites(m)) return;
    if (address >= 0xFE00 && address < 0xFEA0 && isOAMClosedToWrites(hw, m)) return;
    writeByte(value, address, m, b->debug);
}

void catchSoundUp(HardwareBus* b) {
    HardwareTiming* hw = b->hw;
    if (hw->soundBehind <= 0) return;
    stepSoundInSteps(b->mmu, b->debug, b->volume, hw->soundBehind, 4);
    hw->soundBehind = 0;
}
