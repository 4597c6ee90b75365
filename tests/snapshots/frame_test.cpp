// The frame driver: budget, frames to skip, pause, single steps, stops on
// breakpoints and illegal opcodes, actions and their notices, reset.
#include "snapshot_test_support.h"
#include "snapshots/slots.h"

namespace {

// The smallest elapsed time whose budget is exactly `cycles` (a multiple of 4)
// when no cycles are left over from the previous frame.
uint64_t elapsedForBudget(int64_t cycles) {
    uint64_t elapsed = (uint64_t)(cycles * 1000000 / 4194304);
    while ((int64_t)(elapsed * 4194304 / 1000000) < cycles) elapsed++;
    return elapsed;
}

}  // namespace

TEST_F(SnapshotTest, BudgetKeepsTheRemainderBelowFourCycles) {
    build(nullptr);  // NOPs: 4 cycles each, so the executed cycles equal the budget
    pass(10);        // 41.9 cycles: b = 41
    EXPECT_EQ(cpu()->cyclesThisFrame, 40);
    EXPECT_EQ(cpu()->leftOverCyclesFromPreviousFrame, 1);
    EXPECT_EQ(cpu()->PC, 0x10A);
    pass(10);  // 41 + 1 = 42
    EXPECT_EQ(cpu()->cyclesThisFrame, 40);
    EXPECT_EQ(cpu()->leftOverCyclesFromPreviousFrame, 2);
    EXPECT_EQ(cpu()->PC, 0x114);
    pass(0);  // 0 + 2: nothing to run, the remainder stays
    EXPECT_EQ(cpu()->cyclesThisFrame, 0);
    EXPECT_EQ(cpu()->leftOverCyclesFromPreviousFrame, 2);
}

TEST_F(SnapshotTest, AbsurdElapsedTimesWrapInsteadOfOverflowing) {
    build(nullptr);
    // Far beyond any real pass: the 32-bit budget wraps (here to below zero) and
    // nothing runs; the sanitizer build checks that no arithmetic overflows.
    for (uint64_t elapsed : {UINT64_MAX, (uint64_t)1 << 41, (uint64_t)600000000}) {
        pass(elapsed);
        EXPECT_GE(cpu()->leftOverCyclesFromPreviousFrame, 0);
        EXPECT_LE(cpu()->leftOverCyclesFromPreviousFrame, 3);
    }
    EXPECT_EQ(cpu()->PC, 0x100);
}

TEST_F(SnapshotTest, OnlyTheLastFrameWithinTheBudgetIsDrawn) {
    build(nullptr);
    // A breakpoint after the first NOP stops the budget loop before any VBlank
    // could consume a skip, so the value the driver set can be read.
    debug()->debuggerShown = true;
    addPcBreakpoint(debug(), 0x101, CompareEqual);
    struct Case {
        int64_t frames;
        int32_t expected;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const Case& c : cases) {
        cpu()->PC = 0x100;
        cpu()->isPaused = false;
        cpu()->leftOverCyclesFromPreviousFrame = 0;
        debug()->hitBreakpoint = nullptr;
        LCD* lcd = &mmu()->lcd;
        lcd->ly = 0;
        lcd->mode = ScanOAM;
        lcd->modeClock = 0;  // 70020 cycles to the end of the frame
        pass(elapsedForBudget(c.frames * CyclesPerFrame));
        EXPECT_EQ(cpu()->PC, 0x101);
        EXPECT_EQ(lcd->numScreensToSkip, c.expected) << c.frames << " frames of budget";
    }
}

TEST_F(SnapshotTest, FramesToSkipCountFromTheLCDsPosition) {
    build(nullptr);
    // Switched off, the LCD stands at line 0 in HBlank and never moves, so the
    // value survives the budget: 3 frames of budget, 1 to end this one, skip 2.
    mmu()->lcd.isEnabled = false;
    mmu()->lcd.mode = HBlank;
    mmu()->lcd.ly = 0;
    mmu()->lcd.modeClock = 0;
    pass(elapsedForBudget(3 * CyclesPerFrame));
    EXPECT_EQ(mmu()->lcd.numScreensToSkip, 2);
    pass(elapsedForBudget(CyclesPerFrame / 2));
    EXPECT_EQ(mmu()->lcd.numScreensToSkip, 0);
}

TEST_F(SnapshotTest, PauseStopsTimeButNotButtonsOrSingleSteps) {
    build(nullptr);
    tap(Pause, 1000);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_TRUE(program()->needsTitleUpdate);
    uint16_t pc = cpu()->PC;
    int32_t leftOver = cpu()->leftOverCyclesFromPreviousFrame;
    int64_t timer = debug()->microsecondsSinceSnapshot;

    press(A);
    pass(1000000);
    EXPECT_EQ(cpu()->PC, pc) << "no budget while paused";
    EXPECT_EQ(cpu()->cyclesThisFrame, 0);
    EXPECT_EQ(cpu()->leftOverCyclesFromPreviousFrame, leftOver);
    EXPECT_EQ(debug()->microsecondsSinceSnapshot, timer) << "the snapshot timer stands still";
    EXPECT_EQ(mmu()->joyPad.a, 0) << "buttons are copied while paused";
    release(A);

    tap(DebuggerStep, 1000000);
    EXPECT_EQ(cpu()->PC, pc + 1) << "one NOP";
    EXPECT_EQ(cpu()->cyclesThisFrame, 0);
    pass(1000);
    EXPECT_EQ(cpu()->PC, pc + 1) << "a held step key steps once";

    program()->needsTitleUpdate = false;
    tap(Pause, 1000);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_TRUE(program()->needsTitleUpdate);
    EXPECT_GT(cpu()->PC, pc + 1);
}

TEST_F(SnapshotTest, StepIsIgnoredWhileRunning) {
    build(nullptr);
    tap(DebuggerStep, 0);
    EXPECT_EQ(cpu()->PC, 0x100);
}

TEST_F(SnapshotTest, BreakpointStopsPushesAndContinueRunsOnFromWhereItStands) {
    build(nullptr);
    debug()->debuggerShown = true;
    addPcBreakpoint(debug(), 0x110, CompareEqual);
    pass(1000);
    ASSERT_NE(debug()->hitBreakpoint, nullptr);
    EXPECT_EQ(cpu()->PC, 0x110);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_EQ(debug()->rewindCount, 2) << "the reset state and the stop";

    // Pause does not get past the breakpoint: one step, another stop, another push.
    tap(Pause, 1000);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, 0x111);
    EXPECT_EQ(cpu()->cyclesThisFrame, 4);
    EXPECT_EQ(debug()->rewindCount, 3);
    EXPECT_NE(debug()->hitBreakpoint, nullptr);

    // Continue clears the hit and runs on from the machine as it stands; the
    // snapshots of the stops stay in the ring.
    uint16_t pcAtStop = cpu()->PC;
    int64_t cyclesAtStop = cpu()->totalCycles;
    press(DebuggerContinue);
    runFrame(cpu(), mmu(), debug(), program(), 0);
    release(DebuggerContinue);
    EXPECT_EQ(debug()->hitBreakpoint, nullptr);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, pcAtStop);
    EXPECT_EQ(cpu()->totalCycles, cyclesAtStop);
    EXPECT_EQ(debug()->rewindCount, 3);
    program()->input.lastFrame = program()->input.thisFrame;
    pass(100);
    EXPECT_GT(cpu()->PC, pcAtStop);
    EXPECT_FALSE(cpu()->isPaused);

    // While the machine runs, Continue does nothing at all.
    pass(0);
    MachineBytes running = machineBytes(cpu(), mmu());
    int64_t snapshots = debug()->rewindCount;
    tap(DebuggerContinue, 0);
    expectSameMachine(running, cpu(), mmu());
    EXPECT_EQ(debug()->rewindCount, snapshots);
}

TEST_F(SnapshotTest, IllegalOpcodePausesAfterItsStepEveryTime) {
    build(nullptr);
    mmu()->romData[0x100] = 0xD3;
    pass(1000);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_TRUE(cpu()->didHitIllegalOpcode);
    EXPECT_EQ(cpu()->cyclesThisFrame, 4);
    EXPECT_EQ(debug()->rewindCount, 1) << "no snapshot for an illegal opcode";
    EXPECT_EQ(takeNotifications(), std::vector<std::string>{"Illegal opcode hit. Emulation paused."});

    tap(Pause, 1000);
    EXPECT_TRUE(cpu()->isPaused) << "the flag stays set, so the next step stops again";
    EXPECT_EQ(cpu()->cyclesThisFrame, 4);
    EXPECT_EQ(takeNotifications(), std::vector<std::string>{"Illegal opcode hit. Emulation paused."});
}

TEST_F(SnapshotTest, RewindAfterResetRestoresTheResetStateOnce) {
    build(nullptr);
    pass(1000);
    tap(Reset, 0);
    MachineBytes resetState = machineBytes(cpu(), mmu());
    pass(5000);
    tap(Rewind, 0);
    EXPECT_EQ(takeNotifications(), std::vector<std::string>{"Rewind"});
    EXPECT_EQ(cpu()->PC, 0x100);
    tap(Rewind, 0);
    EXPECT_EQ(takeNotifications(), std::vector<std::string>{"Nothing left to rewind!"});
    EXPECT_EQ(cpu()->PC, 0x100);
    takeRunningRingPositions(&resetState, mmu());
    expectSameMachine(resetState, cpu(), mmu());
}

TEST_F(SnapshotTest, SnapshotEveryFiveSecondsOfRunning) {
    build(nullptr);
    mmu()->romData[0x100] = 0x18;  // JR -2: a tight loop that runs for ever
    mmu()->romData[0x101] = 0xFE;
    for (int i = 0; i < 4; i++) pass(1000000);
    EXPECT_EQ(debug()->rewindCount, 1);
    EXPECT_EQ(debug()->microsecondsSinceSnapshot, 4000000);
    pass(1000000);
    EXPECT_EQ(debug()->rewindCount, 2);
    EXPECT_EQ(debug()->microsecondsSinceSnapshot, 0);
}

TEST_F(SnapshotTest, ActionsPostTheirNotices) {
    build(nullptr);
    strcpy(program()->homeDirectory, "/home/player/kaveo_home");
    tap(ShowHomePath, 0);
    tap(Mute, 0);
    EXPECT_TRUE(program()->isMuted);
    EXPECT_TRUE(program()->needsTitleUpdate);
    tap(Mute, 0);
    EXPECT_FALSE(program()->isMuted);
    EXPECT_EQ(takeNotifications(), std::vector<std::string>{"Kaveo Home Directory: /home/player/kaveo_home"});

    // A request held over several frames saves once; loading works the same way.
    InputState* now = &program()->input.thisFrame;
    now->saveStateRequested = true;
    now->slotNumber = 3;
    pass(0);
    pass(0);
    now->saveStateRequested = false;
    pass(0);
    now->loadStateRequested = true;
    now->slotNumber = 4;
    pass(0);
    now->loadStateRequested = false;
    pass(0);
    now->loadStateRequested = true;
    now->slotNumber = 3;
    pass(0);
    pass(0);
    EXPECT_EQ(takeNotifications(), (std::vector<std::string>{"Saved state to slot 3!", "No save state in slot 4!",
                                                             "Restored save state from slot 3!"}));
}

TEST_F(SnapshotTest, SaveFailuresAreNamedByTheirCode) {
    build(nullptr);
    // A directory where the slot file should be: it cannot be opened for writing.
    ASSERT_EQ(mkdir(slotPath(2).c_str(), 0755), 0);
    InputState* now = &program()->input.thisFrame;
    now->saveStateRequested = true;
    now->slotNumber = 2;
    pass(0);
    now->saveStateRequested = false;
    now->loadStateRequested = true;
    pass(0);
    EXPECT_EQ(takeNotifications(), (std::vector<std::string>{"Could not save state to slot 2.",
                                                             "Could not restore save state from slot 2!"}));
}

TEST_F(SnapshotTest, TypingIntoTheDebuggerNeitherActsNorPressesButtons) {
    build(nullptr);
    debug()->debuggerCapturesKeyboard = true;
    press(A);
    tap(Pause, 1000);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(mmu()->joyPad.a, 1);
    EXPECT_GT(cpu()->PC, 0x100) << "the machine still runs";
}

namespace {
int builderCalls = 0;
uint64_t builderElapsed = 0;
void countBuilds(DebugState*, MMU*, CPU*, ProgramState*, uint64_t elapsed) {
    builderCalls++;
    builderElapsed = elapsed;
}
}  // namespace

TEST_F(SnapshotTest, DebuggerInterfaceIsBuiltOnlyWhileShown) {
    build(nullptr);
    builderCalls = 0;
    setDebuggerInterfaceBuilder(program(), countBuilds);
    pass(10);
    EXPECT_EQ(builderCalls, 0);
    debug()->debuggerShown = true;
    tap(Pause, 10);
    pass(1234);
    EXPECT_EQ(builderCalls, 2) << "also while paused";
    EXPECT_EQ(builderElapsed, 1234u);
    setDebuggerInterfaceBuilder(program(), nullptr);
}

TEST_F(SnapshotTest, ResetKeepsBatteryRAMAndClockButClearsPlainRAM) {
    build("state_clock_ram");
    memset(mmu()->cartRAM, 0x5A, (size_t)mmu()->cartRAMSize);
    mmu()->rtc.minutes = 42;
    cpu()->isPaused = true;
    cpu()->didHitIllegalOpcode = true;
    mmu()->lcd.screen = mmu()->lcd.backBufferStorage;
    mmu()->lcd.backBuffer = mmu()->lcd.screenStorage;
    mmu()->lcd.screenStorage[7] = 3;
    mmu()->currentROMBank = 0;
    mmu()->timer = 9;
    debug()->debuggerShown = true;
    addPcBreakpoint(debug(), 0x150, CompareEqual);
    debug()->hitBreakpoint = &debug()->breakpoints[0];
    resetMachine(cpu(), mmu(), debug());

    EXPECT_EQ(mmu()->cartRAM[0], 0x5A);
    EXPECT_EQ(mmu()->cartRAM[mmu()->cartRAMSize - 1], 0x5A);
    EXPECT_EQ(mmu()->rtc.minutes, 42);
    EXPECT_TRUE(cpu()->isPaused) << "reset keeps the pause";
    EXPECT_FALSE(cpu()->didHitIllegalOpcode);
    EXPECT_EQ(debug()->hitBreakpoint, nullptr);
    EXPECT_EQ(mmu()->lcd.screen, mmu()->lcd.backBufferStorage) << "the pointers stay as they were";
    EXPECT_EQ(mmu()->lcd.screenStorage[7], 0u);
    EXPECT_NE(mmu()->cartRAMFile.view, nullptr);
    EXPECT_NE(mmu()->rtcFileData, nullptr);
    EXPECT_EQ(mmu()->currentROMBank, 1);
    EXPECT_EQ(mmu()->romBankMask, 3u);
    EXPECT_EQ(mmu()->ramBankMask, 15u);
    EXPECT_EQ(mmu()->timer, 0);
    EXPECT_EQ(debug()->rewindCount, 1);

    // Power-on values.
    EXPECT_EQ(cpu()->A, 0x01);
    EXPECT_EQ(cpu()->F, 0xB0);
    EXPECT_EQ(cpu()->C, 0x0D);
    EXPECT_EQ(cpu()->E, 0xD8);
    EXPECT_EQ(cpu()->H, 0x01);
    EXPECT_EQ(cpu()->L, 0x4D);
    EXPECT_EQ(cpu()->SP, 0xFFFE);
    EXPECT_EQ(cpu()->PC, 0x0100);
    EXPECT_EQ(mmu()->divider, 0xCF);
    EXPECT_EQ(mmu()->timerIncrementRate, 1024);
    EXPECT_EQ(mmu()->joyPad.selectedButtonGroup, BothButtonGroups);
    EXPECT_EQ(mmu()->joyPad.right, 1);
    EXPECT_EQ(mmu()->noiseChannel.shiftValue, 1);
    EXPECT_TRUE(mmu()->lcd.isEnabled);
    EXPECT_EQ(mmu()->lcd.mode, VBlank);
    EXPECT_EQ(mmu()->lcd.modeClock, 116);
    EXPECT_EQ(mmu()->lcd.ly, 153);
    EXPECT_EQ(mmu()->lcd.stat, 0x82);
    EXPECT_EQ(mmu()->lcd.backgroundTileSet, 1);
    EXPECT_EQ(mmu()->lcd.spriteHeight, 8);
    EXPECT_TRUE(mmu()->lcd.isBackgroundEnabled);
    EXPECT_EQ(peekIORegister(0xFF40, mmu()), 0x91);
    EXPECT_EQ(peekIORegister(0xFF47, mmu()), 0xFC);
    EXPECT_EQ(peekIORegister(0xFF00, mmu()), 0xCF);
    // The sound unit on, square 1 playing at volume 0: nothing is heard.
    EXPECT_TRUE(mmu()->isSoundEnabled);
    EXPECT_TRUE(mmu()->squareWave1Channel.isEnabled);
    EXPECT_TRUE(mmu()->squareWave1Channel.isDACEnabled);
    EXPECT_EQ(mmu()->squareWave1Channel.currentVolume, 0);
    EXPECT_EQ(mmu()->squareWave1Channel.toneFrequency, 0x7C1);
    EXPECT_EQ(mmu()->masterLeftVolume, 8);
    EXPECT_EQ(mmu()->squareWave1Channel.channelEnabledState, 3u);
    EXPECT_EQ(mmu()->waveChannel.channelEnabledState, 2u);
    EXPECT_FALSE(cpu()->isStopped);
    EXPECT_EQ(mmu()->serialCyclesLeft, 0);
    EXPECT_EQ(mmu()->soundFramesBuffer.len, SoundFramesBufferLength);
    EXPECT_EQ(mmu()->soundFramesBuffer.numItemsQueued, 0);

    // The same machine without a battery loses its RAM: fresh RAM reads 0xFF.
    mmu()->hasBattery = false;
    resetMachine(cpu(), mmu(), debug());
    EXPECT_EQ(mmu()->cartRAM[0], 0xFF);
    EXPECT_EQ(mmu()->cartRAM[mmu()->cartRAMSize - 1], 0xFF);
    EXPECT_EQ(mmu()->cartRAMFile.view, nullptr) << "the battery file belongs to battery cartridges only";
}
