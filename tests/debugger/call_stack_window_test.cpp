// The Call Stack and Messages windows over running programs.
#include "interface_test_support.h"

// Runs small programs with the Call Stack or Messages window open and compares the listed lines
// with where the program stopped. Calls are recorded only while the Call Stack window is open, so
// it is opened before the program is let run on to a breakpoint. The wait helper looks only at the
// pause flag, so the machine has to be continued before each wait.
class CallStackWindowTest : public InterfaceTest {
protected:
    bool runUntilPaused() {
        for (int i = 0; i < 30 && !cpu()->isPaused; i++) frame();
        return cpu()->isPaused;
    }
};

TEST_F(CallStackWindowTest, FramesOfTheNestedCallsAreListedAndShownInTheDisassembler) {
    buildMachine("run_controls");
    frames(2);
    EXPECT_FALSE(debug()->keepCallStack);
    click("Debug data", "Call Stack");
    EXPECT_TRUE(debug()->keepCallStack) << "kept while the window is open";
    frames(2);
    EXPECT_TRUE(shows("Call Stack", "No calls seen since this window opened.")) << registryDump();
    // inner, called from outer, called from the main loop.
    addPcBreakpoint(debug(), 0x240, CompareEqual);
    continueAfterBreak(debug(), mmu(), cpu(), program());
    ASSERT_TRUE(runUntilPaused());
    ASSERT_EQ(cpu()->PC, 0x240);
    frames(2);
    // Each call pushes a two-byte return address, so two calls take SP from DFF0 down to DFEC.
    EXPECT_TRUE(shows("Call Stack", "PC: 0240 SP: DFEC, 2 calls deep")) << registryDump();
    ASSERT_NE(findWidget("Call Stack", "RET 0203 -> 0240##frame1"), nullptr) << registryDump();
    ASSERT_NE(findWidget("Call Stack", "RET 0183 -> 0200##frame0"), nullptr) << registryDump();

    // A frame's line leads to its return address, here 0183, and not to the routine's start at
    // 0200.
    click("Call Stack", "RET 0183 -> 0200##frame0");
    EXPECT_TRUE(debug()->showDisassembler);
    frames(2);
    const RegisteredWidget* line = findWidget("Disassembler", "Breakpoint##disassembler183");
    ASSERT_NE(line, nullptr) << registryDump();
    EXPECT_TRUE(line->visible);

    // Out of both routines: no frame is left.
    deleteBreakpointAndItsHit(findPcBreakpointAt(0x240, debug()), debug());
    // 0x184 lies just past the outer call's return address, so both routines have returned by
    // then.
    addPcBreakpoint(debug(), 0x184, CompareEqual);
    continueAfterBreak(debug(), mmu(), cpu(), program());
    ASSERT_TRUE(runUntilPaused());
    frames(2);
    EXPECT_TRUE(shows("Call Stack", "PC: 0184 SP: DFF0, 0 calls deep")) << registryDump();

    click("Call Stack", "#close");
    EXPECT_FALSE(debug()->keepCallStack);
}

TEST_F(CallStackWindowTest, MessagesFromLdDDAreListedNewestLast) {
    buildMachine("debug_hooks");
    frames(2);
    click("Debug data", "Messages");
    frames(2);
    EXPECT_TRUE(shows("Messages", "0 messages (the last 1000 are kept)")) << registryDump();
    continueAfterBreak(debug(), mmu(), cpu(), program());
    ASSERT_TRUE(runUntilPaused());
    frames(2);
    std::vector<std::string> texts = textsOf("Messages");
    // One line for the count and one for each of the two messages.
    ASSERT_EQ(texts.size(), 3u) << registryDump();
    EXPECT_EQ(texts[0], "2 messages (the last 1000 are kept)");
    EXPECT_EQ(texts[1], "Hello %r1% from Kaveo");
    EXPECT_EQ(texts[2], ".tab");
}
