// The harness itself: frames are built over the running machine, widgets are
// found by their labels and pressed through the input hand-over.
#include "interface_test_support.h"

TEST_F(InterfaceTest, DebugDataShowsTheMachineAndItsWindowButtonsOpenWindows) {
    openSection("CPU");
    for (const char* text : {"A: 1 B: 0 C: D D: 0", "E: D8 F: B0 H: 1 L: 4D", "PC: 100 SP: FFFE",
                             "Z: 1 N: 0 H: 1 C 1", "Next instruction to execute: 0", "Is halted: false",
                             "Total Cycles: 0"}) {
        EXPECT_TRUE(shows("Debug data", text)) << text << "\n" << registryDump();
    }
    for (const char* label : {"Memory Viewer", "Disassembler", "Breakpoints", "OAM Debug", "Background Tiles",
                              "Sound Debug"}) {
        const RegisteredWidget* button = findWidget("Debug data", label);
        ASSERT_NE(button, nullptr) << label;
        EXPECT_TRUE(button->visible) << label;
    }
    click("Debug data", "Breakpoints");
    EXPECT_TRUE(debug()->showBreakpoints);
    frames(2);
    ASSERT_NE(findWidget("Breakpoints", "#close"), nullptr);
    click("Breakpoints", "#close");
    EXPECT_FALSE(debug()->showBreakpoints);
}

TEST_F(InterfaceTest, EveryInspectionWindowOpensAndClosesThroughItsFlag) {
    struct Case {
        const char* name;
        bool DebugState::*flag;
    };
    const Case cases[] = {
        {"Memory Viewer", &DebugState::showMemoryViewer}, {"Disassembler", &DebugState::showDisassembler},
        {"OAM Debug", &DebugState::showOamDebug},         {"Background Tiles", &DebugState::showBackgroundTiles},
        {"Sound Debug", &DebugState::showSoundDebug},     {"Video Memory", &DebugState::showVideoMemory},
        {"Watches", &DebugState::showWatches},            {"Memory Search", &DebugState::showMemorySearch},
    };
    frames(2);
    for (const Case& c : cases) {
        click("Debug data", c.name);
        EXPECT_TRUE(debug()->*c.flag) << c.name;
        frames(2);
        click(c.name, "#close");
        EXPECT_FALSE(debug()->*c.flag) << c.name;
    }
}

TEST_F(InterfaceTest, ClicksWithoutMouseFocusOnTheDebuggerPressNothing) {
    // The mouse position comes from whichever window has the mouse: with the
    // game window focused, a click there must not press the widget at the same place.
    frames(2);
    const RegisteredWidget* button = findWidget("Debug data", "Breakpoints");
    ASSERT_NE(button, nullptr);
    debug()->imguiMouseFocus = false;
    moveMouse(centre(button));
    frame();
    sendMouseButton(true);
    frame();
    sendMouseButton(false);
    frame();
    EXPECT_FALSE(debug()->showBreakpoints);
}

TEST_F(InterfaceTest, TextBeyondTheHandOverBufferIsDroppedWithoutOverrun) {
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    strcpy(event.text.text, "0123456789abcdefghij");  // 20 bytes
    send(event);
    send(event);
    EXPECT_EQ(std::string(debug()->imguiTextInput), "0123456789abcdefghij0123456789a");
    EXPECT_EQ(debug()->imguiTextCursor, debug()->imguiTextInput + 31);
    frame();
    EXPECT_EQ(debug()->imguiTextInput[0], 0);
    EXPECT_EQ(debug()->imguiTextCursor, debug()->imguiTextInput);
}

TEST_F(InterfaceTest, KeyCodesOf512AndAboveAreNotHandedOver) {
    sendKey(SDLK_F1, true);  // 0x4000003A: the scancode bit removed leaves 58
    frame();
    EXPECT_EQ(debug()->imguiKey, 58);
    EXPECT_TRUE(ImGui::GetIO().KeysDown[58]);
    sendKey(SDLK_F1, false);
    frame();
    debug()->imguiKey = 600;
    debug()->imguiKeyDown = true;
    frame();  // must neither write past KeysDown nor change any key
    for (bool down : ImGui::GetIO().KeysDown) EXPECT_FALSE(down);
}

TEST_F(InterfaceTest, OnlyTheLastKeyEventOfAPassReachesTheInterface) {
    sendKey(SDLK_a, true);
    sendKey(SDLK_c, true);
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[97]);
    EXPECT_TRUE(ImGui::GetIO().KeysDown[99]);
}
