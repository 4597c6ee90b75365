// Bank controllers: bank register tables per controller, RAM enable and banking,
// the bounds of every store, battery mirroring and the clock registers and latch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mbc.h"
#include "core/mmu.h"
#include "core/rtc.h"
#include "core_test_support.h"

namespace {

// Bytes past a store; any write that leaves the store lands here.
constexpr int GuardSize = 0x4000;

class MBCTest : public ::testing::Test {
protected:
    GeneralStackScope scope;
    MMU* mmu = pushZeroed<MMU>();
    std::vector<uint8_t> rom;

    void useROM(MBCType type, int64_t size) {
        rom.assign((size_t)size, 0);
        // Each 16 KB bank starts with its own number so a read shows which bank is mapped.
        for (int64_t i = 0; i < size; i++) rom[(size_t)i] = (uint8_t)(i % 0x4000 == 0 ? i / 0x4000 : i * 13);
        mmu->romData = rom.data();
        mmu->romSize = size;
        mmu->mbcType = type;
        mmu->romBankMask = bankMaskForSize(size);
        mmu->currentROMBank = 1;
    }

    // A RAM block of max(size, 8 KB) followed by a guard, both from the general stack.
    uint8_t* useRAM(int64_t size, bool battery = false) {
        int64_t block = size > 8192 ? size : 8192;
        mmu->cartRAM = (uint8_t*)pushSize(testGeneralStack(), block + GuardSize, true);
        mmu->cartRAMSize = size;
        mmu->ramBankMask = bankMaskForSize(size);
        mmu->hasRAM = true;
        mmu->hasBattery = battery;
        return mmu->cartRAM + block;
    }

    void write(uint16_t address, uint8_t value) { writeByte(value, address, mmu, nullptr); }
    uint8_t read(uint16_t address) { return readByte(address, mmu); }
};

bool allZero(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; i++) {
        if (bytes[i]) return false;
    }
    return true;
}

TEST(BankMask, SameRuleForROMAndRAM) {
    EXPECT_EQ(bankMaskForSize(0), 0u);
    EXPECT_EQ(bankMaskForSize(336), 0u);
    EXPECT_EQ(bankMaskForSize(2048), 0u);
    EXPECT_EQ(bankMaskForSize(8192), 0u);
    EXPECT_EQ(bankMaskForSize(32768), 3u);
    EXPECT_EQ(bankMaskForSize(65536), 7u);
    EXPECT_EQ(bankMaskForSize(131072), 15u);
    EXPECT_EQ(bankMaskForSize(8 << 20), 1023u);
}

struct BankWrite {
    uint16_t address;
    uint8_t value;
};

struct BankCase {
    const char* name;
    MBCType type;
    bool hasRAM;
    BankingMode mode;
    uint32_t mask;
    uint16_t startBank;
    std::vector<BankWrite> writes;
    uint16_t expectedBank;
};

TEST_F(MBCTest, ROMBankRegisterTable) {
    const BankCase cases[] = {
        {"MBC1 keeps upper bits on 0x00", MBC1, false, ROMBankingMode, 127, 0x21, {{0x2000, 0x00}}, 0x21},
        {"MBC1 keeps upper bits on 0x01", MBC1, false, ROMBankingMode, 127, 0x21, {{0x2000, 0x01}}, 0x21},
        {"MBC1 low bits 0x02", MBC1, false, ROMBankingMode, 127, 0x21, {{0x2000, 0x02}}, 0x22},
        {"MBC1 bank 0 maps bank 1", MBC1, false, ROMBankingMode, 127, 0x05, {{0x2000, 0x00}}, 0x01},
        {"MBC1 only five low bits", MBC1, false, ROMBankingMode, 127, 0x01, {{0x3FFF, 0xE3}}, 0x03},
        {"MBC1 0x4000 bit 0 is bank bit 5", MBC1, false, ROMBankingMode, 127, 0x01, {{0x4000, 0x01}}, 0x21},
        {"MBC1 0x4000 bit 1 is bank bit 6", MBC1, false, ROMBankingMode, 127, 0x03, {{0x4000, 0x02}}, 0x43},
        {"MBC1 0x4000 takes only bits 0-1", MBC1, false, ROMBankingMode, 127, 0x01, {{0x4000, 0xFC}}, 0x01},
        {"MBC1 0x4000 0x02 then 0x2000 0x00", MBC1, false, ROMBankingMode, 127, 0x01,
         {{0x5FFF, 0x02}, {0x2000, 0x00}}, 0x41},
        {"MBC1 with RAM in ROM mode sets upper bits", MBC1, true, ROMBankingMode, 127, 0x01, {{0x4000, 0x03}}, 0x61},
        {"MBC1 with RAM in RAM mode leaves ROM bank", MBC1, true, RAMBankingMode, 127, 0x01, {{0x4000, 0x03}}, 0x01},
        {"MBC1 cut by mask 15", MBC1, false, ROMBankingMode, 15, 0x01, {{0x2000, 0x13}}, 0x03},
        {"MBC1 mode switch changes no bank", MBC1, true, ROMBankingMode, 127, 0x23,
         {{0x6000, 0x01}, {0x6000, 0x00}}, 0x23},
        {"MBC3 0x00 selects 1", MBC3, false, ROMBankingMode, 127, 0x05, {{0x2000, 0x00}}, 0x01},
        {"MBC3 0x80 selects 1", MBC3, false, ROMBankingMode, 127, 0x05, {{0x2000, 0x80}}, 0x01},
        {"MBC3 seven bits", MBC3, false, ROMBankingMode, 127, 0x05, {{0x3000, 0xFF}}, 0x7F},
        {"MBC5 low byte keeps bit 8", MBC5, false, ROMBankingMode, 511, 0x1FF, {{0x2000, 0x05}}, 0x105},
        {"MBC5 bit 8 keeps low byte", MBC5, false, ROMBankingMode, 511, 0x105, {{0x3000, 0x00}}, 0x005},
        {"MBC5 bank 0 is allowed", MBC5, false, ROMBankingMode, 511, 0x001, {{0x2FFF, 0x00}}, 0x000},
        {"MBC5 bit 8 from bit 0 only", MBC5, false, ROMBankingMode, 511, 0x002, {{0x3FFF, 0xFE}}, 0x002},
        {"MBC5 cut by mask", MBC5, false, ROMBankingMode, 7, 0x001, {{0x2000, 0xFF}, {0x3000, 0x01}}, 0x007},
        {"MBC0 ignores bank writes", MBC0, false, ROMBankingMode, 7, 0x001, {{0x2000, 0x03}, {0x4000, 0x60}}, 0x001},
        {"MBC2 address bit 8 set selects the bank", MBC2, true, ROMBankingMode, 31, 0x01, {{0x2100, 0x05}}, 0x05},
        {"MBC2 bank register from 0x0100", MBC2, true, ROMBankingMode, 31, 0x01, {{0x0100, 0x0E}}, 0x0E},
        {"MBC2 0 selects 1", MBC2, true, ROMBankingMode, 31, 0x05, {{0x3F00, 0x00}}, 0x01},
        {"MBC2 low nibble only", MBC2, true, ROMBankingMode, 31, 0x01, {{0x3FFF, 0xF7}}, 0x07},
        {"MBC2 0x10 selects 1", MBC2, true, ROMBankingMode, 31, 0x05, {{0x2100, 0x10}}, 0x01},
        {"MBC2 bit 8 clear is the RAM enable", MBC2, true, ROMBankingMode, 31, 0x03, {{0x2000, 0x05}, {0x3EFF, 0x07}},
         0x03},
        {"MBC2 ignores 0x4000-0x7FFF", MBC2, true, ROMBankingMode, 31, 0x03, {{0x4100, 0x05}, {0x7FFF, 0x06}}, 0x03},
        {"MBC2 cut by mask", MBC2, true, ROMBankingMode, 3, 0x01, {{0x2100, 0x0E}}, 0x02},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        mmu->mbcType = c.type;
        mmu->hasRAM = c.hasRAM;
        mmu->bankingMode = c.mode;
        mmu->romBankMask = c.mask;
        mmu->ramBankMask = 3;
        mmu->currentROMBank = c.startBank;
        for (const BankWrite& w : c.writes) write(w.address, w.value);
        EXPECT_EQ(mmu->currentROMBank, c.expectedBank);
    }
}

TEST_F(MBCTest, SwitchableBankReads) {
    useROM(MBC1, 0x20000);
    write(0x2000, 0x05);
    EXPECT_EQ(read(0x4000), 5);
    EXPECT_EQ(read(0x4001), rom[5 * 0x4000 + 1]);
    EXPECT_EQ(read(0x0000), 0);  // bank 0 stays fixed
    // Bank 0 at 0x4000 shows the first 16 KB again.
    mmu->currentROMBank = 0;
    EXPECT_EQ(read(0x4000), rom[0]);
    EXPECT_EQ(read(0x7FFF), rom[0x3FFF]);

    // Without a controller the image is read at the address itself.
    useROM(MBC0, 0x8000);
    mmu->currentROMBank = 5;
    EXPECT_EQ(read(0x4000), 1);
}

// Reads past the image's end give 0xFF and never leave the image.
TEST_F(MBCTest, ROMReadsPastTheImageGiveFF) {
    useROM(MBC0, 336);
    EXPECT_EQ(read(0x014F), rom[0x14F]);
    EXPECT_EQ(read(0x0150), 0xFF);
    EXPECT_EQ(read(0x3FFF), 0xFF);
    EXPECT_EQ(read(0x7FFF), 0xFF);

    // One (partial) bank: bank 1 mirrors it, and past its end reads 0xFF.
    useROM(MBC1, 336);
    EXPECT_EQ(read(0x4000), rom[0]);
    EXPECT_EQ(read(0x4150), 0xFF);
    mmu->currentROMBank = 0;
    EXPECT_EQ(read(0x4000), rom[0]);

    // A short image's last, partial bank: bytes past the end read 0xFF.
    useROM(MBC5, 0x4000 + 0x100);
    mmu->currentROMBank = 1;
    EXPECT_EQ(read(0x4000), 1);
    EXPECT_EQ(read(0x40FF), rom[0x40FF]);
    EXPECT_EQ(read(0x4100), 0xFF);
    EXPECT_EQ(read(0x7FFF), 0xFF);
}

// Bank numbers past the image wrap around its 16 KB banks, as a cartridge
// whose upper address lines are not wired mirrors its ROM.
TEST_F(MBCTest, BanksPastTheImageMirror) {
    struct Case {
        MBCType type;
        int64_t size;
        uint32_t bank;
        uint8_t expected;
    };
    const Case cases[] = {
        {MBC5, 0x10000, 7, 3},      // 4 banks, mask 7: bank 7 shows bank 3
        {MBC5, 0x10000, 4, 0},      // bank 4 shows bank 0
        {MBC3, 0x20000, 0x7F, 7},   // 8 banks
        {MBC1, 0x40000, 0x33, 0x03},  // 16 banks
        {MBC5, 0xC000, 5, 2},       // 3 banks: not a power of two
        {MBC5, 0x4000 + 0x100, 3, 1},  // 2 banks, the second partial
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " size " << c.size << " bank " << c.bank);
        useROM(c.type, c.size);
        mmu->currentROMBank = (uint16_t)c.bank;
        EXPECT_EQ(read(0x4000), c.expected);
    }

    // The largest bank number a register can hold, from a corrupt state as much as from a write.
    useROM(MBC5, 0x10000);
    mmu->romBankMask = 0xFFFFFFFF;
    setROMBank(0xFFFF, mmu);
    EXPECT_EQ(mmu->currentROMBank, 0xFFFF);
    EXPECT_EQ(read(0x4000), 3);
    EXPECT_EQ(read(0x7FFF), rom[0xFFFF]);
}

// MBC1 carts of 1 and 2 MiB reach every bank through bits 0-1 of 0x4000.
TEST_F(MBCTest, LargeMBC1ReachesEveryBank) {
    for (int64_t size : {int64_t(1) << 20, int64_t(2) << 20}) {
        useROM(MBC1, size);
        int64_t banks = size / 0x4000;
        for (int64_t bank = 1; bank < banks; bank++) {
            if ((bank & 0x1F) == 0) continue;  // 0x20, 0x40, 0x60 are not reachable on an MBC1
            SCOPED_TRACE(bank);
            write(0x2000, (uint8_t)(bank & 0x1F));
            write(0x4000, (uint8_t)(bank >> 5));
            EXPECT_EQ(read(0x4000), (uint8_t)bank);
        }
    }
}

TEST_F(MBCTest, RAMEnableNeedsExactly0x0A) {
    useROM(MBC1, 0x8000);
    useRAM(8192);
    mmu->cartRAM[0x123] = 0x42;
    EXPECT_EQ(read(0xA123), 0xFF);
    write(0x1FFF, 0x0A);
    EXPECT_EQ(read(0xA123), 0x42);
    write(0x0000, 0x1A);
    EXPECT_EQ(read(0xA123), 0xFF);
    write(0xA123, 0x99);  // disabled: ignored
    write(0x0000, 0x0A);
    EXPECT_EQ(read(0xA123), 0x42);
    write(0xA123, 0x99);
    EXPECT_EQ(mmu->cartRAM[0x123], 0x99);

    // Without RAM the enable register does nothing and the range reads 0xFF.
    mmu->hasRAM = false;
    mmu->isCartRAMEnabled = false;
    write(0x0000, 0x0A);
    EXPECT_FALSE(mmu->isCartRAMEnabled);
    EXPECT_EQ(read(0xA123), 0xFF);
}

TEST_F(MBCTest, RAMBanking) {
    useROM(MBC1, 0x8000);
    useRAM(32768);
    write(0x0000, 0x0A);

    // ROM banking mode: 0x4000 is about ROM.
    write(0x4000, 0x02);
    EXPECT_EQ(mmu->currentRAMBank, 0);
    write(0x6000, 0x01);
    EXPECT_EQ(mmu->bankingMode, RAMBankingMode);
    write(0x4000, 0x06);
    EXPECT_EQ(mmu->currentRAMBank, 2);
    write(0xA010, 0x77);
    EXPECT_EQ(mmu->cartRAM[2 * 0x2000 + 0x10], 0x77);
    EXPECT_EQ(read(0xA010), 0x77);
    write(0x6000, 0x00);
    EXPECT_EQ(mmu->currentRAMBank, 2);  // switching the mode changes no bank

    // MBC5 takes four bits, three on a rumble cartridge (bit 3 drives the
    // motor), masked to the cartridge's RAM.
    struct Case {
        uint8_t type, written;
        uint32_t mask;
        uint8_t bank;
    };
    const Case cases[] = {
        {0x1B, 0x07, 15, 7}, {0x1B, 0x0B, 15, 11}, {0x1B, 0x1F, 15, 15}, {0x1A, 0x0F, 7, 7},
        {0x1B, 0x07, 3, 3},  {0x1D, 0x0B, 15, 3},  {0x1E, 0x0F, 15, 7},  {0x1E, 0x0F, 3, 3},
    };
    mmu->mbcType = MBC5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)c.type << " value " << (int)c.written);
        rom[0x147] = c.type;
        mmu->ramBankMask = c.mask;
        write(0x4000, c.written);
        EXPECT_EQ(mmu->currentRAMBank, c.bank);
    }
    mmu->ramBankMask = 3;

    // MBC0 RAM ignores the bank.
    mmu->mbcType = MBC0;
    write(0xA010, 0x55);
    EXPECT_EQ(mmu->cartRAM[0x10], 0x55);
}

// However the bank register was set (a write, a loaded state), an access outside
// the RAM block reads 0xFF and writes nothing.
TEST_F(MBCTest, RAMAccessNeverLeavesTheBlock) {
    for (MBCType type : {MBC1, MBC3, MBC5}) {
        for (int64_t size : {0, 2048, 8192, 32768}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " size " << size);
            uint8_t* guard = useRAM(size);
            mmu->mbcType = type;
            mmu->isCartRAMEnabled = true;
            int64_t block = size > 8192 ? size : 8192;
            for (uint8_t bank = 0; bank < 8; bank++) {
                mmu->currentRAMBank = bank;
                write(0xA000, 0xAA);
                write(0xBFFF, 0xBB);
                bool inside = (int64_t)(bank + 1) * 0x2000 <= block && (type != MBC3 || bank <= 3);
                EXPECT_EQ(read(0xA000), inside ? 0xAA : 0xFF) << (int)bank;
                EXPECT_EQ(read(0xBFFF), inside ? 0xBB : 0xFF) << (int)bank;
            }
            EXPECT_TRUE(allZero(guard, GuardSize));
        }
    }
    // Bank 3 on an 8 KB block through the registers themselves.
    uint8_t* guard = useRAM(8192);
    mmu->mbcType = MBC1;
    mmu->ramBankMask = 3;  // as a state saved by another cartridge might leave it
    write(0x0000, 0x0A);
    write(0x6000, 0x01);
    write(0x4000, 0x03);
    write(0xA000, 0x12);
    EXPECT_EQ(read(0xA000), 0xFF);
    EXPECT_TRUE(allZero(guard, GuardSize));
}

// Battery files are cartRAMSize bytes of RAM, then the 48-byte clock tail.
TEST_F(MBCTest, BatteryWritesStopAtTheAnnouncedSize) {
    useROM(MBC3, 0x8000);
    useRAM(2048, true);
    mmu->hasRTC = true;
    std::vector<uint8_t> file(2048 + RTCFileDataSize, 0);
    mmu->cartRAMFile.view = file.data();
    mmu->cartRAMFile.size = (int64_t)file.size();
    mmu->rtcFileData = file.data() + 2048;
    write(0x0000, 0x0A);

    write(0xA000, 0x11);
    write(0xA7FF, 0x22);
    write(0xA800, 0x33);  // first byte past the announced RAM: would be tail slot 0
    write(0xBFFF, 0x44);
    EXPECT_EQ(file[0], 0x11);
    EXPECT_EQ(file[0x7FF], 0x22);
    EXPECT_TRUE(allZero(file.data() + 2048, RTCFileDataSize));
    // The bus still offers the whole bank: the bytes stay in cartRAM.
    EXPECT_EQ(read(0xA800), 0x33);
    EXPECT_EQ(read(0xBFFF), 0x44);

    // A file shorter than the announced RAM is never written past its end.
    useRAM(32768, true);
    mmu->mbcType = MBC1;
    mmu->isCartRAMEnabled = true;
    mmu->bankingMode = RAMBankingMode;
    std::vector<uint8_t> shortFile(0x5000 + 16, 0);
    mmu->cartRAMFile.view = shortFile.data();
    mmu->cartRAMFile.size = 0x5000;
    write(0x4000, 0x02);
    write(0xA123, 0x66);
    EXPECT_EQ(shortFile[0x4123], 0x66);
    write(0xB000, 0x67);
    EXPECT_EQ(mmu->cartRAM[0x5000], 0x67);
    EXPECT_TRUE(allZero(shortFile.data() + 0x5000, 16));

    // Without a battery nothing reaches a file.
    std::fill(shortFile.begin(), shortFile.end(), 0);
    mmu->hasBattery = false;
    write(0xA000, 0x01);
    EXPECT_TRUE(allZero(shortFile.data(), (int)shortFile.size()));
}

// MBC2: 512 cells of 4 bits at A000-A1FF, repeated up to BFFF; the upper
// nibble reads as 1s; enabled by a low nibble of 0xA written with address bit 8 clear.
TEST_F(MBCTest, MBC2RAMNibblesMirrorsAndBattery) {
    useROM(MBC2, 0x40000);
    uint8_t* guard = useRAM(512, true);
    std::vector<uint8_t> file(512 + 16, 0);
    mmu->cartRAMFile.view = file.data();
    mmu->cartRAMFile.size = 512;
    std::fill(mmu->cartRAM, mmu->cartRAM + 512, 0xFF);

    write(0xA000, 0x05);  // disabled: ignored
    EXPECT_EQ(read(0xA000), 0xFF);
    write(0x0100, 0x0A);  // address bit 8 set: a ROM bank, not the enable
    EXPECT_FALSE(mmu->isCartRAMEnabled);
    write(0x0000, 0x1A);  // only the low nibble counts
    EXPECT_TRUE(mmu->isCartRAMEnabled);

    struct Access {
        uint16_t writeAt;
        uint8_t value;
        uint16_t readAt;
        uint8_t expected;
        int cell;
    };
    const Access accesses[] = {
        {0xA000, 0x35, 0xA000, 0xF5, 0x000}, {0xA000, 0x35, 0xA200, 0xF5, 0x000},
        {0xA000, 0x35, 0xBE00, 0xF5, 0x000}, {0xBFFF, 0x0C, 0xA1FF, 0xFC, 0x1FF},
        {0xA3A5, 0xE0, 0xB1A5, 0xF0, 0x1A5}, {0xA1FF, 0x09, 0xBFFF, 0xF9, 0x1FF},
    };
    for (const Access& a : accesses) {
        SCOPED_TRACE(testing::Message() << std::hex << a.writeAt << " " << a.readAt);
        write(a.writeAt, a.value);
        EXPECT_EQ(read(a.readAt), a.expected);
        // The battery form: a byte per cell, the cell in the low nibble.
        EXPECT_EQ(file[(size_t)a.cell] & 0x0F, a.value & 0x0F);
    }
    EXPECT_TRUE(allZero(file.data() + 512, 16));
    EXPECT_TRUE(allZero(guard, GuardSize));

    // A battery file or state may hold any upper nibble: it still reads as 1s.
    mmu->cartRAM[0x010] = 0x03;
    EXPECT_EQ(read(0xA010), 0xF3);

    write(0x3E00, 0x0B);  // any other value disables
    EXPECT_EQ(read(0xA000), 0xFF);
}

class ClockTest : public MBCTest {
protected:
    uint8_t tail[RTCFileDataSize] = {};

    void SetUp() override {
        useROM(MBC3, 0x8000);
        useRAM(32768, true);
        mmu->hasRTC = true;
        mmu->rtcFileData = tail;
        write(0x0000, 0x0A);
    }
};

TEST_F(ClockTest, RegistersAreSelectedAboveBank7) {
    write(0x4000, 0x08);
    EXPECT_EQ(mmu->currentRAMBank, 8);
    write(0x4000, 0x1C);
    EXPECT_EQ(mmu->currentRAMBank, 12);
    write(0x4000, 0x0D);
    EXPECT_EQ(read(0xA000), 0xFF);  // no register 13
    write(0xA000, 0x01);
    write(0x4000, 0x05);
    EXPECT_EQ(mmu->currentRAMBank, 1);

    // Without a clock, 8 is just another RAM bank number.
    mmu->hasRTC = false;
    write(0x4000, 0x08);
    EXPECT_EQ(mmu->currentRAMBank, 0);
}

TEST_F(ClockTest, RegisterWritesReachTheTail) {
    const uint8_t values[5] = {75, 59, 23, 0xFE, 0xC1};
    for (int i = 0; i < 5; i++) {
        write(0x4000, (uint8_t)(8 + i));
        write(0xB123, values[i]);
    }
    RTC& rtc = mmu->rtc;
    EXPECT_EQ(rtc.seconds, 75);  // not limited to the register's range
    EXPECT_EQ(rtc.minutes, 59);
    EXPECT_EQ(rtc.hours, 23);
    EXPECT_EQ(rtc.days, 0xFE);
    EXPECT_EQ(rtc.daysHigh, 1);
    EXPECT_TRUE(rtc.isStopped);
    EXPECT_TRUE(rtc.didOverflow);
    const uint32_t slots[5] = {75, 59, 23, 0xFE, 1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(readRTCTailSlot(tail, i), slots[i]) << i;
    EXPECT_EQ(tail[0], 75);  // little-endian
    EXPECT_TRUE(allZero(tail + 20, RTCFileDataSize - 20));
    // Register writes never touch cartRAM.
    EXPECT_TRUE(allZero(mmu->cartRAM, 8192));
}

TEST_F(ClockTest, LatchSequence) {
    RTC& rtc = mmu->rtc;
    rtc.seconds = 10;
    rtc.minutes = 20;
    rtc.hours = 5;
    rtc.days = 0x30;
    rtc.daysHigh = 1;
    rtc.isStopped = true;

    write(0x6000, 0x01);  // 1 without a 0 before: latchState starts at 0, so this latches
    EXPECT_EQ(rtc.latchedSeconds, 10);
    rtc.seconds = 11;
    write(0x6000, 0x01);  // a second 1 copies nothing
    EXPECT_EQ(rtc.latchedSeconds, 10);
    write(0x7FFF, 0x00);
    EXPECT_EQ(rtc.latchedSeconds, 10);
    write(0x6000, 0x01);
    EXPECT_EQ(rtc.latchedSeconds, 11);
    EXPECT_EQ(rtc.latchedMinutes, 20);
    EXPECT_EQ(rtc.latchedHours, 5);
    EXPECT_EQ(rtc.latchedDays, 0x30);
    EXPECT_EQ(rtc.latchedMisc, 0x41);
    const uint32_t latchedSlots[5] = {11, 20, 5, 0x30, 0x41};
    for (int i = 0; i < 5; i++) EXPECT_EQ(readRTCTailSlot(tail, 5 + i), latchedSlots[i]) << i;

    // Reads give the latched bytes whatever the offset, not the live ones.
    rtc.seconds = 40;
    const uint8_t expected[5] = {11, 20, 5, 0x30, 0x41};
    for (int i = 0; i < 5; i++) {
        write(0x4000, (uint8_t)(8 + i));
        EXPECT_EQ(read(0xA000), expected[i]);
        EXPECT_EQ(read(0xBFFF), expected[i]);
    }

    // Any other value than 1 just becomes the latch state.
    write(0x6000, 0x05);
    EXPECT_EQ(rtc.latchState, 0x05);
    write(0x6000, 0x01);
    EXPECT_EQ(rtc.latchedSeconds, 11);
}

// A clock cartridge without RAM (type 0x0F): the enable opens the clock
// registers; RAM banks stay empty.
TEST_F(ClockTest, ClockWithoutRAMReadsAndSetsTheClock) {
    mmu->hasRAM = false;
    mmu->isCartRAMEnabled = false;
    mmu->cartRAM = nullptr;
    mmu->rtc.minutes = 33;
    write(0x6000, 0x00);
    write(0x6000, 0x01);
    EXPECT_EQ(mmu->rtc.latchedMinutes, 33);
    EXPECT_EQ(readRTCTailSlot(tail, 6), 33u);
    write(0x4000, 0x09);
    EXPECT_EQ(read(0xA000), 0xFF);  // not enabled yet
    write(0xA000, 0x07);
    EXPECT_EQ(mmu->rtc.minutes, 33);

    write(0x0000, 0x0A);
    EXPECT_TRUE(mmu->isCartRAMEnabled);
    EXPECT_EQ(read(0xA000), 33);
    write(0xA000, 0x07);
    EXPECT_EQ(mmu->rtc.minutes, 7);
    EXPECT_EQ(readRTCTailSlot(tail, 1), 7u);

    // RAM banks: nothing there.
    write(0x4000, 0x00);
    EXPECT_EQ(read(0xA000), 0xFF);
    write(0xA000, 0x55);
    EXPECT_EQ(read(0xA000), 0xFF);

    write(0x0000, 0x00);
    write(0x4000, 0x09);
    EXPECT_EQ(read(0xA000), 0xFF);
}

// No battery file mapped (headless runs, tests): the clock works without a tail.
TEST_F(ClockTest, NoTailMapped) {
    mmu->rtcFileData = nullptr;
    write(0x4000, 0x08);
    write(0xA000, 0x21);
    EXPECT_EQ(mmu->rtc.seconds, 0x21);
    write(0x6000, 0x00);
    write(0x6000, 0x01);
    EXPECT_EQ(read(0xA000), 0x21);
    updateRTC(&mmu->rtc, nullptr);
    EXPECT_EQ(mmu->rtc.seconds, 0x21);
    EXPECT_TRUE(allZero(tail, RTCFileDataSize));
}

}  // namespace
