// Editing while paused: the Edit section under CPU in "Debug data" and the
// Memory Viewer's Edit row, over run_controls.s.
#include "core/inspect.h"
#include "interface_test_support.h"

namespace {

// Addresses in run_controls.s: "dec b" and "jr nz, inner_loop", then "dec c".
constexpr uint16_t DecB = 0x244;
// JR NZ takes two bytes, 0x245 and 0x246, so the instruction after it starts at 0x247.
constexpr uint16_t InnerJump = 0x245;
constexpr uint16_t DecC = 0x247;
// One byte of "dec c" at 0x247 and two of the outer loop's jump put the next instruction at 0x24A.
constexpr uint16_t InnerReturn = 0x24A;
constexpr uint16_t AfterOuter = 0x183;

}  // namespace

class EditWindowTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        buildMachine("run_controls");
        frames(2);
    }

    // Runs the program to an address by way of a temporary breakpoint, leaving the machine paused
    // before that instruction executes.
    void stopAt(uint16_t address) {
        addPcBreakpoint(debug(), address, CompareEqual);
        continueAfterBreak(debug(), mmu(), cpu(), program());
        // The limit of 30 frames turns an address the program never reaches into a failed
        // assertion instead of an endless loop.
        for (int i = 0; i < 30 && !cpu()->isPaused; i++) frame();
        ASSERT_TRUE(cpu()->isPaused);
        ASSERT_EQ(cpu()->PC, address);
        // The breakpoint goes together with its hit, so the test continues from a plain pause and
        // its own breakpoint counts start at zero.
        deleteBreakpointAndItsHit(findPcBreakpointAt(address, debug()), debug());
        frames(2);
    }

    void openEdit() {
        openSection("CPU");
        frames(2);
        click("Debug data", "Edit");
        frames(2);
    }
};

// Z is clear at the inner jump, so JR NZ would loop back. Each edit must change what the next Step
// executes, not only what the window shows.
TEST_F(EditWindowTest, AFlagAndARegisterEditedWhilePausedChangeTheProgramsPath) {
    stopAt(InnerJump);
    openEdit();
    ASSERT_FALSE(cpu()->F & FlagZ);
    // The "A: %X B: %X ..." texts stay above the fields.
    EXPECT_TRUE(shows("Debug data", "PC: 245 SP: DFEC")) << registryDump();
    click("Debug data", "Z##edit");
    EXPECT_TRUE(cpu()->F & FlagZ);
    click("Debug data", "Step");
    EXPECT_EQ(cpu()->PC, DecC) << "the set Z flag ended the inner loop";

    // C = 1: the outer loop ends at this pass as well.
    typeInto("Debug data", "C##edit", "01");
    pressEnter();
    EXPECT_EQ(cpu()->C, 1);
    // The first Step takes C from 1 to 0 and sets Z; the second then falls through the outer jump
    // to 0x24A.
    click("Debug data", "Step");
    click("Debug data", "Step");
    EXPECT_EQ(cpu()->PC, InnerReturn);

    typeInto("Debug data", "PC##edit", "0183");
    pressEnter();
    EXPECT_EQ(cpu()->PC, AfterOuter);
    // SP still reads DFEC: moving PC by hand pops nothing from the stack.
    EXPECT_TRUE(shows("Debug data", "PC: 183 SP: DFEC")) << registryDump();
}

// The two recorded steps belong to the machine before the edit. Going back through them would undo
// the edit unseen, so the edit empties the recording and the Back button disappears.
TEST_F(EditWindowTest, AnEditEndsTheRecordingSoBackStopsThere) {
    stopAt(DecB);
    click("Debug data", "Debug Recording (Slow)");
    click("Debug data", "Step");
    click("Debug data", "Step");
    ASSERT_EQ(debug()->recordingCount, 2);
    ASSERT_NE(findWidget("Debug data", "Back"), nullptr);
    openEdit();
    typeInto("Debug data", "A##edit", "42");
    pressEnter();
    EXPECT_EQ(cpu()->A, 0x42);
    EXPECT_EQ(debug()->recordingCount, 0);
    EXPECT_EQ(findWidget("Debug data", "Back"), nullptr);
    // This Step records a single entry, taken after A became 0x42. Back uses it up, which is why
    // the button is gone again afterwards.
    click("Debug data", "Step");
    click("Debug data", "Back");
    EXPECT_EQ(cpu()->A, 0x42) << "Back went to the edited machine, not before the edit";
    EXPECT_EQ(findWidget("Debug data", "Back"), nullptr);
}

TEST_F(EditWindowTest, ARomByteTypedInTheMemoryViewerPatchesMemoryOnlyAndTheListingFollows) {
    std::string romFile = std::string(KAVEO_ROM_DIR) + "/run_controls.gb";
    // Read before the patch, so the comparison at the end can show that the file kept its bytes.
    std::vector<uint8_t> before = readFileBytes(romFile);
    ASSERT_FALSE(before.empty());
    click("Debug data", "Memory Viewer");
    frames(2);
    typeInto("Memory Viewer", "##edit_address", "0183");
    EXPECT_TRUE(shows("Memory Viewer", "ROM: patches the loaded image in memory only.")) << registryDump();
    // "inc e" becomes "inc d".
    typeInto("Memory Viewer", "##edit_value", "14");
    click("Memory Viewer", "Write##edit_byte");
    // The byte is checked both as the bus reads it and in the loaded image, since the two could
    // differ.
    EXPECT_EQ(peekByte(0x183, mmu()), 0x14);
    EXPECT_EQ(mmu()->romData[0x183], 0x14);
    EXPECT_EQ(debug()->breakpointCount, 0) << "typing a value adds no breakpoint";
    EXPECT_TRUE(shows("Memory Viewer", "Patched ROM at 0183 in memory only; the file stays as it is."))
        << registryDump();
    click("Debug data", "Disassembler");
    frames(2);
    EXPECT_EQ(std::string(debug()->disassemblyText[0x183]).find("INC D"), 0u) << debug()->disassemblyText[0x183];
    EXPECT_TRUE(readFileBytes(romFile) == before) << "the ROM file is never written";
}

// 0xC010 lies inside the watched range, where any access with any value would count as a hit. The
// edit must not be taken for an access by the program. Enter commits the value here, in place of
// the Write button.
TEST_F(EditWindowTest, WorkRamTypedInTheMemoryViewerChangesAndTriggersNoBreakpoint) {
    addMemoryRangeBreakpoint(debug(), 0xC000, 0xC0FF, AccessAny, ConditionAnyValue, 0);
    click("Debug data", "Memory Viewer");
    frames(2);
    typeInto("Memory Viewer", "##edit_address", "C010");
    typeInto("Memory Viewer", "##edit_value", "5A");
    pressEnter();
    EXPECT_EQ(peekByte(0xC010, mmu()), 0x5A);
    EXPECT_EQ(debug()->hitBreakpoint, nullptr);
    EXPECT_TRUE(shows("Memory Viewer", "Wrote 5A to C010.")) << registryDump();
}

TEST_F(EditWindowTest, BatteryCartridgeRamIsNamedThePlayersSaveFile) {
    // Replaces the machine that SetUp built. 0xA100 is in the cartridge RAM area, and typing the
    // address alone brings up the notice; nothing is written.
    buildMachine("rom_battery");
    frames(2);
    click("Debug data", "Memory Viewer");
    frames(2);
    typeInto("Memory Viewer", "##edit_address", "A100");
    EXPECT_TRUE(shows("Memory Viewer", "Battery cartridge RAM: this is the player's save file.")) << registryDump();
}
