// The Debug Controls and Sound Control of "Debug data", the illegal-opcode
// popup and the tile pictures, over the running machine.
#include <vector>

#include "interface_test_support.h"

namespace {

std::vector<uint8_t> bytesOf(const void* record, size_t size) {
    return std::vector<uint8_t>((const uint8_t*)record, (const uint8_t*)record + size);
}

// The CPU as recorded, with the pause flag the machine keeps while stepping back.
std::vector<uint8_t> pausedCpuBytes(CPU cpu) {
    cpu.isPaused = true;
    return bytesOf(&cpu, sizeof cpu);
}

}  // namespace

class DebugControlsTest : public InterfaceTest {
protected:
    void runUntilHit() {
        setPaused(false, program(), cpu());
        for (int i = 0; i < 60 && !debug()->hitBreakpoint; i++) frame();
        ASSERT_NE(debug()->hitBreakpoint, nullptr);
        ASSERT_TRUE(cpu()->isPaused);
    }
};

TEST_F(DebugControlsTest, StepThenBackSixtyTimesRestoresEachMachineUntilTheRingIsEmpty) {
    frames(2);
    // Some 260 instructions in: the ring is full by then.
    addRegisterBreakpoint(debug(), "A", ConditionCustomValue, 0x42);
    click("Debug data", "Debug Recording (Slow)");
    ASSERT_TRUE(debug()->recordingEnabled);
    runUntilHit();
    frame();
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: 60"));
    EXPECT_EQ(cpu()->PC, 0x205);

    // The machine before each Step, the one at the hit first: what each Back must give.
    std::vector<std::vector<uint8_t>> cpus, mmus;
    for (int step = 0; step < 30; step++) {
        cpus.push_back(pausedCpuBytes(*cpu()));
        mmus.push_back(bytesOf(mmu(), sizeof(MMU)));
        click("Debug data", "Step");
        ASSERT_EQ(debug()->recordingCount, 60);
    }
    for (int back = 0; back < 30; back++) {
        click("Debug data", "Back");
        EXPECT_TRUE(cpu()->isPaused);
        EXPECT_EQ(debug()->recordingCount, 59 - back);
        EXPECT_TRUE(bytesOf(cpu(), sizeof(CPU)) == cpus[29 - back]) << "CPU after Back " << back + 1;
        EXPECT_TRUE(bytesOf(mmu(), sizeof(MMU)) == mmus[29 - back]) << "MMU after Back " << back + 1;
    }
    // On into the instructions recorded while the game ran, until the ring is empty.
    int64_t cycles = cpu()->totalCycles;
    for (int back = 30; back < 60; back++) {
        ASSERT_NE(findWidget("Debug data", "Back"), nullptr) << "after " << back << " steps back";
        click("Debug data", "Back");
        EXPECT_EQ(debug()->recordingCount, 59 - back);
        EXPECT_LT(cpu()->totalCycles, cycles) << "Back " << back + 1;
        cycles = cpu()->totalCycles;
    }
    EXPECT_EQ(findWidget("Debug data", "Back"), nullptr);
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: 0"));
    // Stepping those 30 again comes back to the machine at the hit, byte for byte.
    for (int step = 0; step < 30; step++) click("Debug data", "Step");
    EXPECT_TRUE(bytesOf(cpu(), sizeof(CPU)) == cpus[0]);
    EXPECT_TRUE(bytesOf(mmu(), sizeof(MMU)) == mmus[0]);
}

TEST_F(DebugControlsTest, BackIsNoLongerOfferedOnceTheMachineMovedOnUnrecorded) {
    frames(2);
    addRegisterBreakpoint(debug(), "A", ConditionCustomValue, 0x42);
    click("Debug data", "Debug Recording (Slow)");
    runUntilHit();
    frame();
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: 60"));
    ASSERT_NE(findWidget("Debug data", "Back"), nullptr);
    click("Debug data", "Reset");
    EXPECT_EQ(findWidget("Debug data", "Back"), nullptr) << "a reset machine has no recorded past";
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: 0"));
}

TEST_F(DebugControlsTest, RecordingCountIsShownOnlyWhilePausedWithRecordingOn) {
    frames(2);
    EXPECT_TRUE(cpu()->isPaused);
    for (const std::string& text : textsOf("Debug data")) {
        EXPECT_EQ(text.find("Number of instructions recorded"), std::string::npos);
    }
    click("Debug data", "Debug Recording (Slow)");
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: 0"));
}

TEST_F(DebugControlsTest, RecordingNeedsABreakpointAndEmptiesWhenSwitchedOffWhileRunning) {
    setPaused(false, program(), cpu());
    frames(2);
    click("Debug data", "Debug Recording (Slow)");
    frames(3);
    EXPECT_EQ(debug()->recordingCount, 0) << "recorded without a breakpoint";
    addPcBreakpoint(debug(), 0x7000, CompareEqual);  // never reached
    frames(2);
    EXPECT_EQ(debug()->recordingCount, 60);
    click("Debug data", "Debug Recording (Slow)");
    EXPECT_EQ(debug()->recordingCount, 0);
}

TEST_F(DebugControlsTest, ContinueAfterAHitGoesBackToTheHitAndRunsOn) {
    frames(2);
    addPcBreakpoint(debug(), 0x203, CompareEqual);
    runUntilHit();
    CPU atHit = *cpu();
    std::vector<uint8_t> workingRAM(mmu()->workingRAM, mmu()->workingRAM + sizeof mmu()->workingRAM);
    frame();
    click("Debug data", "Step");
    click("Debug data", "Step");
    EXPECT_EQ(cpu()->PC, 0x205);
    click("Debug data", "Continue");
    EXPECT_EQ(debug()->hitBreakpoint, nullptr);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, atHit.PC);
    EXPECT_EQ(cpu()->A, atHit.A);
    EXPECT_EQ(cpu()->totalCycles, atHit.totalCycles);
    EXPECT_TRUE(std::vector<uint8_t>(mmu()->workingRAM, mmu()->workingRAM + sizeof mmu()->workingRAM) == workingRAM);
    // It runs on, into the same breakpoint one loop later.
    debug()->breakpoints[0].active = false;
    debug()->breakpointCount = 0;
    frame();
    EXPECT_GT(cpu()->totalCycles, atHit.totalCycles);
    EXPECT_FALSE(cpu()->isPaused);
}

TEST_F(DebugControlsTest, ContinueAfterAPlainPauseGoesBackToTheLatestSnapshot) {
    // The reset state is the newest snapshot until five seconds have run.
    setPaused(false, program(), cpu());
    frames(10);
    click("Debug data", "Pause");
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_GT(cpu()->totalCycles, 0);
    click("Debug data", "Continue");
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, 0x100);
    EXPECT_EQ(cpu()->totalCycles, 0);
}

TEST_F(DebugControlsTest, StepRunsOneInstructionAndResetGoesBackToTheStart) {
    openSection("CPU");
    click("Debug data", "Step");
    EXPECT_EQ(cpu()->PC, 0x101);
    click("Debug data", "Step");
    EXPECT_EQ(cpu()->PC, 0x150);
    click("Debug data", "Reset");
    EXPECT_EQ(cpu()->PC, 0x100);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_TRUE(shows("Debug data", "PC: 100 SP: FFFE"));
}

TEST_F(DebugControlsTest, VolumeSliderShowsTwiceTheVolumeAndSetsHalfItsValue) {
    frames(2);
    EXPECT_EQ(program()->volume, 50);
    EXPECT_TRUE(shows("Debug data", "Volume 100"));
    // Ctrl+click turns the slider into a field for a typed value.
    SDL_Event ctrl = {};
    ctrl.type = SDL_KEYDOWN;
    ctrl.key.keysym.sym = SDLK_LCTRL;
    ctrl.key.keysym.mod = KMOD_LCTRL;
    send(ctrl);
    click("Debug data", "Volume");
    ctrl.type = SDL_KEYUP;
    ctrl.key.keysym.mod = 0;
    send(ctrl);
    frame();
    // Select what is there and type over it.
    debug()->imguiCtrl = true;
    sendKey(SDLK_a, true);
    debug()->imguiCtrl = true;
    frame();
    sendKey(SDLK_a, false);
    frame();
    type("35");
    pressEnter();
    EXPECT_EQ(program()->volume, 17);
    frame();
    EXPECT_TRUE(shows("Debug data", "Volume 34"));
}

TEST_F(DebugControlsTest, MuteTogglesAndRenewsTheTitle) {
    frames(2);
    program()->needsTitleUpdate = false;
    click("Debug data", "Mute");
    EXPECT_TRUE(program()->isMuted);
    EXPECT_TRUE(program()->needsTitleUpdate);
    ASSERT_NE(findWidget("Debug data", "Unmute"), nullptr);
    click("Debug data", "Unmute");
    EXPECT_FALSE(program()->isMuted);
}

TEST_F(DebugControlsTest, IllegalOpcodeOpensAPopupWhoseOkClearsTheFlag) {
    buildMachine(nullptr);
    mmu()->romData[0x150] = 0xD3;
    setPaused(false, program(), cpu());
    frames(3);
    ASSERT_TRUE(cpu()->didHitIllegalOpcode);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_TRUE(shows("Illegal Opcode", "Illegal opcode hit"));
    click("Illegal Opcode", "OK");
    EXPECT_FALSE(cpu()->didHitIllegalOpcode);
    frame();
    EXPECT_FALSE(shows("Illegal Opcode", "Illegal opcode hit"));
}

TEST_F(DebugControlsTest, TilePicturesFollowVideoMemoryAlsoAcrossRestores) {
    setPaused(false, program(), cpu());
    frames(2);
    const int32_t firstRow[8] = {0, 0, 2, 2, 1, 1, 3, 3};
    for (int c = 0; c < 8; c++) EXPECT_EQ(debug()->tileTextures[1].tilePixels[c], firstRow[c]) << c;
    EXPECT_TRUE(debug()->tileTextures[1].tileDirty) << "waits for the render thread's upload";
    for (TileTexture& tile : debug()->tileTextures) tile.tileDirty = false;  // as after the upload
    // Reset clears video memory without the bus.
    click("Debug data", "Pause");
    click("Debug data", "Reset");
    frame();
    for (int c = 0; c < 8; c++) EXPECT_EQ(debug()->tileTextures[1].tilePixels[c], 0) << c;
    EXPECT_TRUE(debug()->tileTextures[1].tileDirty);
    EXPECT_FALSE(debug()->tileTextures[2].tileDirty) << "an unchanged tile is not uploaded again";
}
