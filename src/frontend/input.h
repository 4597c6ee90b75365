// Turns SDL events into this frame's Input through the binding maps, routes
// window events by window, and keeps the one game controller Kaveo uses.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "core/debug_state.h"
#include "snapshots/program_state.h"

struct ScreenTexture;

// What one event pass works on. The frontend fills it once; the pass changes
// only the Input, the controller handle and id, and the notice ring.
struct EventContext {
    SDL_Window* window;                   // the main window
    SDL_Window** debuggerWindow;          // address of the debugger's SDL window handle (may hold null)
    ScreenTexture* screen;
    SDL_GameController** controller;      // address of the open controller handle (null when none)
    SDL_JoystickID* controllerInstanceId; // joystick instance id of the open controller
    DebugState* debug;
    ProgramState* program;
    // Called for a resize of the main window (the loop passes fitScreenToWindow).
    void (*mainWindowResized)(int32_t width, int32_t height, ScreenTexture* screen);
    // Debugger hand-over: called with every event while debuggerShown is set,
    // after the event has been handled here (the loop passes collectDebuggerInput).
    void (*debuggerInput)(DebugState* debug, ProgramState* program, const SDL_Event* event);
    // Whether an event's window is the debugger's (the loop passes
    // isDebuggerWindowEvent); null: every event is the game window's.
    bool (*isDebuggerWindow)(const ProgramState* program, uint32_t windowId);
};

// withButtons false: the key acts only as an emulator action (a key typed in
// the debugger window never presses one of the handheld's buttons).
void handleKeyDown(int32_t keyCode, bool ctrl, Input* input, bool withButtons = true);
// Everything keys hold is let go (the game window lost the keyboard).
void releaseKeyHolds(Input* input);
void handleKeyUp(int32_t keyCode, Input* input);
void handleControllerButton(int32_t buttonCode, bool down, Input* input);

// Handles one event; false when the main loop must end (quit request or the
// main window's close button: the caller then calls closeGame).
bool handleEvent(EventContext* context, const SDL_Event* event);
// Handles every pending event; false as for handleEvent (the rest stay queued).
bool processEvents(EventContext* context);

// Main loop set-up: opens the first game controller, if any.
void openFirstController(SDL_GameController** controller, SDL_JoystickID* instanceId, NotificationRing* notices);

// Once per pass while the debugger is shown: the mouse position and focus for
// the debugger and this frame's input.
void readDebuggerMouse(SDL_Window* debuggerWindow, DebugState* debug, Input* input);
