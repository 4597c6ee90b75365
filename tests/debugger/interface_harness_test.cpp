// The harness itself: frames are built over the running machine, widgets are
// found by their labels and pressed through the input hand-over.
#include "core/inspect.h"
#include "interface_test_support.h"

TEST_F(InterfaceTest, DebugDataShowsTheMachineAndItsWindowButtonsOpenWindows) {
    openSection("CPU");
    for (const char* text : {"A: 1 B: 0 C: D D: 0", "E: D8 F: B0 H: 1 L: 4D", "PC: 100 SP: FFFE",
                             "Z: 1 N: 0 H: 1 C 1", "Next instruction to execute: 0", "Is halted: false",
                             "Total Cycles: 0"}) {
        EXPECT_TRUE(shows("Debug data", text)) << text << "\n" << registryDump();
    }
    bool clockSpeedShown = false;
    for (const std::string& text : textsOf("Debug data")) {
        clockSpeedShown |= text.rfind("Clock speed: ", 0) == 0 && text.size() > 7 &&
                           text.compare(text.size() - 7, 7, " cycles") == 0;
    }
    EXPECT_TRUE(clockSpeedShown) << registryDump();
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
    sendText("0123456789abcdefghij");  // 20 bytes
    sendText("0123456789abcdefghij");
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

// Key transitions wait in a queue: each frame hands over at most one per key.
TEST_F(InterfaceTest, EveryKeyTransitionOfAPassReachesTheInterfaceOnePerKeyAFrame) {
    ImGuiIO& io = ImGui::GetIO();
    // Two keys pressed in one pass are both down.
    sendKey(SDLK_a, true);
    sendKey(SDLK_c, true);
    frame();
    EXPECT_TRUE(io.KeysDown[97]);
    EXPECT_TRUE(io.KeysDown[99]);
    // A release followed by another key's event is not lost (Backspace stuck down).
    sendKey(SDLK_a, false);
    sendKey(SDLK_c, false);
    sendKey(SDLK_LSHIFT, true, KMOD_LSHIFT);
    frame();
    EXPECT_FALSE(io.KeysDown[97]);
    EXPECT_FALSE(io.KeysDown[99]);
    EXPECT_TRUE(io.KeyShift);
    sendKey(SDLK_LSHIFT, false);
    frame();
    EXPECT_FALSE(io.KeyShift);
    // A tap inside one pass is down for one frame, then up.
    sendKey(SDLK_BACKSPACE, true);
    sendKey(SDLK_BACKSPACE, false);
    frame();
    EXPECT_TRUE(io.KeysDown[8]);
    frame();
    EXPECT_FALSE(io.KeysDown[8]);
}

TEST_F(InterfaceTest, TapsWithinOnePassEditAField) {
    openBreakpointsWindow();
    typeInto("Breakpoints", "##regbp", "2030");
    // Backspace tapped inside one pass, as a 12 ms tap is.
    sendKey(SDLK_BACKSPACE, true);
    sendKey(SDLK_BACKSPACE, false);
    frames(3);
    pressEnter();
    ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
    EXPECT_EQ(debug()->breakpoints[0].target.address, 0x203);
    // Ctrl+A and Backspace tapped inside one pass empty the field.
    typeInto("Breakpoints", "##regbp", "1234");
    sendKey(SDLK_LCTRL, true, KMOD_LCTRL);
    sendKey(SDLK_a, true, KMOD_LCTRL);
    sendKey(SDLK_a, false, KMOD_LCTRL);
    sendKey(SDLK_LCTRL, false);
    sendKey(SDLK_BACKSPACE, true);
    sendKey(SDLK_BACKSPACE, false);
    frames(4);
    type("150");
    pressEnter();
    ASSERT_EQ(debug()->breakpointCount, 2);
    EXPECT_EQ(debug()->breakpoints[1].target.address, 0x150);
}

// Seen: after clicking a debugger field and then the game window, every key
// went into the field and the game got none.
TEST_F(InterfaceTest, AfterTheGameWindowTakesTheKeyboardItsKeysGoToTheGameNotTheField) {
    bindingMapInsert(&program()->input.keyBindings, SDLK_w, Up);
    bindingMapInsert(&program()->input.keyBindings, SDLK_p, Pause);
    openBreakpointsWindow();
    click("Breakpoints", "##regbp");
    sendKey(SDLK_BACKSPACE, true);  // held in the debugger as it loses the keyboard
    frame();
    ASSERT_TRUE(debug()->debuggerCapturesKeyboard);
    sendWindowEvent(DebuggerWindowId, SDL_WINDOWEVENT_FOCUS_LOST);
    sendWindowEvent(GameWindowId, SDL_WINDOWEVENT_FOCUS_GAINED);
    sendKey(SDLK_w, true, KMOD_NONE, GameWindowId);
    sendText("w", GameWindowId);
    setPaused(false, program(), cpu());
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[8]) << "Dear ImGui was told the keyboard went";
    EXPECT_FALSE(ImGui::GetIO().KeysDown['w']);
    EXPECT_EQ(mmu()->joyPad.up, 0) << "the game's button";
    sendKey(SDLK_p, true, KMOD_NONE, GameWindowId);
    sendText("p", GameWindowId);
    frame();
    EXPECT_TRUE(cpu()->isPaused) << "the game window's action";
    sendKey(SDLK_RETURN, true);
    frame();
    sendKey(SDLK_RETURN, false);
    frame();
    EXPECT_EQ(debug()->breakpointCount, 0) << "nothing was typed into the field";
}

// Seen: typing in the debugger with no field active reached the game.
TEST_F(InterfaceTest, TheDebuggerWindowsKeysActButNeverPressTheGamesButtons) {
    bindingMapInsert(&program()->input.keyBindings, SDLK_w, Up);
    bindingMapInsert(&program()->input.keyBindings, SDLK_n, DebuggerStep);
    frames(2);
    sendKey(SDLK_w, true);
    frame();
    EXPECT_EQ(mmu()->joyPad.up, 1);
    EXPECT_FALSE(program()->input.thisFrame.actions[Up]);
    sendKey(SDLK_w, false);
    uint16_t pc = cpu()->PC;
    sendKey(SDLK_n, true);
    frame();
    EXPECT_NE(cpu()->PC, pc) << "an emulator action works from the debugger window";
    sendKey(SDLK_n, false);
    frame();
}

TEST_F(InterfaceTest, TheMouseWheelScrollsTheWindowUnderTheMouse) {
    frames(2);
    click("Debug data", "Memory Viewer");
    frames(2);
    char firstByte[16];
    auto firstRowShown = [&] {
        snprintf(firstByte, sizeof firstByte, "%02X###0000", peekByte(0, mmu()));
        return findWidget("Memory Viewer", firstByte);
    };
    const RegisteredWidget* first = firstRowShown();
    ASSERT_NE(first, nullptr) << registryDump();
    moveMouse(centre(first));
    frame();
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -3;
    send(wheel);
    EXPECT_EQ(debug()->imguiMouseWheel, -1);
    frame();
    EXPECT_EQ(debug()->imguiMouseWheel, 0) << "handed over once";
    frames(2);
    EXPECT_EQ(firstRowShown(), nullptr) << "scrolled down past the first row";
    wheel.wheel.y = 2;
    send(wheel);
    frames(3);
    EXPECT_NE(firstRowShown(), nullptr) << "and back up";
}

TEST_F(InterfaceTest, AResizeOfTheDebuggerWindowResizesTheInterface) {
    frame();
    sendWindowEvent(DebuggerWindowId, SDL_WINDOWEVENT_RESIZED, 640, 480);
    frame();
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 640);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 480);
    // Another window's resize is not the debugger's.
    sendWindowEvent(GameWindowId, SDL_WINDOWEVENT_RESIZED, 320, 288);
    frame();
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 640);
}

TEST_F(InterfaceTest, TextThatDoesNotFitIsCutAtAWholeCharacter) {
    sendText("0123456789abcdefghij0123456789");  // 30 bytes: one left
    sendText("\xC3\xA9");                        // a two-byte character does not fit
    EXPECT_EQ(std::string(debug()->imguiTextInput), "0123456789abcdefghij0123456789");
    sendText("x\xC3\xA9");  // the one byte that fits is taken, the character after it is not
    EXPECT_EQ(std::string(debug()->imguiTextInput), "0123456789abcdefghij0123456789x");
    frame();
    EXPECT_EQ(debug()->imguiTextInput[0], 0);
}

// Without a layout entry every window first opens right of "Debug data" (seen:
// "Breakpoints" opened over Step and Continue). Each is opened in turn, and
// Step and Continue are pressed through whatever lies on top.
TEST_F(InterfaceTest, OpeningEachWindowInTurnLeavesStepAndContinueClickable) {
    frames(2);
    for (const char* name : {"Breakpoints", "Memory Viewer", "Disassembler", "OAM Debug", "Background Tiles",
                             "Sound Debug"}) {
        SCOPED_TRACE(name);
        click("Debug data", name);
        frames(4);  // windows with automatic resizing settle after their first frames
        uint16_t pc = cpu()->PC;
        click("Debug data", "Step");
        EXPECT_NE(cpu()->PC, pc) << "Step pressed";
        const RegisteredWidget* button = findWidget("Debug data", "Continue");
        ASSERT_NE(button, nullptr);
        moveMouse(centre(button));
        frame();
        sendMouseButton(true);
        frame();
        sendMouseButton(false);
        frame(0);
        EXPECT_FALSE(cpu()->isPaused) << "Continue pressed";
        setPaused(true, program(), cpu());
        frames(2);
    }
}
