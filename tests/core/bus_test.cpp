// The memory bus: read and write maps, the I/O registers and the unused ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mmu.h"
#include "core/serial.h"
#include "core_test_support.h"

namespace {

class BusTest : public ::testing::Test {
protected:
    GeneralStackScope scope;
    MMU* mmu = pushZeroed<MMU>();
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000);

    void SetUp() override {
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i ^ (i >> 8));
        mmu->romData = rom.data();
        mmu->romSize = (int64_t)rom.size();
        mmu->mbcType = MBC0;
        mmu->currentROMBank = 1;
        mmu->divider = 0xCF;
        mmu->timerIncrementRate = 1024;
        JoyPad& pad = mmu->joyPad;
        pad.start = pad.select = pad.b = pad.a = pad.down = pad.up = pad.left = pad.right = 1;
        pad.selectedButtonGroup = NoButtons;
    }

    void write(uint16_t address, uint8_t value) { writeByte(value, address, mmu, nullptr); }
    uint8_t read(uint16_t address) { return readByte(address, mmu); }
};

// P1 reads 0xC0, the select bits as written, and a line low while a button on
// it is held in any selected group.
TEST_F(BusTest, JoyPadGroups) {
    EXPECT_EQ(read(0xFF00), 0xFF);
    struct Case {
        uint8_t written;
        bool downHeld, aHeld;
        uint8_t read;
        ButtonGroup group;
    };
    const Case cases[] = {
        {0x20, true, true, 0xE7, DirectionButtons},    // down: bit 3 low
        {0x20, false, true, 0xEF, DirectionButtons},
        {0x10, true, true, 0xDE, ActionButtons},       // a: bit 0 low
        {0x30, true, true, 0xFF, NoButtons},           // neither line selected
        {0x00, false, false, 0xCF, BothButtonGroups},  // both lines low
        {0x00, true, true, 0xC6, BothButtonGroups},    // down and a on lines 3 and 0
        {0x00, false, true, 0xCE, BothButtonGroups},
        {0xC0, true, false, 0xC7, BothButtonGroups},   // only bits 4 and 5 choose
        {0xEF, true, false, 0xE7, DirectionButtons},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        mmu->joyPad.down = c.downHeld ? 0 : 1;
        mmu->joyPad.a = c.aHeld ? 0 : 1;
        write(0xFF00, c.written);
        EXPECT_EQ(mmu->joyPad.selectedButtonGroup, c.group);
        EXPECT_EQ(read(0xFF00), c.read);
    }
    // Two buttons on one line: either held pulls it low while both groups are selected.
    mmu->joyPad.down = 1;
    mmu->joyPad.a = 1;
    mmu->joyPad.start = 0;
    write(0xFF00, 0x00);
    EXPECT_EQ(read(0xFF00), 0xC7);
    write(0xFF00, 0x20);
    EXPECT_EQ(read(0xFF00), 0xEF);
}

TEST_F(BusTest, DividerResetsOnAnyWrite) {
    mmu->divider = 0x55;
    mmu->cyclesSinceDividerIncrement = 200;
    write(0xFF04, 0x77);
    EXPECT_EQ(read(0xFF04), 0x00);
    EXPECT_EQ(mmu->cyclesSinceDividerIncrement, 0);
}

TEST_F(BusTest, TimerControl) {
    write(0xFF06, 0x42);
    write(0xFF05, 0x10);
    mmu->cyclesSinceTimerIncrement = 9;
    write(0xFF07, 0x05);
    EXPECT_TRUE(mmu->isTimerEnabled);
    EXPECT_EQ(read(0xFF05), 0x42);  // loaded from TMA at once
    EXPECT_EQ(mmu->cyclesSinceTimerIncrement, 0);
    EXPECT_EQ(mmu->timerIncrementRate, 16);

    // Rewriting while it runs changes nothing.
    write(0xFF05, 0x50);
    mmu->cyclesSinceTimerIncrement = 7;
    write(0xFF07, 0x05);
    EXPECT_EQ(read(0xFF05), 0x50);
    EXPECT_EQ(mmu->cyclesSinceTimerIncrement, 7);

    const int32_t rates[4] = {1024, 16, 64, 256};
    for (int value = 0; value < 256; value += 3) {
        SCOPED_TRACE(value);
        write(0xFF07, (uint8_t)value);
        EXPECT_EQ(mmu->timerIncrementRate, rates[value & 3]);
        EXPECT_EQ(read(0xFF07), (value & 0x07) | 0xF8);
    }
}

// IF stores all eight bits (the interrupt logic sees them) but the top three
// read back as 1; IE reads back exactly.
TEST_F(BusTest, InterruptRegistersKeepAllEightBits) {
    for (uint8_t value : {0x00, 0x1F, 0xE0, 0xFF, 0xA5}) {
        write(0xFF0F, value);
        write(0xFFFF, (uint8_t)~value);
        EXPECT_EQ(mmu->requestedInterrupts, value);
        EXPECT_EQ(read(0xFF0F), value | 0xE0);
        EXPECT_EQ(read(0xFFFF), (uint8_t)~value);
    }
}

// Bits without storage, and addresses without a register, read 1 to the
// processor while the stored values keep what was written.
TEST_F(BusTest, UnusedBitsReadBackAsOne) {
    struct Case {
        uint16_t address;
        uint8_t afterZero, afterFF;
    };
    const Case cases[] = {
        {0xFF01, 0x00, 0xFF}, {0xFF02, 0x7E, 0xFF}, {0xFF03, 0xFF, 0xFF}, {0xFF07, 0xF8, 0xFF},
        {0xFF08, 0xFF, 0xFF}, {0xFF0E, 0xFF, 0xFF}, {0xFF0F, 0xE0, 0xFF}, {0xFF15, 0xFF, 0xFF},
        {0xFF1F, 0xFF, 0xFF}, {0xFF27, 0xFF, 0xFF}, {0xFF2F, 0xFF, 0xFF}, {0xFF4C, 0xFF, 0xFF},
        {0xFF4F, 0xFF, 0xFF}, {0xFF50, 0x01, 0x01}, {0xFF51, 0xFF, 0xFF}, {0xFF7F, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        write(c.address, 0x00);
        EXPECT_EQ(read(c.address), c.afterZero);
        write(c.address, 0xFF);
        EXPECT_EQ(read(c.address), c.afterFF);
    }
    write(0xFF0F, 0x00);
    EXPECT_EQ(mmu->requestedInterrupts, 0x00);
    write(0xFF07, 0x00);
    EXPECT_FALSE(mmu->isTimerEnabled);

    // STAT: bit 7 reads 1 whatever was written; the stored register keeps it clear.
    for (uint8_t value : {0x00, 0xFF}) {
        write(0xFF41, value);
        EXPECT_EQ(read(0xFF41) & 0x80, 0x80);
        EXPECT_EQ(mmu->lcd.stat & 0x80, value & 0x80);
    }
}

TEST_F(BusTest, DMARegister) {
    mmu->cyclesSinceLastDMACopy = 3;
    write(0xFF46, 0xF1);
    EXPECT_FALSE(mmu->isDMAOccurring);
    EXPECT_EQ(mmu->currentDMAAddress, 0);

    write(0xFF46, 0xC1);
    EXPECT_TRUE(mmu->isDMAOccurring);
    EXPECT_EQ(mmu->currentDMAAddress, 0xC100);
    EXPECT_EQ(read(0xFF46), 0xC1);
    EXPECT_EQ(mmu->cyclesSinceLastDMACopy, 3);

    // A new request restarts a running transfer; 0xF0 is the last page accepted.
    write(0xFF46, 0xF0);
    EXPECT_EQ(mmu->currentDMAAddress, 0xF000);
    write(0xFF46, 0xFF);
    EXPECT_EQ(mmu->currentDMAAddress, 0xF000);
}

TEST_F(BusTest, MirrorsAndUnusedRanges) {
    write(0xE123, 0x5A);
    EXPECT_EQ(read(0xC123), 0x5A);
    write(0xC124, 0xA5);
    EXPECT_EQ(read(0xE124), 0xA5);
    write(0xFDFF, 0x3C);
    EXPECT_EQ(read(0xDDFF), 0x3C);

    write(0xFEA5, 0x77);
    EXPECT_EQ(read(0xFEA5), 0x00);
    write(0xFE9F, 0x66);
    EXPECT_EQ(mmu->lcd.oam[0x9F], 0x66);

    EXPECT_EQ(read(0xFF50), 0x01);
    write(0xFF50, 0x00);
    EXPECT_EQ(read(0xFF50), 0x01);

    for (uint16_t address : {0xFF03, 0xFF08, 0xFF0E, 0xFF4C, 0xFF4F, 0xFF51, 0xFF7F}) {
        SCOPED_TRACE(address);
        write(address, 0x81);
        EXPECT_EQ(read(address), 0xFF);
    }

    write(0x9000, 0x12);
    EXPECT_EQ(mmu->lcd.videoRAM[0x1000], 0x12);
    write(0xFF80, 0x21);
    write(0xFFFE, 0x22);
    EXPECT_EQ(mmu->zeroPageRAM[0], 0x21);
    EXPECT_EQ(mmu->zeroPageRAM[126], 0x22);

    // The ROM image never changes through the bus.
    write(0x0150, 0x00);
    EXPECT_EQ(rom[0x150], (uint8_t)(0x150 ^ 0x1));
    EXPECT_EQ(read(0x0150), rom[0x150]);
}

TEST_F(BusTest, LCDRegistersAreForwardedButDMAIsNot) {
    write(0xFF43, 0x12);
    write(0xFF42, 0x34);
    EXPECT_EQ(mmu->lcd.scx, 0x12);
    EXPECT_EQ(mmu->lcd.scy, 0x34);
    EXPECT_EQ(read(0xFF43), 0x12);
    EXPECT_EQ(read(0xFF42), 0x34);
}

TEST_F(BusTest, WordsWrapAndStackGrowsDown) {
    write(0xFFFF, 0xAB);
    EXPECT_EQ(readWord(0xFFFF, mmu), (uint16_t)(rom[0] << 8 | 0xAB));
    EXPECT_EQ(readWord(0xC000, mmu), 0x0000);

    writeWord(0xBEEF, 0xC010, mmu, nullptr);
    EXPECT_EQ(read(0xC010), 0xEF);
    EXPECT_EQ(read(0xC011), 0xBE);

    uint16_t sp = 0xFFFE;
    pushWord(0x1234, &sp, mmu, nullptr);
    EXPECT_EQ(sp, 0xFFFC);
    EXPECT_EQ(read(0xFFFC), 0x34);
    EXPECT_EQ(read(0xFFFD), 0x12);
    EXPECT_EQ(popWord(&sp, mmu), 0x1234);
    EXPECT_EQ(sp, 0xFFFE);

    sp = 0x0001;
    pushWord(0x5678, &sp, mmu, nullptr);
    EXPECT_EQ(sp, 0xFFFF);
    EXPECT_EQ(read(0xFFFF), 0x78);
    EXPECT_EQ(popWord(&sp, mmu), (uint16_t)(rom[0] << 8 | 0x78));
    EXPECT_EQ(sp, 0x0001);
}

struct SerialLog {
    std::vector<uint8_t> bytes;
};

void recordSerial(uint8_t byte, void* context) { ((SerialLog*)context)->bytes.push_back(byte); }

TEST_F(BusTest, SerialObserverSeesBytesSentWithInternalClock) {
    SerialLog log;
    DebugState* debug = pushZeroed<DebugState>();
    setSerialObserver(debug, recordSerial, &log);
    auto send = [&](uint16_t address, uint8_t value) { writeByte(value, address, mmu, debug); };
    send(0xFF01, 'O');
    send(0xFF02, 0x81);
    send(0xFF01, 'K');
    send(0xFF02, 0x80);  // external clock: nothing is sent
    send(0xFF02, 0x81);
    write(0xFF02, 0x81);  // a write without this machine's hooks: unseen
    setSerialObserver(debug, nullptr, nullptr);
    send(0xFF02, 0x81);
    EXPECT_EQ(log.bytes, (std::vector<uint8_t>{'O', 'K'}));
    // SB holds what was written until a transfer completes.
    EXPECT_EQ(read(0xFF01), 'K');
}

// SB and SC live in the machine's record: a transfer on the internal clock
// completes 4096 cycles after it starts, with 0xFF shifted in and the serial
// interrupt requested; one on the external clock never completes.
TEST_F(BusTest, SerialTransfersCompleteOnlyOnTheInternalClock) {
    write(0xFF01, 0x5A);
    write(0xFF02, 0x81);
    EXPECT_EQ(read(0xFF02), 0xFF);
    advanceSerial(mmu, SerialTransferCycles - 4);
    EXPECT_EQ(read(0xFF01), 0x5A);
    EXPECT_EQ(read(0xFF02), 0xFF);
    EXPECT_EQ(mmu->requestedInterrupts, 0x00);
    advanceSerial(mmu, 4);
    EXPECT_EQ(read(0xFF01), 0xFF);
    EXPECT_EQ(read(0xFF02), 0x7F);
    EXPECT_EQ(mmu->requestedInterrupts, InterruptSerial);

    mmu->requestedInterrupts = 0;
    write(0xFF01, 0x33);
    write(0xFF02, 0x80);
    EXPECT_EQ(cyclesToSerialEvent(mmu), NoDeviceEvent);
    advanceSerial(mmu, 1 << 20);
    EXPECT_EQ(read(0xFF01), 0x33);
    EXPECT_EQ(read(0xFF02), 0xFE);
    EXPECT_EQ(mmu->requestedInterrupts, 0x00);
}

TEST_F(BusTest, VideoWritesMarkTilesOnlyWhileTheDebuggerIsShown) {
    DebugState* debug = pushZeroed<DebugState>();
    writeByte(0x11, 0x8010, mmu, debug);
    EXPECT_FALSE(debug->tileTextures[1].tileDirty);

    debug->debuggerShown = true;
    writeByte(0x11, 0x801F, mmu, debug);
    writeByte(0x11, 0x9FFF, mmu, debug);
    for (int tile = 0; tile < TileCount; tile++) {
        EXPECT_EQ(debug->tileTextures[tile].tileDirty, tile == 1 || tile == 511) << tile;
    }
}

// Reading every address, I/O and clock registers included, leaves the machine untouched.
TEST_F(BusTest, ReadingHasNoSideEffect) {
    uint8_t cartRAM[8192];
    uint8_t tail[48] = {};
    mmu->mbcType = MBC3;
    mmu->hasRAM = mmu->hasRTC = mmu->isCartRAMEnabled = true;
    mmu->cartRAM = cartRAM;
    mmu->cartRAMSize = 8192;
    mmu->rtcFileData = tail;
    for (int i = 0; i < 8192; i++) cartRAM[i] = (uint8_t)i;
    mmu->isDMAOccurring = true;
    mmu->currentDMAAddress = 0xC180;
    write(0xFF00, 0x10);
    write(0xFF07, 0x06);

    std::vector<uint8_t> before((uint8_t*)mmu, (uint8_t*)mmu + sizeof(MMU));
    for (uint8_t bank : {0, 8, 12}) {
        mmu->currentRAMBank = bank;
        before[offsetof(MMU, currentRAMBank)] = bank;
        for (uint32_t address = 0; address <= 0xFFFF; address++) read((uint16_t)address);
        EXPECT_EQ(memcmp(before.data(), mmu, sizeof(MMU)), 0);
    }
}

}  // namespace
