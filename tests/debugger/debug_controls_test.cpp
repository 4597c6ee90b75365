// The Debug Controls and Sound Control of "Debug data", the illegal-opcode
// popup and the tile pictures, over the running machine.
#include <vector>

#include "core/hardware_timing.h"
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

TEST_F(DebugControlsTest, StepThenBackRestoresEachMachineThroughTheRecordingAndTheHistory) {
    frames(2);
    // Some 260 instructions in: the ring is full by then.
    addRegisterBreakpoint(debug(), "A", ConditionCustomValue, 0x42);
    click("Debug data", "Debug Recording (Slow)");
    ASSERT_TRUE(debug()->recordingEnabled);
    runUntilHit();
    frame();
    int64_t recorded = historyInstructionCount(cpu(), debug());
    EXPECT_GT(recorded, 200);
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: " + std::to_string(recorded)));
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
    // On into the instructions recorded while the game ran: past the 60 the
    // recording keeps, through the history, to where recording began.
    int64_t cycles = cpu()->totalCycles;
    int back = 30;
    for (; findWidget("Debug data", "Back"); back++) {
        ASSERT_LT(back, 100000);
        click("Debug data", "Back");
        EXPECT_LT(cpu()->totalCycles, cycles) << "Back " << back + 1;
        cycles = cpu()->totalCycles;
    }
    EXPECT_EQ(back, 30 + recorded);
    EXPECT_TRUE(shows("Debug data", "Number of instructions recorded: 0"));
    EXPECT_TRUE(shows("Debug data", "Back reached the start of the history: recording began here."));
    // Stepping all of them again comes back to the machine at the hit, byte for byte.
    for (int step = 0; step < back - 30; step++) click("Debug data", "Step");
    EXPECT_TRUE(bytesOf(cpu(), sizeof(CPU)) == cpus[0]);
    EXPECT_TRUE(bytesOf(mmu(), sizeof(MMU)) == mmus[0]);
}

TEST_F(DebugControlsTest, BackIsNoLongerOfferedOnceTheMachineMovedOnUnrecorded) {
    frames(2);
    addRegisterBreakpoint(debug(), "A", ConditionCustomValue, 0x42);
    click("Debug data", "Debug Recording (Slow)");
    runUntilHit();
    frame();
    EXPECT_GT(historyInstructionCount(cpu(), debug()), 60);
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

// While the debugger is shown the checkbox alone decides: no breakpoint is needed.
TEST_F(DebugControlsTest, RecordingRecordsWhenTickedAndEmptiesWhenSwitchedOffWhileRunning) {
    setPaused(false, program(), cpu());
    frames(2);
    click("Debug data", "Debug Recording (Slow)");
    frames(3);
    EXPECT_EQ(debug()->recordingCount, 60) << "recorded without a breakpoint";
    addPcBreakpoint(debug(), 0x7000, CompareEqual);  // never reached
    frames(2);
    EXPECT_EQ(debug()->recordingCount, 60);
    click("Debug data", "Debug Recording (Slow)");
    EXPECT_EQ(debug()->recordingCount, 0);
}

TEST_F(DebugControlsTest, ContinueAfterAHitRunsOnFromWhereTheStepsLeftTheMachine) {
    frames(2);
    addPcBreakpoint(debug(), 0x203, CompareEqual);
    runUntilHit();
    int64_t snapshots = debug()->rewindCount;
    frame();
    click("Debug data", "Step");
    click("Debug data", "Step");
    EXPECT_EQ(cpu()->PC, 0x205);
    CPU afterSteps = *cpu();
    std::vector<uint8_t> workingRAM(mmu()->workingRAM, mmu()->workingRAM + sizeof mmu()->workingRAM);
    // Continue's own frames run the machine on: look at it in the frame of the press.
    const RegisteredWidget* button = findWidget("Debug data", "Continue");
    ASSERT_NE(button, nullptr);
    moveMouse(centre(button));
    frame();
    sendMouseButton(true);
    frame();
    sendMouseButton(false);
    frame(0);  // the release presses it; no time passes, so nothing runs yet
    EXPECT_EQ(debug()->hitBreakpoint, nullptr);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, afterSteps.PC) << "the steps since the hit stay made";
    EXPECT_EQ(cpu()->A, afterSteps.A);
    EXPECT_EQ(cpu()->totalCycles, afterSteps.totalCycles);
    EXPECT_TRUE(std::vector<uint8_t>(mmu()->workingRAM, mmu()->workingRAM + sizeof mmu()->workingRAM) == workingRAM);
    EXPECT_EQ(debug()->rewindCount, snapshots) << "the snapshot of the hit stays in the ring";
    // It runs on, into the same breakpoint one loop later.
    frame();
    EXPECT_GT(cpu()->totalCycles, afterSteps.totalCycles);
}

TEST_F(DebugControlsTest, ContinueAfterAPlainPauseRunsOnWithoutGoingBack) {
    setPaused(false, program(), cpu());
    frames(10);
    click("Debug data", "Pause");
    EXPECT_TRUE(cpu()->isPaused);
    int64_t cycles = cpu()->totalCycles;
    uint16_t pc = cpu()->PC;
    EXPECT_GT(cycles, 0);
    const RegisteredWidget* button = findWidget("Debug data", "Continue");
    ASSERT_NE(button, nullptr);
    moveMouse(centre(button));
    frame();
    sendMouseButton(true);
    frame();
    sendMouseButton(false);
    frame(0);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, pc);
    EXPECT_EQ(cpu()->totalCycles, cycles) << "moved back to the reset state's snapshot";
    frame();
    EXPECT_GT(cpu()->totalCycles, cycles);
}

TEST_F(DebugControlsTest, TheContinueKeyWhileRunningDoesNothing) {
    bindingMapInsert(&program()->input.keyBindings, SDLK_c, DebuggerContinue);
    setPaused(false, program(), cpu());
    frames(20);
    int64_t snapshots = debug()->rewindCount;
    sendKey(SDLK_c, true, KMOD_NONE, GameWindowId);
    frame(0);
    int64_t cycles = cpu()->totalCycles;
    EXPECT_GT(cycles, 0) << "not back at the reset state";
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(debug()->rewindCount, snapshots);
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

TEST_F(DebugControlsTest, VolumeSliderShowsTwiceTheVolumeAndSetsHalfItsValueClampingTypedValues) {
    struct Case {
        const char* typed;
        int32_t volume;
        const char* shown;
    };
    // A typed value outside 0 to 100 is taken as the nearest end: 9999 once
    // gave volume 4999, whose mix wrapped to full-scale noise.
    const Case cases[] = {{"35", 17, "Volume 34"}, {"9999", 50, "Volume 100"}, {"-7", 0, "Volume 0"}};
    frames(2);
    EXPECT_EQ(program()->volume, 50);
    EXPECT_TRUE(shows("Debug data", "Volume 100"));
    for (const Case& c : cases) {
        // Ctrl+click turns the slider into a field for a typed value.
        sendKey(SDLK_LCTRL, true, KMOD_LCTRL);
        click("Debug data", "Volume");
        sendKey(SDLK_LCTRL, false);
        frame();
        // Select what is there (Ctrl+A) and type over it.
        sendKey(SDLK_a, true, KMOD_LCTRL);
        frame();
        sendKey(SDLK_a, false, KMOD_LCTRL);
        frame();
        type(c.typed);
        pressEnter();
        EXPECT_EQ(program()->volume, c.volume) << c.typed;
        frame();
        EXPECT_TRUE(shows("Debug data", c.shown)) << c.typed << "\n" << registryDump();
    }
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

// The Timer/Divider section with a clock cartridge, the LCD section and the
// Bank Data section, each opened through its header.
TEST_F(DebugControlsTest, TimerLcdAndBankSectionsShowTheMachine) {
    buildMachine("mbc_mbc3_clock");
    mmu()->divider = 0x2A;
    mmu()->timer = 7;
    mmu()->isTimerEnabled = true;
    mmu()->timerModulo = 200;
    RTC* rtc = &mmu()->rtc;
    rtc->daysHigh = 1;
    rtc->days = 45;
    rtc->hours = 13;
    rtc->minutes = 7;
    rtc->seconds = 59;
    rtc->isStopped = true;
    rtc->latchedDays = 44;
    rtc->latchedHours = 12;
    rtc->latchedMinutes = 6;
    rtc->latchedSeconds = 58;
    LCD* lcd = &mmu()->lcd;
    lcd->scx = 3;
    lcd->scy = 4;
    lcd->wx = 7;
    lcd->wy = 9;
    lcd->lyc = 100;
    lcd->windowTileMap = 1;
    lcd->spriteHeight = 16;
    lcd->stat = 0x48;
    mmu()->isDMAOccurring = true;
    mmu()->currentDMAAddress = 0xC012;
    mmu()->currentROMBank = 2;
    struct Case {
        const char* section;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"Timer/Divider",
         {"Divider: 42", "Timer: 7, Timer Enabled: true", "Timer Modulo: 200",
          "RTC -- Days High: 1, Days: 45, Hours: 13, Minutes 7, Seconds: 59",
          "Is RTC stopped: true, Did RTC overflow: false", "Latched -- Days: 44, Hours: 12, Minutes 6, Seconds: 58"}},
        {"LCD",
         {"Enabled: true", "Mode: VBlank", "scx: 3 scy: 4", "wx: 7 wy: 9", "ly: 153 lyc: 100",
          "Window Tile Map: 1", "Sprite height Tall", "Is DMA Occurring: true",
          "STAT interrupts enabled: LYC: true, OAM:false , VBlank: false, HBlank true",
          "DMA src: C012, DMA dest: FE12"}},
        {"Bank Data",
         {"MBC: MBC3, Banking Mode: 0", "ROM Bank: 2, RAM Bank: 0", "Has RAM: true, Has Battery: true, Has RTC: true",
          "RAM Size: 32768", "ROM Size 65536"}},
    };
    frames(2);
    for (const Case& c : cases) {
        openSection(c.section);
        for (const std::string& text : c.texts) {
            bool shown = shows("Debug data", text);
            // The RAM line also says whether RAM is enabled.
            if (!shown && text.rfind("RAM Size", 0) == 0) {
                for (const std::string& line : textsOf("Debug data")) shown |= line.find(text) != std::string::npos;
            }
            EXPECT_TRUE(shown) << c.section << ": " << text << "\n" << registryDump();
        }
        click("Debug data", c.section);  // closed again, so the next header stays in view
    }
}

// "Hardware timing" is a choice for the next Reset: ticking it changes nothing
// until then; Reset starts the machine from power-on in the chosen model (the
// start-up program's C = 0x13 in the hardware model, 0x0D in the specified one).
TEST_F(DebugControlsTest, HardwareTimingTakesEffectAtTheNextReset) {
    frames(2);
    struct Choice {
        TimingModel model;
        uint8_t c;
    } choices[] = {{TimingHardware, 0x13}, {TimingSpecified, 0x0D}};
    for (const Choice& choice : choices) {
        TimingModel before = timingModelOf(mmu());
        click("Debug data", "Hardware timing");
        frame();
        EXPECT_EQ(program()->timingModel, choice.model);
        EXPECT_EQ(timingModelOf(mmu()), before) << "not before the Reset";
        click("Debug data", "Reset");
        EXPECT_EQ(timingModelOf(mmu()), choice.model);
        EXPECT_EQ(cpu()->PC, 0x0100);
        EXPECT_EQ(cpu()->C, choice.c);
        setPaused(false, program(), cpu());
        frames(2);
        EXPECT_GT(cpu()->totalCycles, 0) << "the game runs on in the model";
    }
}
