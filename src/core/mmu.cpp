// The memory bus: decodes the 16-bit address space into the MMU's stores and
// the I/O registers of the joypad, timer, interrupts and OAM DMA, and hands the
// cartridge, LCD and sound ranges to their devices.
#include "core/mmu.h"

#include "core/debug_state.h"
#include "core/dma.h"
#include "core/mbc.h"
#include "core/serial.h"
#include "core/step.h"
#include "core/timer.h"

namespace {

// What the processor reads where a register has no flip-flop behind a bit, or no
// register at all: the data lines float high. Games test this to tell machines
// apart, so the stored values keep what was written and only the
// processor-visible read shows the 1s.
constexpr uint8_t InterruptFlagUnusedBits = 0xE0;
constexpr uint8_t TimerControlUnusedBits = 0xF8;
constexpr uint8_t LCDStatusUnusedBit = 0x80;
constexpr uint8_t UnmappedRegister = 0xFF;

constexpr uint8_t JoyPadUnusedBits = 0xC0;

// Bits 4 and 5 as written: a select line is low while its group is selected.
uint8_t selectLines(ButtonGroup group) {
    switch (group) {
    case ActionButtons: return 0x10;
    case DirectionButtons: return 0x20;
    case BothButtonGroups: return 0x00;
    default: return 0x30;
    }
}

// Each input line reads 0 while a button on it is held in any selected group.
uint8_t readJoyPad(const JoyPad* pad) {
    uint8_t pressed = (uint8_t)(heldButtons(pad) & selectedButtons(pad));
    uint8_t lines = (uint8_t)((pressed | pressed >> 4) & 0x0F);
    return (uint8_t)(JoyPadUnusedBits | selectLines(pad->selectedButtonGroup) | (0x0F & ~lines));
}

bool isLCDRegister(uint16_t address) {
    return address >= 0xFF40 && address <= 0xFF4B && address != 0xFF46;
}

bool isSoundRegister(uint16_t address) {
    return address >= 0xFF10 && address <= 0xFF3F;
}

uint8_t readIORegister(uint16_t address, const MMU* mmu, LaggingDevices* lagging) {
    bringDevicesUpToDate(lagging, address, false);
    return peekIORegister(address, mmu);
}

}  // namespace

uint8_t peekIORegister(uint16_t address, const MMU* mmu) {
    if (isSoundRegister(address)) {
        return readSoundRegister(mmu, address);
    }
    if (isLCDRegister(address)) {
        uint8_t value = readLCDRegister(&mmu->lcd, address);
        return address == 0xFF41 ? (uint8_t)(value | LCDStatusUnusedBit) : value;
    }
    switch (address) {
    case 0xFF00: return readJoyPad(&mmu->joyPad);
    case 0xFF01: return mmu->serialData;
    case 0xFF02: return readSerialControl(mmu);
    case 0xFF04: return mmu->divider;
    case 0xFF05: return mmu->timer;
    case 0xFF06: return mmu->timerModulo;
    case 0xFF07: return (uint8_t)(readTimerControl(mmu) | TimerControlUnusedBits);
    case 0xFF0F: return (uint8_t)(mmu->requestedInterrupts | InterruptFlagUnusedBits);
    case 0xFF46: return (uint8_t)(mmu->currentDMAAddress >> 8);
    case 0xFF50: return 0x01;  // the boot ROM is always switched off
    default: return UnmappedRegister;
    }
}

namespace {

void writeIORegister(uint8_t value, uint16_t address, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    bringDevicesUpToDate(lagging, address, true);
    if (isSoundRegister(address)) {
        writeSoundRegister(mmu, debug, address, value);
        return;
    }
    if (isLCDRegister(address)) {
        writeLCDRegister(&mmu->lcd, address, value);
        return;
    }
    switch (address) {
    case 0xFF00:
        switch (value & 0x30) {
        case 0x10: mmu->joyPad.selectedButtonGroup = ActionButtons; break;
        case 0x20: mmu->joyPad.selectedButtonGroup = DirectionButtons; break;
        case 0x30: mmu->joyPad.selectedButtonGroup = NoButtons; break;
        default: mmu->joyPad.selectedButtonGroup = BothButtonGroups; break;
        }
        break;
    case 0xFF01: writeSerialData(value, mmu); break;
    case 0xFF02: writeSerialControl(value, mmu, debug); break;
    case 0xFF04: resetDivider(mmu); break;
    case 0xFF05: mmu->timer = value; break;
    case 0xFF06: mmu->timerModulo = value; break;
    case 0xFF07: writeTimerControl(value, mmu); break;
    case 0xFF0F: mmu->requestedInterrupts = value; break;
    case 0xFF46: startDMA(value, mmu); break;
    default: break;
    }
}

}  // namespace

uint8_t readOtherByte(uint16_t address, const MMU* mmu, LaggingDevices* lagging) {
    if (address < 0x8000) {
        return readROMBank(address, mmu);
    }
    if (address < 0xA000) {
        return mmu->lcd.videoRAM[address - 0x8000];
    }
    if (address < 0xC000) {
        return readCartRAM(address, mmu);
    }
    if (address < 0xE000) {
        return mmu->workingRAM[address - 0xC000];
    }
    if (address < 0xFE00) {
        return mmu->workingRAM[address - 0xE000];
    }
    if (address < 0xFEA0) {
        if (mmu->isDMAOccurring) bringDMAUpToDate(lagging);
        return mmu->lcd.oam[address - 0xFE00];
    }
    if (address < 0xFF00) {
        return 0x00;
    }
    if (address < 0xFF80) {
        return readIORegister(address, mmu, lagging);
    }
    if (address < 0xFFFF) {
        return mmu->zeroPageRAM[address - 0xFF80];
    }
    return mmu->enabledInterrupts;
}

void writeBus(uint8_t value, uint16_t address, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    // The transfer still to come reads memory this write may change.
    if (mmu->isDMAOccurring) [[unlikely]] bringDMAUpToDate(lagging);
    // Before the store, so the check and the recording can still read the old byte.
    if (debug && debug->perInstruction) {
        checkMemoryBreakpoints(address, value, debug, mmu);
        if (debug->recordingEnabled) recordBusWrite(address, mmu, debug);
    }
    switch (address >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
    case 0x4: case 0x5: case 0x6: case 0x7:
        writeBankRegister(value, address, mmu);
        break;
    case 0x8: case 0x9:
        beforeVideoWrite(lagging);
        mmu->lcd.videoRAM[address - 0x8000] = value;
        if (debug && debug->debuggerShown) {
            debug->tileTextures[(address - 0x8000) / 16].tileDirty = true;
        }
        break;
    case 0xA: case 0xB: writeCartRAM(value, address, mmu); break;
    case 0xC: case 0xD: mmu->workingRAM[address - 0xC000] = value; break;
    case 0xE: mmu->workingRAM[address - 0xE000] = value; break;
    default:
        if (address >= 0xFF80) {
            if (address != 0xFFFF) {
                mmu->zeroPageRAM[address - 0xFF80] = value;
            } else {
                // Requests the devices hold back while IE ignores them must be in IF first.
                bringDevicesUpToDate(lagging, address, true);
                mmu->enabledInterrupts = value;
            }
        } else if (address >= 0xFF00) {
            writeIORegister(value, address, mmu, debug, lagging);
        } else if (address >= 0xFEA0) {
            // Unusable range: writes are lost.
        } else if (address >= 0xFE00) {
            beforeVideoWrite(lagging);
            mmu->lcd.oam[address - 0xFE00] = value;
        } else {
            mmu->workingRAM[address - 0xE000] = value;
        }
        break;
    }
}

void writeBusWord(uint16_t value, uint16_t address, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    writeBus((uint8_t)(value & 0xFF), address, mmu, debug, lagging);
    writeBus((uint8_t)(value >> 8), (uint16_t)(address + 1), mmu, debug, lagging);
}

void pushBusWord(uint16_t value, uint16_t* sp, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    *sp = (uint16_t)(*sp - 2);
    writeBusWord(value, *sp, mmu, debug, lagging);
}

uint8_t heldButtons(const JoyPad* pad) {
    // Levels are 0 while held.
    return (uint8_t)((~pad->right & 1) | (~pad->left & 1) << 1 | (~pad->up & 1) << 2 | (~pad->down & 1) << 3 |
                     (~pad->a & 1) << 4 | (~pad->b & 1) << 5 | (~pad->select & 1) << 6 | (~pad->start & 1) << 7);
}

uint8_t selectedButtons(const JoyPad* pad) {
    switch (pad->selectedButtonGroup) {
    case ActionButtons: return 0xF0;
    case DirectionButtons: return 0x0F;
    case BothButtonGroups: return 0xFF;
    default: return 0x00;
    }
}
