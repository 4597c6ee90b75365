// The debugger's interface over a real machine, without a window or OpenGL:
// each frame goes through the real input hand-over (events to the front end's
// handleEvent and collectDebuggerInput, then startDebuggerInterfaceFrame), the
// frame driver and buildDebuggerInterface. Widgets are found by window and
// label in the registry the debugger's widget helpers fill.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/debugger_interface.h"
#include "debugger/debugger_window.h"
#include "debugger/interface_data.h"
#include "debugger/widgets.h"
#include "frontend/input.h"
#include "snapshots/snapshot_test_support.h"

constexpr uint64_t FrameMicroseconds = 16667;
// The SDL window ids the harness's events carry: the debugger window's and
// the game window's (there are no real windows here).
constexpr uint32_t DebuggerWindowId = 7;
constexpr uint32_t GameWindowId = 3;

class InterfaceTest : public SnapshotTest {
protected:
    EventContext events = {};

    void SetUp() override {
        SnapshotTest::SetUp();
        buildMachine("debugger_target");
    }

    void TearDown() override {
        destroyDebuggerInterfaceContext(program());
        setDebuggerInterfaceBuilder(program(), nullptr);
        SnapshotTest::TearDown();
    }

    // A null name builds the 32 KB NOP image.
    void buildMachine(const char* romName) {
        if (program() && program()->imguiContext) destroyDebuggerInterfaceContext(program());
        releaseStateMachine(&machine);
        build(romName);
        createDebuggerInterfaceContext(program(), nullptr);
        installDebuggerInterface(program());
        widgetRegistry()->isKept = true;
        // As "-d" starts it: shown and paused.
        debug()->debuggerShown = true;
        setPaused(true, program(), cpu());
        debug()->imguiTextCursor = debug()->imguiTextInput;
        events = {};
        events.debug = debug();
        events.program = program();
        events.debuggerInput = collectDebuggerInput;
        events.isDebuggerWindow = isDebuggerWindowEvent;
        setDebuggerWindowId(program(), DebuggerWindowId);
        // The debugger window has the keyboard, as after the user clicked it.
        sendWindowEvent(DebuggerWindowId, SDL_WINDOWEVENT_FOCUS_GAINED);
        // The mouse is over the debugger window unless a test moves it away.
        debug()->imguiMouseFocus = true;
        debug()->imguiMouseX = debug()->imguiMouseY = -1000;
    }

    // One pass of the main loop with the debugger shown.
    void frame(uint64_t elapsed = FrameMicroseconds) {
        startDebuggerInterfaceFrame(debug(), program(), elapsed);
        pass(elapsed);
    }

    void frames(int count, uint64_t elapsed = FrameMicroseconds) {
        for (int i = 0; i < count; i++) frame(elapsed);
    }

    void send(const SDL_Event& event) { ASSERT_TRUE(handleEvent(&events, &event)); }

    // A key of the debugger window unless another window is named.
    void sendKey(SDL_Keycode key, bool down, uint16_t modifiers = KMOD_NONE, uint32_t windowId = DebuggerWindowId) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = windowId;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        send(event);
    }

    void sendText(const char* text, uint32_t windowId = DebuggerWindowId) {
        SDL_Event event = {};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = windowId;
        snprintf(event.text.text, sizeof event.text.text, "%s", text);
        send(event);
    }

    void sendWindowEvent(uint32_t windowId, uint8_t kind, int32_t data1 = 0, int32_t data2 = 0) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = windowId;
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        send(event);
    }

    void sendMouseButton(bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = SDL_BUTTON_LEFT;
        send(event);
    }

    // As the main loop's mouse read each pass.
    void moveMouse(ImVec2 position) {
        debug()->imguiMouseX = (int32_t)position.x;
        debug()->imguiMouseY = (int32_t)position.y;
        program()->input.thisFrame.mouseX = (int32_t)position.x;
        program()->input.thisFrame.mouseY = (int32_t)position.y;
    }

    const RegisteredWidget* findWidget(const char* window, const char* label) {
        const WidgetRegistry* registry = widgetRegistry();
        for (int32_t i = 0; i < registry->widgetCount; i++) {
            const RegisteredWidget* widget = &registry->widgets[i];
            if (strcmp(widget->window, window) == 0 && strcmp(widget->label, label) == 0) return widget;
        }
        return nullptr;
    }

    static ImVec2 centre(const RegisteredWidget* widget) {
        return ImVec2((widget->min.x + widget->max.x) / 2, (widget->min.y + widget->max.y) / 2);
    }

    // Moves onto the widget, presses for one pass and releases in the next.
    void click(const char* window, const char* label) {
        const RegisteredWidget* widget = findWidget(window, label);
        ASSERT_NE(widget, nullptr) << window << " / " << label;
        ASSERT_TRUE(widget->visible) << window << " / " << label;
        moveMouse(centre(widget));
        frame();
        sendMouseButton(true);
        frame();
        sendMouseButton(false);
        frame();
        frame(0);  // the texts and labels as the press left them; no time passes
    }

    void openSection(const char* header) {
        if (!findWidget("Debug data", header)) frames(2);
        click("Debug data", header);
    }

    // Text as typing gives it: each character's key down with its text, then the key up.
    void type(const char* text) {
        for (const char* c = text; *c; c++) {
            sendKey((SDL_Keycode)*c, true);
            char character[2] = {*c, 0};
            sendText(character);
            frame();
            sendKey((SDL_Keycode)*c, false);
            frame();
        }
    }

    void pressEnter() {
        sendKey(SDLK_RETURN, true);
        frame();
        sendKey(SDLK_RETURN, false);
        frame();
        frame(0);
    }

    // What the registry holds, for failure messages.
    std::string registryDump() {
        std::string text;
        const WidgetRegistry* registry = widgetRegistry();
        for (int32_t i = 0; i < registry->widgetCount; i++) {
            const RegisteredWidget* w = &registry->widgets[i];
            text += std::string(w->window) + " / " + w->label + (w->visible ? "" : " (hidden)") + "\n";
        }
        for (int32_t i = 0; i < registry->textCount; i++) {
            text += std::string(registry->texts[i].window) + " : " + registry->texts[i].text + "\n";
        }
        return text;
    }

    // Clicks a field and types into it.
    void typeInto(const char* window, const char* label, const char* text) {
        click(window, label);
        type(text);
    }

    void choose(const char* window, const char* combo, const char* item) {
        click(window, combo);
        std::string itemLabel = std::string(combo) + "/" + item;
        click(window, itemLabel.c_str());
    }

    std::vector<std::string> textsOf(const char* window) {
        std::vector<std::string> texts;
        const WidgetRegistry* registry = widgetRegistry();
        for (int32_t i = 0; i < registry->textCount; i++) {
            if (strcmp(registry->texts[i].window, window) == 0) texts.push_back(registry->texts[i].text);
        }
        return texts;
    }

    bool shows(const char* window, const std::string& text) {
        for (const std::string& shown : textsOf(window)) {
            if (shown == text) return true;
        }
        return false;
    }

    const ShownText* shownText(const char* window, const std::string& text) {
        const WidgetRegistry* registry = widgetRegistry();
        for (int32_t i = 0; i < registry->textCount; i++) {
            if (strcmp(registry->texts[i].window, window) == 0 && text == registry->texts[i].text) {
                return &registry->texts[i];
            }
        }
        return nullptr;
    }

    void openBreakpointsWindow() {
        frames(2);  // windows with automatic resizing are hidden on their first frame
        click("Debug data", "Breakpoints");
        // Beside "Debug data", so neither covers the other's widgets.
        ImGui::SetWindowPos("Breakpoints", ImVec2(430, 0));
        frames(2);
    }
};
