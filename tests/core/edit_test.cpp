// Edits made while paused: registers, flags and bytes anywhere in the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "machine_test_support.h"

namespace {

// A register edit changes the program's path: jr nz is taken or not by Z.
TEST(EditTest, RegisterAndFlagEditsChangeThePath) {
    DeviceTestMachine m;
    m.useProgram({0xAF,              // 0100 xor a (Z set)
                  0x20, 0x02,        // 0101 jr nz,0x0105
                  0x06, 0x11,        // 0103 ld b,0x11
                  0x0E, 0x22});      // 0105 ld c,0x22
    // A nonzero start, so the zero expected after the flag edit can't be a count that was never
    // set.
    m.debug->recordingCount = 5;
    m.step();
    // With Z left set by xor a, jr nz would fall through to 0x0103. Cleared, it jumps from the
    // following address by its operand: 0x0103 + 2 = 0x0105.
    setFlag(m.cpu, m.debug, FlagZ, false);
    EXPECT_EQ(m.debug->recordingCount, 0) << "an edit ends the recording";
    m.step();
    EXPECT_EQ(m.cpu->PC, 0x0105) << "the jump is taken with Z cleared";

    // Goes back to the ld b that the jump skipped. B holding 0x11 after the last step shows that
    // the next fetch uses the edited PC.
    EXPECT_TRUE(setRegister(m.cpu, m.debug, "PC", 0x0103));
    EXPECT_TRUE(setRegister(m.cpu, m.debug, "AF", 0x12FF));
    EXPECT_EQ(m.cpu->A, 0x12);
    EXPECT_EQ(m.cpu->F, 0xF0) << "F's low half stays clear";
    EXPECT_TRUE(setRegister(m.cpu, m.debug, "HL", 0xC123));
    EXPECT_EQ(m.cpu->H, 0xC1);
    EXPECT_EQ(m.cpu->L, 0x23);
    // An unknown register name is refused through the return value.
    EXPECT_FALSE(setRegister(m.cpu, m.debug, "Q", 1));
    m.step();
    EXPECT_EQ(m.cpu->B, 0x11);
}

TEST(EditTest, BytesChangeWhereTheProcessorSeesThem) {
    DeviceTestMachine m;
    m.useProgram({0x00});
    m.debug->debuggerShown = true;
    // Both breakpoints sit on addresses that the rows below write, one in work RAM and one in I/O,
    // so the null hitBreakpoint expected after the loop means something.
    addMemoryBreakpoint(m.debug, 0xC000, ConditionAnyValue, 0);
    addMemoryRangeBreakpoint(m.debug, 0xFF42, 0xFF42, AccessAny, ConditionAnyValue, 0);
    struct Row {
        uint16_t address;
        PokeResult result;
    };
    // Addresses from across the map. 0xA000 is refused here, but the same region takes edits in
    // the battery test below, which maps 8192 bytes of cartridge RAM.
    const Row rows[] = {
        {0x0150, PokeRomPatched}, {0x8010, PokeDone}, {0xC000, PokeDone}, {0xE001, PokeDone},
        {0xFE00, PokeDone},       {0xFF42, PokeDone}, {0xFF80, PokeDone}, {0xA000, PokeNotPossible},
        {0xFEA0, PokeNotPossible},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(pokeByte(row.address, 0x5A, m.mmu, m.debug), row.result);
        if (row.result != PokeNotPossible) {
            EXPECT_EQ(peekByte(row.address, m.mmu), 0x5A);
        }
    }
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr) << "edits trigger no breakpoint";
    // 0xE001 mirrors 0xC001, which is index 1. The 0xC000 row fills index 0 only, so this byte
    // must have come through the echo.
    EXPECT_EQ(m.mmu->workingRAM[1], 0x5A) << "echo RAM edits work RAM";
    // A tile takes 16 bytes, so 0x8010 is the first byte of tile 1.
    EXPECT_TRUE(m.debug->tileTextures[1].tileDirty);
    EXPECT_EQ(m.mmu->lcd.scy, 0x5A) << "I/O through the bus";
}

// A ROM patch changes the loaded image only, never the file.
TEST(EditTest, RomPatchLeavesTheFileAsItWas) {
    DeviceTestMachine m;
    ASSERT_TRUE(m.loadRom("run_controls"));
    std::string path = std::string(KAVEO_ROM_DIR) + "/run_controls.gb";
    // Opens the file anew on each call, so the second reading shows what is on disk after the
    // patch.
    auto fileByte = [&path](long offset) {
        FILE* file = fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        fseek(file, offset, SEEK_SET);
        int byte = fgetc(file);
        fclose(file);
        return byte;
    };
    int before = fileByte(0x0183);
    EXPECT_EQ(pokeByte(0x0183, 0x00, m.mmu, m.debug), PokeRomPatched);
    EXPECT_EQ(peekByte(0x0183, m.mmu), 0x00);
    EXPECT_EQ(fileByte(0x0183), before);
}

// On a battery cartridge the cartridge RAM is the player's save: the edit says so.
TEST(EditTest, CartridgeRamOfABatteryCartridgeIsTheSave) {
    DeviceTestMachine m;
    mapBlankRom(&m.machine, 0x8000, MBC1, 8192);
    EXPECT_EQ(pokeByte(0xA010, 0x77, m.mmu, m.debug), PokeDone);
    // Only the flag differs between the two edits: both bytes land, at offsets 0x10 and 0x11 from
    // 0xA000, and just the result changes.
    m.mmu->hasBattery = true;
    EXPECT_EQ(pokeByte(0xA011, 0x78, m.mmu, m.debug), PokeSaveChanged);
    EXPECT_EQ(m.mmu->cartRAM[0x10], 0x77);
    EXPECT_EQ(m.mmu->cartRAM[0x11], 0x78);
}

}  // namespace
