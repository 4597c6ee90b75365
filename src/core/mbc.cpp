// Bank controllers: MBC0, MBC1, MBC2 (with its built-in 4-bit RAM), MBC3 (with
// its clock registers) and MBC5.
// Every store is bounded here: a ROM read past the image gives 0xFF, and a RAM
// access past the cartridge RAM block is dropped (reads give 0xFF), whatever the
// bank registers or a loaded state hold.
#include "core/mbc.h"

#include "core/mmu.h"

namespace {

constexpr int64_t MinCartRAMBlock = 8192;
constexpr uint8_t OpenBus = 0xFF;
constexpr uint8_t FirstClockRegister = 8;
constexpr uint8_t LastClockRegister = 12;
// MBC2's RAM: 512 cells of 4 bits, reached through the low 9 address bits, so
// A000-A1FF repeats across A000-BFFF. A cell keeps its value in the low nibble
// of its byte; the upper nibble reads as 1s.
constexpr uint16_t MBC2CellMask = 0x1FF;
constexpr uint8_t MBC2UpperNibble = 0xF0;

int64_t cartRAMBlockSize(const MMU* mmu) {
    return mmu->cartRAMSize > MinCartRAMBlock ? mmu->cartRAMSize : MinCartRAMBlock;
}

// Position in the cartridge RAM block for an access at 0xA000..0xBFFF, or -1
// when it lies outside the block (or there is no block).
int64_t cartRAMPosition(uint16_t address, const MMU* mmu) {
    if (!mmu->cartRAM) {
        return -1;
    }
    int64_t offset = address - 0xA000;
    if (mmu->mbcType == MBC2) {
        return address & MBC2CellMask;
    }
    if (mmu->mbcType != MBC0) {
        offset += (int64_t)mmu->currentRAMBank * 0x2000;
    }
    return offset < cartRAMBlockSize(mmu) ? offset : -1;
}

// Writes to battery-backed RAM reach the mapped file at once. Positions beyond the
// announced RAM size stay in cartRAM only: in the file they would land on the
// clock tail or past its end.
void storeCartRAMByte(uint8_t value, int64_t position, MMU* mmu) {
    if (mmu->mbcType == MBC2) {
        value |= MBC2UpperNibble;
    }
    mmu->cartRAM[position] = value;
    if (mmu->hasBattery && mmu->cartRAMFile.view && position < mmu->cartRAMSize &&
        position < mmu->cartRAMFile.size) {
        mmu->cartRAMFile.view[position] = value;
    }
}

void storeClockSlot(MMU* mmu, int slot, uint32_t value) {
    if (mmu->rtcFileData) {
        writeRTCTailSlot(mmu->rtcFileData, slot, value);
    }
}

void latchClock(MMU* mmu) {
    RTC* rtc = &mmu->rtc;
    rtc->latchedSeconds = rtc->seconds;
    rtc->latchedMinutes = rtc->minutes;
    rtc->latchedHours = rtc->hours;
    rtc->latchedDays = rtc->days;
    rtc->latchedMisc = (uint8_t)(rtc->daysHigh | (rtc->isStopped ? 0x40 : 0) | (rtc->didOverflow ? 0x80 : 0));
    storeClockSlot(mmu, 5, rtc->latchedSeconds);
    storeClockSlot(mmu, 6, rtc->latchedMinutes);
    storeClockSlot(mmu, 7, rtc->latchedHours);
    storeClockSlot(mmu, 8, rtc->latchedDays);
    storeClockSlot(mmu, 9, rtc->latchedMisc);
}

void writeClockRegister(uint8_t value, MMU* mmu) {
    RTC* rtc = &mmu->rtc;
    // Values are not limited to the register's range: 75 seconds stays 75.
    switch (mmu->currentRAMBank) {
    case 8: rtc->seconds = value; storeClockSlot(mmu, 0, value); break;
    case 9: rtc->minutes = value; storeClockSlot(mmu, 1, value); break;
    case 10: rtc->hours = value; storeClockSlot(mmu, 2, value); break;
    case 11: rtc->days = value; storeClockSlot(mmu, 3, value); break;
    case 12:
        rtc->daysHigh = value & 1;
        rtc->isStopped = (value & 0x40) != 0;
        rtc->didOverflow = (value & 0x80) != 0;
        storeClockSlot(mmu, 4, rtc->daysHigh);
        break;
    default: break;
    }
}

uint8_t readClockRegister(const MMU* mmu) {
    const RTC* rtc = &mmu->rtc;
    switch (mmu->currentRAMBank) {
    case 8: return rtc->latchedSeconds;
    case 9: return rtc->latchedMinutes;
    case 10: return rtc->latchedHours;
    case 11: return rtc->latchedDays;
    case 12: return rtc->latchedMisc;
    default: return OpenBus;
    }
}

// Types 0x1C to 0x1E: MBC5 with a rumble motor, which is not emulated.
bool hasRumbleMotor(const MMU* mmu) {
    constexpr int64_t HeaderCartridgeType = 0x147;
    if (!mmu->romData || mmu->romSize <= HeaderCartridgeType) return false;
    uint8_t type = mmu->romData[HeaderCartridgeType];
    return type >= 0x1C && type <= 0x1E;
}

bool isClockBank(uint8_t bank) {
    return bank >= FirstClockRegister && bank <= LastClockRegister;
}

void writeROMBankNumber(uint8_t value, uint16_t address, MMU* mmu) {
    uint32_t n;
    switch (mmu->mbcType) {
    case MBC1:
        n = (mmu->currentROMBank & 0x60u) | (value & 0x1Fu);
        // The low five bits never select bank 0: 0x00, 0x20, 0x40, 0x60 step up one.
        if ((n & 0x1F) == 0) {
            n += 1;
        }
        setROMBank(n, mmu);
        break;
    case MBC3:
        n = value & 0x7Fu;
        setROMBank(n == 0 ? 1 : n, mmu);
        break;
    case MBC5:
        if (address < 0x3000) {
            n = (mmu->currentROMBank & 0x100u) | value;
        } else {
            n = (mmu->currentROMBank & 0xFFu) | ((value & 1u) << 8);
        }
        setROMBank(n, mmu);
        break;
    default: break;
    }
}

void writeUpperBankNumber(uint8_t value, MMU* mmu) {
    switch (mmu->mbcType) {
    case MBC1:
        if (!mmu->hasRAM || mmu->bankingMode == ROMBankingMode) {
            // Bits 0-1 of the value are ROM bank bits 5-6 (cartridges over 512 KiB).
            setROMBank((mmu->currentROMBank & 0x1Fu) | ((value & 3u) << 5), mmu);
        } else {
            setRAMBank(value & 3u, mmu);
        }
        break;
    case MBC5:
        // Up to 16 banks; on a rumble cartridge bit 3 drives the motor instead.
        setRAMBank(value & (hasRumbleMotor(mmu) ? 0x07u : 0x0Fu), mmu);
        break;
    case MBC3:
        if (mmu->hasRTC && value >= FirstClockRegister) {
            mmu->currentRAMBank = value & 0x0F;
        } else {
            setRAMBank(value & 3u, mmu);
        }
        break;
    default: break;
    }
}

void writeModeOrLatch(uint8_t value, MMU* mmu) {
    if (mmu->mbcType == MBC1 && mmu->hasRAM) {
        mmu->bankingMode = (BankingMode)(value & 1);
    } else if (mmu->mbcType == MBC3 && mmu->hasRTC) {
        // Writing 0 then 1 latches; a second 1 without a 0 between does not.
        if (value == 1 && mmu->rtc.latchState == 0) {
            mmu->rtc.latchState = 1;
            latchClock(mmu);
        } else {
            mmu->rtc.latchState = value;
        }
    }
}

// MBC2 has one register range, 0000-3FFF; address bit 8 tells its two registers
// apart. Only the value's low nibble counts in either.
void writeMBC2Register(uint8_t value, uint16_t address, MMU* mmu) {
    if (address >= 0x4000) {
        return;
    }
    if (address & 0x100) {
        uint32_t bank = value & 0x0Fu;
        setROMBank(bank == 0 ? 1 : bank, mmu);
    } else {
        mmu->isCartRAMEnabled = (value & 0x0F) == 0x0A;
    }
}

}  // namespace

void writeBankRegister(uint8_t value, uint16_t address, MMU* mmu) {
    if (mmu->mbcType == MBC2) {
        writeMBC2Register(value, address, mmu);
    } else if (address < 0x2000) {
        // Only the exact value 0x0A enables; 0x1A and everything else disable.
        // The same enable guards the clock registers of a cartridge without RAM.
        if (mmu->hasRAM || mmu->hasRTC) {
            mmu->isCartRAMEnabled = value == 0x0A;
        }
    } else if (address < 0x4000) {
        writeROMBankNumber(value, address, mmu);
    } else if (address < 0x6000) {
        writeUpperBankNumber(value, mmu);
    } else if (address < 0x8000) {
        writeModeOrLatch(value, mmu);
    }
}

uint8_t readCartRAM(uint16_t address, const MMU* mmu) {
    if (!mmu->isCartRAMEnabled) {
        return OpenBus;
    }
    if (mmu->mbcType == MBC3 && mmu->currentRAMBank > 3) {
        return mmu->hasRTC && isClockBank(mmu->currentRAMBank) ? readClockRegister(mmu) : OpenBus;
    }
    if (!mmu->hasRAM) {
        return OpenBus;
    }
    int64_t position = cartRAMPosition(address, mmu);
    if (position < 0) {
        return OpenBus;
    }
    // A battery file or a state from elsewhere may hold any upper nibble.
    return mmu->mbcType == MBC2 ? (uint8_t)(mmu->cartRAM[position] | MBC2UpperNibble) : mmu->cartRAM[position];
}

void writeCartRAM(uint8_t value, uint16_t address, MMU* mmu) {
    if (!mmu->isCartRAMEnabled) {
        return;
    }
    if (mmu->mbcType == MBC3 && mmu->currentRAMBank > 3) {
        if (mmu->hasRTC && isClockBank(mmu->currentRAMBank)) {
            writeClockRegister(value, mmu);
        }
        return;
    }
    if (!mmu->hasRAM) {
        return;
    }
    int64_t position = cartRAMPosition(address, mmu);
    if (position >= 0) {
        storeCartRAMByte(value, position, mmu);
    }
}

void setROMBank(uint32_t bank, MMU* mmu) {
    mmu->currentROMBank = (uint16_t)(bank & mmu->romBankMask);
}

void setRAMBank(uint32_t bank, MMU* mmu) {
    mmu->currentRAMBank = (uint8_t)(bank & mmu->ramBankMask);
}

uint32_t bankMaskForSize(int64_t size) {
    int64_t mask = size / 8192 - 1;
    if (mask < 0) {
        return 0;
    }
    return mask > 0xFFFFFFFF ? 0xFFFFFFFFu : (uint32_t)mask;
}

int64_t cartRAMWritePosition(uint16_t address, const MMU* mmu) {
    if (!mmu->isCartRAMEnabled || !mmu->hasRAM || (mmu->mbcType == MBC3 && mmu->currentRAMBank > 3)) return -1;
    return cartRAMPosition(address, mmu);
}

bool pokeCartRAM(uint8_t value, uint16_t address, MMU* mmu) {
    bool clockMapped = mmu->mbcType == MBC3 && mmu->currentRAMBank > 3;
    int64_t position = cartRAMPosition(address, mmu);
    if (!mmu->hasRAM || clockMapped || position < 0) return false;
    storeCartRAMByte(value, position, mmu);
    return true;
}
