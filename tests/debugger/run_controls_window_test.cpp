// Step Over, Step Out, Step Frame, Run to Here and the LD B,B checkbox, pressed
// in "Debug data" and the Disassembler over a running program.
#include "core/inspect.h"
#include "interface_test_support.h"

namespace {

// Addresses in run_controls.s.
constexpr uint16_t CallOuter = 0x180;
// A CALL takes three bytes, so 0x180 + 3 is the return address that Step Over from CallOuter has
// to reach.
constexpr uint16_t AfterOuter = 0x183;
constexpr uint16_t AfterInner = 0x203;
constexpr uint16_t IncD = 0x204;
constexpr uint16_t Inner = 0x240;
constexpr uint16_t StackTop = 0xDFF0;

}  // namespace

// Each test brings the machine to a known address with stopAt, presses a control, lets
// runUntilPaused run frames until it ends, and then checks PC and SP, and in places hitBreakpoint,
// which tells a control's own stop from a user breakpoint.
class RunControlsWindowTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        buildMachine("run_controls");
        frames(2);
    }

    // Runs until the machine pauses; false when it has not within the frames.
    bool runUntilPaused(int maxFrames = 30) {
        // The pause flag is tested before each frame, so a machine that is already paused returns
        // true without running. The tests therefore check PC or LY after it as well.
        for (int i = 0; i < maxFrames && !cpu()->isPaused; i++) frame();
        return cpu()->isPaused;
    }

    // Stops at the address through a breakpoint, which is then deleted again.
    void stopAt(uint16_t address) {
        // The breakpoint has to go again before the test proper, or the next pass over this
        // address would stop the machine in place of the control under test. An ASSERT that fails
        // in here ends stopAt, not the calling test.
        addPcBreakpoint(debug(), address, CompareEqual);
        continueAfterBreak(debug(), mmu(), cpu(), program());
        ASSERT_TRUE(runUntilPaused());
        ASSERT_EQ(cpu()->PC, address);
        deleteBreakpointAndItsHit(findPcBreakpointAt(address, debug()), debug());
        frames(2);
    }
};

TEST_F(RunControlsWindowTest, StepOverRunsACallThroughTheVBlankInterruptsItTakes) {
    stopAt(CallOuter);
    // A one-byte counter that may wrap, which is why the difference below is cast back to uint8_t:
    // 0xFF before and 0x01 after count as 2.
    uint8_t vblanks = peekByte(0xFF80, mmu());
    int64_t cycles = cpu()->totalCycles;
    click("Debug data", "Step Over");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, AfterOuter);
    // SP back at its main loop value shows that the call really returned, rather than PC passing
    // this address at another stack depth.
    EXPECT_EQ(cpu()->SP, StackTop);
    EXPECT_EQ(debug()->hitBreakpoint, &debug()->runControlStop);
    // The routine runs for about two frames: VBlank handlers ran on the way and it did not stop in them.
    EXPECT_GE((uint8_t)(peekByte(0xFF80, mmu()) - vblanks), 1);
    // 70224 cycles are one frame, 154 lines of 456 cycles, so a run longer than that must have met
    // a VBlank.
    EXPECT_GT(cpu()->totalCycles - cycles, 70224);
    frames(2);
    EXPECT_NE(findWidget("Debug data", "Step Over"), nullptr) << "offered again at the stop";
}

TEST_F(RunControlsWindowTest, StepOverOnAnInstructionThatIsNoCallIsOneStep) {
    stopAt(AfterOuter);
    click("Debug data", "Step Over");
    // No frames are run in between: the step is complete when the click returns, and no control is
    // left pending. The instruction here is one byte long, so PC moves by 1.
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, AfterOuter + 1);
    EXPECT_EQ(debug()->runControl.kind, RunControlNone);
}

TEST_F(RunControlsWindowTest, StepOutLeavesTheNestedRoutineThenItsCaller) {
    stopAt(Inner);
    click("Debug data", "Step Out");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, AfterInner);
    // The outer routine's return address is still on the stack: 0xDFF0 - 2 = 0xDFEE. The second
    // Step Out pops it and SP is back at StackTop.
    EXPECT_EQ(cpu()->SP, StackTop - 2);
    frames(2);
    click("Debug data", "Step Out");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, AfterOuter);
    EXPECT_EQ(cpu()->SP, StackTop);
}

TEST_F(RunControlsWindowTest, PauseCancelsAControlThatWouldNeverEnd) {
    // In the main loop no return lifts SP above where it stands.
    stopAt(CallOuter);
    click("Debug data", "Step Out");
    frames(5);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_TRUE(shows("Debug data", "Running to the end of Step Out")) << registryDump();
    // Pause has to do two things here, stop the machine and drop the pending control. If the
    // control stayed, it could stop the machine again after Continue.
    click("Debug data", "Pause");
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_EQ(debug()->runControl.kind, RunControlNone);
    // Continuing afterwards runs freely: nothing stops the machine.
    click("Debug data", "Continue");
    frames(10);
    EXPECT_FALSE(cpu()->isPaused);
}

TEST_F(RunControlsWindowTest, RunToHereFromTheDisassemblerStopsAtThatLine) {
    frames(2);
    click("Debug data", "Disassembler");
    frames(2);
    typeInto("Disassembler", "##disassembler_goto", "204");
    pressEnter();
    // Dear ImGui shows the text before ## and takes the rest into the widget's ID, so the address
    // in hex picks this line's button among many that all read ">".
    click("Disassembler", ">##runtohere204");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, IncD);
    EXPECT_EQ(debug()->hitBreakpoint, &debug()->runControlStop);
    // The line's breakpoint button was not taken: no breakpoint was added.
    EXPECT_EQ(debug()->breakpointCount, 0);
}

TEST_F(RunControlsWindowTest, StepFrameEndsAtTheStartOfTheNextVBlank) {
    stopAt(Inner);
    click("Debug data", "Step Frame");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(mmu()->lcd.mode, VBlank);
    EXPECT_EQ(mmu()->lcd.ly, 144);
    // The first Step Frame began in the middle of a frame and may be shorter. Counting from its
    // end, at a VBlank start, makes the second one a whole frame.
    int64_t cycles = cpu()->totalCycles;
    frames(2);
    click("Debug data", "Step Frame");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(mmu()->lcd.ly, 144);
    // One whole frame later, to within the instruction that crossed it.
    EXPECT_NEAR((double)(cpu()->totalCycles - cycles), 70224.0, 24.0);
}

TEST_F(RunControlsWindowTest, StepFrameWithTheLcdOffRunsOneFrameOfCycles) {
    stopAt(Inner);
    // Clearing bit 7 of LCDC turns the LCD off. LY then stands still and no VBlank comes, so the
    // control needs the cycle count to end.
    ASSERT_EQ(pokeByte(0xFF40, 0x00, mmu(), debug()), PokeDone);
    ASSERT_FALSE(mmu()->lcd.isEnabled);
    int64_t cycles = cpu()->totalCycles;
    click("Debug data", "Step Frame");
    ASSERT_TRUE(runUntilPaused());
    int64_t ran = cpu()->totalCycles - cycles;
    EXPECT_GE(ran, 70224);
    // The machine stops between instructions, so it may overshoot the frame, but by less than the
    // longest instruction, which takes 24 cycles.
    EXPECT_LT(ran, 70224 + 24);
}

TEST_F(RunControlsWindowTest, TheRunControlKeysActFromTheGameWindow) {
    // The test binds the keys itself, so it does not depend on which keys are bound by default.
    bindingMapInsert(&program()->input.keyBindings, SDLK_o, DebuggerStepOver);
    bindingMapInsert(&program()->input.keyBindings, SDLK_t, DebuggerStepOut);
    bindingMapInsert(&program()->input.keyBindings, SDLK_v, DebuggerStepFrame);
    stopAt(Inner);
    sendKey(SDLK_t, true, KMOD_NONE, GameWindowId);
    frame();
    sendKey(SDLK_t, false, KMOD_NONE, GameWindowId);
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, AfterInner);
    stopAt(CallOuter);
    sendKey(SDLK_o, true, KMOD_NONE, GameWindowId);
    frame();
    sendKey(SDLK_o, false, KMOD_NONE, GameWindowId);
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, AfterOuter);
    sendKey(SDLK_v, true, KMOD_NONE, GameWindowId);
    frame();
    sendKey(SDLK_v, false, KMOD_NONE, GameWindowId);
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(mmu()->lcd.ly, 144);
}

TEST_F(RunControlsWindowTest, BackAfterALongControlGoesOnThroughTheHistoryToWhereRecordingBegan) {
    stopAt(CallOuter);
    click("Debug data", "Debug Recording (Slow)");
    ASSERT_TRUE(debug()->recordingEnabled);
    uint16_t sp = cpu()->SP;
    click("Debug data", "Step Over");
    ASSERT_TRUE(runUntilPaused(60));
    ASSERT_EQ(cpu()->PC, AfterOuter);
    frames(2);
    ASSERT_EQ(debug()->recordingCount, RecordingSlots);
    int backs = 0;
    while (findWidget("Debug data", "Back")) {
        click("Debug data", "Back");
        // The bound turns a Back that makes no progress into a failure instead of an endless loop.
        ASSERT_LT(++backs, 100000);
    }
    // The recording was full before the first Back, so more presses than it has slots show that
    // the older steps came from elsewhere.
    EXPECT_GT(backs, RecordingSlots) << "past the instructions the recording keeps";
    EXPECT_EQ(cpu()->PC, CallOuter) << "where recording began";
    EXPECT_EQ(cpu()->SP, sp);
    EXPECT_TRUE(shows("Debug data", "Back reached the start of the history: recording began here."))
        << registryDump();
}

TEST_F(RunControlsWindowTest, TheLdBBCheckboxDecidesWhetherTheSourceBreakpointStops) {
    buildMachine("debug_hooks");
    frames(2);
    EXPECT_TRUE(findWidget("Debug data", "Break on LD B,B"));
    continueAfterBreak(debug(), mmu(), cpu(), program());
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(debug()->hitBreakpoint, &debug()->sourceStop);
    EXPECT_EQ(cpu()->C, 0x11);

    buildMachine("debug_hooks");
    frames(2);
    click("Debug data", "Break on LD B,B");
    // The checkbox and the field have opposite senses: unticking "Break on LD B,B" sets
    // ldBBIgnored. C tells how far the program came, 0x11 at the stop and 0x22 when it runs on.
    EXPECT_TRUE(debug()->ldBBIgnored);
    continueAfterBreak(debug(), mmu(), cpu(), program());
    frames(10);
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(cpu()->C, 0x22);
}

TEST_F(RunControlsWindowTest, BreakpointsAndRunToHereFromABankedLineStopOnlyInThatBank) {
    buildMachine("banked_code");
    frames(2);
    click("Debug data", "Disassembler");
    frames(2);
    typeInto("Disassembler", "##disassembler_goto", "2:4000");
    pressEnter();
    // The button's ID holds the address without a bank, so the bank has to come from the line that
    // "2:4000" brought into the listing.
    click("Disassembler", "Breakpoint##disassembler4000");
    ASSERT_EQ(debug()->breakpointCount, 1);
    continueAfterBreak(debug(), mmu(), cpu(), program());
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, 0x4000);
    EXPECT_EQ(mmu()->currentROMBank, 2u);
    EXPECT_EQ(peekByte(0xFF81, mmu()), 1) << "bank 1's routine ran first without a stop";
    EXPECT_EQ(peekByte(0xFF82, mmu()), 0);
    frames(2);
    // The listing follows the stop in the mapped bank 2: the line's button deletes that breakpoint.
    click("Disassembler", "Delete Breakpoint##disassembler4000");
    EXPECT_EQ(debug()->breakpointCount, 0);

    typeInto("Disassembler", "##disassembler_goto", "1:4000");
    pressEnter();
    click("Disassembler", ">##runtohere4000");
    ASSERT_TRUE(runUntilPaused());
    EXPECT_EQ(cpu()->PC, 0x4000);
    EXPECT_EQ(mmu()->currentROMBank, 1u);
    // Bank 1's count is still 1 because the stop comes before its routine runs a second time. Bank
    // 2's count went from 0 to 1, so its routine at the same address ran without a stop.
    EXPECT_EQ(peekByte(0xFF81, mmu()), 1);
    EXPECT_EQ(peekByte(0xFF82, mmu()), 1);
}

TEST_F(RunControlsWindowTest, TheRunControlKeysTypedIntoAFieldActOnNothing) {
    bindingMapInsert(&program()->input.keyBindings, SDLK_o, DebuggerStepOver);
    bindingMapInsert(&program()->input.keyBindings, SDLK_v, DebuggerStepFrame);
    stopAt(CallOuter);
    openBreakpointsWindow();
    // These are the two letters bound above. The frames that follow give a control started by
    // mistake time to move PC.
    typeInto("Breakpoints", "##access_first", "ov");
    frames(5);
    EXPECT_TRUE(cpu()->isPaused);
    EXPECT_EQ(cpu()->PC, CallOuter);
    EXPECT_EQ(debug()->runControl.kind, RunControlNone);
}
