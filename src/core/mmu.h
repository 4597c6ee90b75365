// The memory bus and the MMU record: the whole machine's memory and device state.
#pragma once
#include <cstdint>

#include "core/hardware_timing.h"
#include "core/lcd.h"
#include "core/rtc.h"
#include "core/sound.h"
#include "foundation/files.h"

struct DebugState;
struct LaggingDevices;

// The P1 select lines: bits 4 and 5 written as 0x10, 0x20, 0x30 and 0x00.
enum ButtonGroup : int32_t {
    ActionButtons = 0,
    DirectionButtons = 1,
    NoButtons = 2,
    BothButtonGroups = 3,
};

// Line levels: 0 while the button is held, 1 while it is released.
struct JoyPad {
    int32_t start, select, b, a, down, up, left, right;
    ButtonGroup selectedButtonGroup;
};

enum MBCType : int32_t {
    MBC0 = 0,
    MBC1 = 1,
    MBC3 = 2,
    MBC5 = 3,
    MBC2 = 4,
};

enum BankingMode : int32_t {
    ROMBankingMode = 0,
    RAMBankingMode = 1,
};

// The battery file mapped into memory (see the front end's battery files).
struct CartRAMFile {
    uint8_t* view;
    int64_t size;
    MappedFile* file;
};

struct MMU {
    SoundFramesBuffer soundFramesBuffer;
    uint8_t workingRAM[8192];
    uint8_t zeroPageRAM[127];
    LCD lcd;
    JoyPad joyPad;
    uint8_t* romData;
    int64_t romSize;
    uint16_t currentROMBank;
    uint8_t* romName;
    int64_t romNameLen;
    uint32_t romBankMask;
    MBCType mbcType;
    uint8_t* cartRAM;
    int64_t cartRAMSize;
    uint32_t ramBankMask;
    CartRAMFile cartRAMFile;
    uint8_t* rtcFileData;
    uint8_t currentRAMBank;
    bool isCartRAMEnabled;
    bool hasRAM;
    bool hasBattery;
    uint8_t requestedInterrupts;
    uint8_t enabledInterrupts;
    BankingMode bankingMode;
    bool hasRTC;
    RTC rtc;
    bool isDMAOccurring;
    uint16_t currentDMAAddress;
    int32_t cyclesSinceLastDMACopy;
    int32_t cyclesSinceDividerIncrement;
    uint8_t divider;
    int32_t cyclesSinceTimerIncrement;
    int32_t timerIncrementRate;
    uint8_t timer;
    uint8_t timerModulo;
    bool isTimerEnabled;
    uint8_t NR10, NR11, NR12, NR13, NR14;
    uint8_t NR21, NR22, NR23, NR24;
    uint8_t NR30, NR31, NR32, NR33, NR34;
    uint8_t NR41, NR42, NR43, NR44;
    uint8_t NR50, NR51, NR52;
    bool isSoundEnabled;
    SquareWave1Channel squareWave1Channel;
    SquareWave2Channel squareWave2Channel;
    WaveChannel waveChannel;
    NoiseChannel noiseChannel;
    int32_t ticksSinceLastLengthCounter;
    int32_t ticksSinceLastEnvelop;
    int32_t ticksSinceLastSweep;
    int32_t cyclesSinceLastSoundSample;
    int32_t cyclesSinceLastFrameSequencer;
    int32_t masterLeftVolume;
    int32_t masterRightVolume;
    // The serial port (no partner is ever plugged in).
    uint8_t serialData;        // SB
    uint8_t serialControl;     // SC as written, bits 0 and 7
    int32_t serialCyclesLeft;  // of an internal-clock transfer under way; 0 for none
    // The hardware timing model's own device state, kept while hardwareTimingOn.
    // Copies of the record (rewind, the change log, the history) carry it along;
    // a save state stores it in a field of its own, not with the fields above.
    bool hardwareTimingOn;
    HardwareTiming hardwareTiming;
};

// The buttons as bits: the direction group in 0..3 (right, left, up, down),
// the action group in 4..7 (a, b, select, start), each bit at its P1 line.
uint8_t heldButtons(const JoyPad* pad);
uint8_t selectedButtons(const JoyPad* pad);

// The part of the bus the processor reaches less often: cartridge RAM, echo,
// OAM, the unusable range, I/O and IE. Use readByte (or readBus). `lagging`
// is the run under way, whose devices an I/O access brings up to date, or null.
uint8_t readOtherByte(uint16_t address, const MMU* mmu, LaggingDevices* lagging);

// An I/O register (0xFF00..0xFF7F) as the processor would read it, without
// bringing the devices up to date first: the debugger's view between frames.
uint8_t peekIORegister(uint16_t address, const MMU* mmu);

// 0x0000..0x7FFF through the bank controller. Bank 0 shows the first 16 KB
// again. Bank numbers past the image's last 16 KB bank wrap around it, as the
// address lines a cartridge does not wire up make it mirror; bytes past the end
// of a short image read 0xFF.
inline uint8_t readROMBank(uint16_t address, const MMU* mmu) {
    int64_t position = address;
    if (address >= 0x4000 && mmu->mbcType != MBC0) {
        int64_t bank = mmu->currentROMBank;
        int64_t bankCount = (mmu->romSize + 0x3FFF) / 0x4000;
        if (bank >= bankCount && bankCount > 0) bank %= bankCount;
        position += (bank - 1) * 0x4000;
    }
    if (position >= mmu->romSize || !mmu->romData) return 0xFF;
    return mmu->romData[position];
}

// The processor's reads inside a run: an I/O access first brings the devices
// running behind it up to date. Inline for the processor's hot path: ROM,
// video RAM, working RAM and high RAM.
inline uint8_t readBus(uint16_t address, const MMU* mmu, LaggingDevices* lagging) {
    // Tests in place of a jump table: each one stays predictable where a
    // program keeps to one kind of memory.
    if (address < 0x8000) return readROMBank(address, mmu);
    if (address >= 0xC000 && address < 0xE000) return mmu->workingRAM[address - 0xC000];
    if (address < 0xA000) return mmu->lcd.videoRAM[address - 0x8000];
    if (address >= 0xFF80 && address < 0xFFFF) return mmu->zeroPageRAM[address - 0xFF80];
    return readOtherByte(address, mmu, lagging);
}

// No side effect anywhere: the debugger may read any address at any time.
inline uint8_t readByte(uint16_t address, const MMU* mmu) { return readBus(address, mmu, nullptr); }

// The processor's writes inside a run (see readBus); writeByte outside one.
void writeBus(uint8_t value, uint16_t address, MMU* mmu, DebugState* debug, LaggingDevices* lagging);
inline void writeByte(uint8_t value, uint16_t address, MMU* mmu, DebugState* debug) {
    writeBus(value, address, mmu, debug, nullptr);
}
inline uint16_t readBusWord(uint16_t address, const MMU* mmu, LaggingDevices* lagging) {
    uint8_t low = readBus(address, mmu, lagging);
    uint8_t high = readBus((uint16_t)(address + 1), mmu, lagging);
    return (uint16_t)(high << 8 | low);
}
inline uint16_t readWord(uint16_t address, const MMU* mmu) { return readBusWord(address, mmu, nullptr); }
void writeBusWord(uint16_t value, uint16_t address, MMU* mmu, DebugState* debug, LaggingDevices* lagging);
inline void writeWord(uint16_t value, uint16_t address, MMU* mmu, DebugState* debug) {
    writeBusWord(value, address, mmu, debug, nullptr);
}
void pushBusWord(uint16_t value, uint16_t* sp, MMU* mmu, DebugState* debug, LaggingDevices* lagging);
inline void pushWord(uint16_t value, uint16_t* sp, MMU* mmu, DebugState* debug) {
    pushBusWord(value, sp, mmu, debug, nullptr);
}
inline uint16_t popBusWord(uint16_t* sp, const MMU* mmu, LaggingDevices* lagging) {
    uint16_t value = readBusWord(*sp, mmu, lagging);
    *sp = (uint16_t)(*sp + 2);
    return value;
}
inline uint16_t popWord(uint16_t* sp, const MMU* mmu) { return popBusWord(sp, mmu, nullptr); }
