/*
 * Translates SDL events into the held actions, one-off requests and stick positions that the rest
 * of the program reads from Input. processEvents drains the queue through handleEvent, which sorts
 * each event by type and by the window or controller it came from. Keys and controller buttons are
 * looked up in binding maps and end in setKeyHold or setControllerHold, which merge the two
 * sources into one action state. Stick and trigger movement is turned into button presses first,
 * so it takes the same route as real buttons. Events that do not end the loop are then offered to
 * the debugger while it is shown.
 */
#include "frontend/input.h"

#include "foundation/report.h"

// Stick positions nearer the centre than this are the dead zone.
constexpr int32_t StickDeadZone = 8000;
// A trigger counts as pressed strictly above this: 8000 is still up, 8001 is down.
constexpr int32_t TriggerThreshold = 8000;

static bool isEnterKey(int32_t key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER; }
// SDL key codes for the main digit row equal their ASCII characters. Keypad digits have other
// codes and do not select a slot.
static bool isDigitKey(int32_t key) { return key >= '0' && key <= '9'; }

// Keys and controller buttons hold an action each on their own account, so a
// controller let go of (or detached, which SDL reports as every button up)
// leaves an action that a key still holds, and the other way round.
static void setKeyHold(Input* input, int32_t action, bool held) {
    input->heldByKeys[action] = held;
    input->thisFrame.actions[action] = held || input->heldByController[action];
}

static void setControllerHold(Input* input, int32_t action, bool held) {
    input->heldByController[action] = held;
    input->thisFrame.actions[action] = held || input->heldByKeys[action];
}

// Relies on the button actions standing together in the enum, from Left to Select. An action added
// inside that range would be treated as one of the handheld's buttons.
static bool isButton(int32_t action) { return action >= Left && action <= Select; }

// Ctrl selects the other binding map with no fallback, so Ctrl plus a key bound only in the plain
// map triggers no action. Enter, Escape and the digits are handled besides the bindings and are
// not affected by withButtons.
void handleKeyDown(int32_t keyCode, bool ctrl, Input* input, bool withButtons) {
    InputState* state = &input->thisFrame;
    int32_t action = 0;
    if (bindingMapFind(ctrl ? &input->ctrlKeyBindings : &input->keyBindings, keyCode, &action) &&
        (withButtons || !isButton(action))) {
        setKeyHold(input, action, true);
    }
    if (isEnterKey(keyCode)) {
        state->enterPressed = true;
    } else if (keyCode == SDLK_ESCAPE) {
        state->escapePressed = true;
    } else if (isDigitKey(keyCode)) {
        // Ctrl+3 gives '3' - '0' = 3 and requests a save to slot 3; 3 alone requests a load from
        // it.
        state->slotNumber = keyCode - '0';
        if (ctrl) {
            state->saveStateRequested = true;
        } else {
            state->loadStateRequested = true;
        }
    }
}

// Takes neither Ctrl nor a window into account: whatever the key could have started is released,
// even when the press and the release arrived under different conditions.
void handleKeyUp(int32_t keyCode, Input* input) {
    InputState* state = &input->thisFrame;
    // Ctrl may have been let go before the key, so both maps release it.
    int32_t action = 0;
    if (bindingMapFind(&input->ctrlKeyBindings, keyCode, &action)) setKeyHold(input, action, false);
    if (bindingMapFind(&input->keyBindings, keyCode, &action)) setKeyHold(input, action, false);
    if (isEnterKey(keyCode)) {
        state->enterPressed = false;
    } else if (keyCode == SDLK_ESCAPE) {
        state->escapePressed = false;
    } else if (isDigitKey(keyCode)) {
        state->slotNumber = keyCode - '0';
        // Both requests are cleared because the release does not tell whether the press was made
        // with Ctrl.
        state->saveStateRequested = false;
        state->loadStateRequested = false;
    }
}

void releaseKeyHolds(Input* input) {
    for (int32_t action = 0; action < NumActions; action++) {
        // Goes through setKeyHold so that an action the controller also holds stays on. Actions
        // that no key holds are not touched at all.
        if (input->heldByKeys[action]) setKeyHold(input, action, false);
    }
    InputState* state = &input->thisFrame;
    state->enterPressed = false;
    state->escapePressed = false;
    state->saveStateRequested = false;
    state->loadStateRequested = false;
}

// Common end point for real buttons, stick directions and triggers, so all of them follow the same
// bindings. A code without a binding is ignored.
void handleControllerButton(int32_t buttonCode, bool down, Input* input) {
    int32_t action = 0;
    if (bindingMapFind(&input->gamepadBindings, buttonCode, &action)) setControllerHold(input, action, down);
}

// Widened before negating: -32768 becomes 32768, which does not fit in 16 bits.
static int32_t magnitude(int16_t value) { return value < 0 ? -(int32_t)value : value; }

// One stick axis drives a pair of D-pad directions; the axis with the larger
// deflection wins, and the other axis's directions stay as they were.
static void handleStickAxis(int16_t value, int16_t otherAxis, int32_t negativeButton, int32_t positiveButton,
                            Input* input) {
    // With 20000 on this axis and 12000 on the other, this axis presses its direction. With the
    // values swapped, or equal, no branch runs and the held directions stay. Inside the dead zone,
    // up to 7999 either way, both directions are released whatever the other axis does.
    if (value > -StickDeadZone && value < StickDeadZone) {
        handleControllerButton(negativeButton, false, input);
        handleControllerButton(positiveButton, false, input);
    } else if (value >= StickDeadZone && magnitude(value) > magnitude(otherAxis)) {
        // The opposite direction is released first, because a quick flick can jump from one side
        // to the other without an event inside the dead zone.
        handleControllerButton(negativeButton, false, input);
        handleControllerButton(positiveButton, true, input);
    } else if (value <= -StickDeadZone && magnitude(value) > magnitude(otherAxis)) {
        handleControllerButton(negativeButton, true, input);
        handleControllerButton(positiveButton, false, input);
    }
}

static void handleControllerAxis(const SDL_ControllerAxisEvent* event, Input* input) {
    InputState* state = &input->thisFrame;
    int16_t value = event->value;
    switch (event->axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            // Stored even when it presses nothing, since the next event of the other axis is
            // compared with it.
            state->leftStickX = value;
            handleStickAxis(value, state->leftStickY, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                            input);
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:
            state->leftStickY = value;
            // SDL's vertical axis is negative upwards, so up is the negative button.
            handleStickAxis(value, state->leftStickX, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                            input);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            handleControllerButton(LeftTriggerButton, value > TriggerThreshold, input);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            handleControllerButton(RightTriggerButton, value > TriggerThreshold, input);
            break;
        default:
            break;  // the right stick is not used
    }
}

// The handle is tested first because the instance id is not reset when a controller is closed and
// would still hold the old number.
static bool isOpenController(const EventContext* context, SDL_JoystickID which) {
    return *context->controller && *context->controllerInstanceId == which;
}

// A controller that goes away while a direction is held must not leave it held.
static void releaseControllerActions(Input* input) {
    const BindingPair* pairs = input->gamepadBindings.slots[0];
    for (int64_t i = 0; i < arrayCount(pairs); i++) {
        // The range test keeps a bound value that is no valid action from indexing outside the
        // hold arrays.
        if (pairs[i].value >= 0 && pairs[i].value < NumActions) setControllerHold(input, pairs[i].value, false);
    }
    // A leftover deflection would distort the next controller's axis comparison: an old Y of 20000
    // would make an X of 15000 lose.
    input->thisFrame.leftStickX = 0;
    input->thisFrame.leftStickY = 0;
}

static void handleControllerAdded(EventContext* context, int32_t deviceIndex) {
    if (*context->controller) return;  // one controller at a time
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        // The handle stays null after a failure, so a later attach event can try again.
        logError("ERROR: Could not open gamepad\n");
        return;
    }
    *context->controller = controller;
    *context->controllerInstanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    const char* name = SDL_GameControllerNameForIndex(deviceIndex);
    postNotificationFormat(&context->program->notifications, "%s attached", name ? name : "");
}

static void handleControllerRemoved(EventContext* context, SDL_JoystickID which) {
    // Looks the controller up by instance id while it is still open, so this has to come before
    // the close. The removal of any other controller is ignored.
    if (!*context->controller || SDL_GameControllerFromInstanceID(which) != *context->controller) return;
    // sizeof counts the terminating zero, so the length passed is 20 for 19 visible characters.
    postNotification("Controller detached", sizeof("Controller detached"), &context->program->notifications);
    SDL_GameControllerClose(*context->controller);
    *context->controller = nullptr;
    releaseControllerActions(&context->program->input);
}

// The result means "keep running". Events of other windows return true untouched, so closing the
// debugger window does not end the program here.
static bool handleWindowEvent(EventContext* context, const SDL_WindowEvent* event) {
    if (!context->window || event->windowID != SDL_GetWindowID(context->window)) return true;
    if (event->event == SDL_WINDOWEVENT_RESIZED) {
        if (context->mainWindowResized) context->mainWindowResized(event->data1, event->data2, context->screen);
    } else if (event->event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Its key-ups now go elsewhere, or nowhere: nothing stays held.
        releaseKeyHolds(&context->program->input);
    } else if (event->event == SDL_WINDOWEVENT_CLOSE) {
        // SDL sends SDL_QUIT by itself only when the last window closes. With the debugger window
        // open, this is what makes the main window's close button end the loop.
        return false;
    }
    return true;
}

// False whenever the debugger is hidden or no callback is set, so keys then count as the game
// window's.
static bool isDebuggerWindowKey(const EventContext* context, uint32_t windowId) {
    return context->debug && context->debug->debuggerShown && context->isDebuggerWindow &&
           context->isDebuggerWindow(context->program, windowId);
}

// Cases that leave with break reach the debugger hand-over at the end, including event types not
// handled here. The two that return false skip it.
bool handleEvent(EventContext* context, const SDL_Event* event) {
    Input* input = &context->program->input;
    switch (event->type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            if (!handleWindowEvent(context, &event->window)) return false;
            break;
        case SDL_KEYDOWN: {
            // The event's own modifier state: by the time a queued key is read the
            // keyboard's current state may already have Ctrl released.
            bool ctrl = (event->key.keysym.mod & KMOD_CTRL) != 0;
            if (!isDebuggerWindowKey(context, event->key.windowID)) {
                handleKeyDown(event->key.keysym.sym, ctrl, input);
            } else if (!context->debug->debuggerCapturesKeyboard) {
                // The debugger window's keys act, unless typed into one of its
                // fields; the handheld's buttons come only from the game window.
                handleKeyDown(event->key.keysym.sym, ctrl, input, false);
            }
            break;
        }
        case SDL_KEYUP:
            // Not filtered by window or by keyboard capture, so a key pressed in the game window
            // and released in the debugger does not stay held.
            handleKeyUp(event->key.keysym.sym, input);
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (isOpenController(context, event->caxis.which)) handleControllerAxis(&event->caxis, input);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (isOpenController(context, event->cbutton.which)) {
                handleControllerButton(event->cbutton.button, event->type == SDL_CONTROLLERBUTTONDOWN, input);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // SDL uses the same field for two kinds of number: a device index when a controller is
            // added, an instance id when one is removed.
            handleControllerAdded(context, event->cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            handleControllerRemoved(context, event->cdevice.which);
            break;
        default:
            break;
    }
    // Debugger hand-over: keys, text, mouse and the debugger window's own events.
    if (context->debug && context->debug->debuggerShown && context->debuggerInput) {
        context->debuggerInput(context->debug, context->program, event);
    }
    return true;
}

bool processEvents(EventContext* context) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (!handleEvent(context, &event)) return false;
    }
    return true;
}

// Settles on the first device SDL recognises as a game controller and stops there, whether or not
// it opens. With no such device the handle and id are left as they were, so the caller must
// initialise the handle.
void openFirstController(SDL_GameController** controller, SDL_JoystickID* instanceId, NotificationRing* notices) {
    int count = SDL_NumJoysticks();
    for (int index = 0; index < count; index++) {
        // Plain joysticks without a controller mapping are passed over.
        if (!SDL_IsGameController(index)) continue;
        *controller = SDL_GameControllerOpen(index);
        if (*controller) {
            *instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*controller));
            const char* name = SDL_GameControllerNameForIndex(index);
            postNotificationFormat(notices, "%s attached", name ? name : "");
        } else {
            reportError("Could not use gamepad!");
        }
        return;
    }
}

void readDebuggerMouse(SDL_Window* debuggerWindow, DebugState* debug, Input* input) {
    int x = 0;
    int y = 0;
    // The position is relative to whichever window has the mouse, so it means a place in the
    // debugger window only while imguiMouseFocus is set.
    SDL_GetMouseState(&x, &y);
    debug->imguiMouseX = x;
    debug->imguiMouseY = y;
    // A null window counts as having no focus, and its flags are not queried.
    debug->imguiMouseFocus = debuggerWindow && (SDL_GetWindowFlags(debuggerWindow) & SDL_WINDOW_MOUSE_FOCUS) != 0;
    input->thisFrame.mouseX = x;
    input->thisFrame.mouseY = y;
}
