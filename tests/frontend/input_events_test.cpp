// The event pass driven with real SDL events: pushed key and window events, and
// virtual game controllers for attach, detach, buttons, stick and triggers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "frontend/input.h"

namespace {

// Each used slot points past the header of its array, so free() must be given the header's
// address. Slots are taken by reference so that they can be set to null, which makes a second call
// harmless.
void freeMap(BindingMap* map) {
    for (BindingPair*& slot : map->slots) {
        if (slot) free(arrayHeaderOf(slot));
        slot = nullptr;
    }
}

struct ResizeCall {
    int32_t width;
    int32_t height;
    ScreenTexture* screen;
};
// The recorders have no parameter that leads back to the fixture, so what they see is kept at file
// level. It outlives a test, and SetUp clears it.
std::vector<ResizeCall> resizeCalls;
void recordResize(int32_t width, int32_t height, ScreenTexture* screen) {
    resizeCalls.push_back({width, height, screen});
}

struct DebuggerCall {
    uint32_t type;
    // Read at the moment of the call, not after the pass. This is what shows whether the event had
    // already changed the held actions when the debugger got it.
    bool upHeldWhenSeen;
};
std::vector<DebuggerCall> debuggerCalls;
// Set by SetUp before any event is handled; recordDebuggerInput reads the held actions through it.
ProgramState* debuggerProgram;
void recordDebuggerInput(DebugState*, ProgramState*, const SDL_Event* event) {
    debuggerCalls.push_back({event->type, debuggerProgram->input.thisFrame.actions[Up]});
}

// Each test puts events into SDL's real queue, calls pass() to have processEvents work through
// them, and then reads the held actions, request flags and notices from a program state of its
// own. SDL itself is started once for all tests, so TearDown has to leave the queue and the device
// list empty for the next one.
class EventPass : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The test's windows never have focus; SDL would drop the controller's events.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The game controller subsystem brings the joystick subsystem with it, which the virtual
        // pads need.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        // The memory is reserved by the first test that gets here and kept for the later ones;
        // TearDown does not give it back.
        if (!generalStack()) {
            ASSERT_TRUE(reserveMemory(TotalMemorySize, GeneralStackSize));
        }
        // Zeroed memory is the starting state: empty binding maps, nothing held, no notices. No
        // constructor runs, so TearDown can use plain free().
        program = (ProgramState*)calloc(1, sizeof(ProgramState));
        debug = (DebugState*)calloc(1, sizeof(DebugState));
        debuggerProgram = program;
        Input* input = &program->input;
        // W and N are bound in both keyboard maps, to different actions: W is Up alone and Mute
        // with Ctrl. The action that becomes held therefore tells which map was used.
        bindingMapInsert(&input->keyBindings, 'w', Up);
        bindingMapInsert(&input->keyBindings, 'n', DebuggerStep);
        bindingMapInsert(&input->keyBindings, SDLK_LEFT, Rewind);
        bindingMapInsert(&input->ctrlKeyBindings, 'w', Mute);
        bindingMapInsert(&input->ctrlKeyBindings, 'n', ShowControls);
        bindingMapInsert(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_DPAD_LEFT, Left);
        bindingMapInsert(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Right);
        bindingMapInsert(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_DPAD_UP, Up);
        bindingMapInsert(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_DPAD_DOWN, Down);
        bindingMapInsert(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_A, A);
        // SDL reports the triggers as axes, but they are bound in the same map as the buttons,
        // under button values of their own.
        bindingMapInsert(&input->gamepadBindings, LeftTriggerButton, Rewind);
        bindingMapInsert(&input->gamepadBindings, RightTriggerButton, Pause);

        // Hidden windows are enough: SDL still gives each an id, and the pushed events name their
        // window by that id.
        window = SDL_CreateWindow("Kaveo input test", 0, 0, 160, 144, SDL_WINDOW_HIDDEN);
        otherWindow = SDL_CreateWindow("Kaveo debugger test", 0, 0, 160, 144, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_NE(otherWindow, nullptr) << SDL_GetError();
        // Creating windows queues events of its own. They are dropped so that the first pass sees
        // only what the test pushed.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        context.window = window;
        context.debuggerWindow = &otherWindow;
        // Only the address matters: the recorder stores it and a test compares it. Nothing may
        // read a ScreenTexture through it, since an int lies behind it.
        context.screen = (ScreenTexture*)&screenStandIn;
        // The pass opens and closes the controller through these two pointers, so the fixture's
        // own fields show its result.
        context.controller = &controller;
        context.controllerInstanceId = &controllerInstanceId;
        context.debug = debug;
        context.program = program;
        context.mainWindowResized = recordResize;
        context.debuggerInput = recordDebuggerInput;
        resizeCalls.clear();
        debuggerCalls.clear();
    }

    void TearDown() override {
        // The handles are closed before their devices are detached. Detaching index 0 until none
        // is left also removes the pads a test never detached, as the remaining ones move down.
        if (controller) SDL_GameControllerClose(controller);
        for (SDL_Joystick* joystick : drivers) SDL_JoystickClose(joystick);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        // Detaching queues removal events, which would otherwise turn up in the next test's first
        // pass.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_DestroyWindow(window);
        SDL_DestroyWindow(otherWindow);
        // The maps' arrays hang off program, so they must go before it.
        freeMap(&program->input.keyBindings);
        freeMap(&program->input.ctrlKeyBindings);
        freeMap(&program->input.gamepadBindings);
        free(program);
        free(debug);
    }

    // SDL_PushEvent takes a pointer it may write through (it sets the timestamp), hence the copy.
    // It returns 1 when queued, 0 when a filter dropped the event and a negative number on an
    // error, so only 1 passes.
    void push(const SDL_Event& event) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    }
    // The key always comes from the game window. Ctrl is given only through mod: no separate event
    // for the Ctrl key is pushed.
    void pushKey(bool down, SDL_Keycode key, uint16_t mod = KMOD_NONE, uint8_t repeat = 0) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(window);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        push(event);
    }
    // For a resize w and h are the new size; for a move SDL keeps the position in the same two
    // fields.
    void pushWindowEvent(SDL_Window* target, uint8_t kind, int32_t w = 0, int32_t h = 0) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(target);
        event.window.event = kind;
        event.window.data1 = w;
        event.window.data2 = h;
        push(event);
    }
    // Puts the event straight into the queue without touching a device. This gives the pass an
    // exact value, and allows a controller id that belongs to no device.
    void pushAxis(SDL_JoystickID which, SDL_GameControllerAxis axis, int16_t value) {
        SDL_Event event = {};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = which;
        event.caxis.axis = (uint8_t)axis;
        event.caxis.value = value;
        push(event);
    }
    void pushButton(SDL_JoystickID which, SDL_GameControllerButton button, bool down) {
        SDL_Event event = {};
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = which;
        event.cbutton.button = (uint8_t)button;
        event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }
    // False means the program is to end: the game window was closed or SDL asked to quit.
    bool pass() { return processEvents(&context); }
    const InputState& frame() const { return program->input.thisFrame; }
    bool held(Action action) const { return program->input.thisFrame.actions[action]; }

    // A virtual game controller, opened for driving it (as a joystick) by the test.
    SDL_JoystickID attachVirtualPad(const char* name) {
        // The pad has as many axes and buttons as SDL's controller enums, so the tests can use
        // SDL_CONTROLLER_ values as its raw axis and button numbers.
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_GE(index, 0) << SDL_GetError();
        // SDL counts the opens of a joystick, so this handle and the one the pass opens for the
        // same device are closed independently.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        drivers.push_back(joystick);
        // The instance id stays with the device, while its index changes as others come and go.
        return SDL_JoystickInstanceID(joystick);
    }
    SDL_Joystick* driver(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }
    void detachVirtualPad(SDL_JoystickID id) {
        // The test's own handle is closed and forgotten first, so that TearDown does not close it
        // a second time.
        for (size_t i = 0; i < drivers.size(); i++) {
            if (SDL_JoystickInstanceID(drivers[i]) == id) {
                SDL_JoystickClose(drivers[i]);
                drivers.erase(drivers.begin() + (long)i);
                break;
            }
        }
        // Detaching needs the current device index, which is looked up by instance id because
        // earlier detaches may have moved it.
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                ASSERT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
                return;
            }
        }
        FAIL() << "no such virtual controller";
    }
    // Takes the notices out of the queue, so each call returns only those added since the last
    // one. An empty result means that nothing new was said.
    std::vector<std::string> notices() {
        std::vector<std::string> texts;
        char text[NotificationTextSize];
        while (takeNotification(&program->notifications, text, sizeof(text) - 1)) texts.push_back(text);
        return texts;
    }

    ProgramState* program = nullptr;
    DebugState* debug = nullptr;
    SDL_Window* window = nullptr;
    SDL_Window* otherWindow = nullptr;
    SDL_GameController* controller = nullptr;
    SDL_JoystickID controllerInstanceId = 0;
    int screenStandIn = 0;
    // The test's own handles, used to set buttons and axes. They are separate from controller,
    // which the pass opens.
    std::vector<SDL_Joystick*> drivers;
    EventContext context = {};
};

TEST_F(EventPass, KeysLookUpTheMapOfTheirCtrlState) {
    pushKey(true, 'w');
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Up));
    EXPECT_FALSE(held(Mute));

    // W pressed while Ctrl is held looks only at the Ctrl map.
    pushKey(true, 'w', KMOD_LCTRL, 1);
    // This press is marked as a repeat of a key already down. It is still looked up, now in the
    // Ctrl map.
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Mute));

    // Releasing W clears the actions of both maps, whatever Ctrl does.
    pushKey(false, 'w');
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(Up));
    EXPECT_FALSE(held(Mute));

    // The right Ctrl key selects the Ctrl map just as the left one does above.
    pushKey(true, 'n', KMOD_RCTRL);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(ShowControls));
    EXPECT_FALSE(held(DebuggerStep));
    pushKey(false, 'n', KMOD_RCTRL);
    pushKey(true, SDLK_LEFT);
    pushKey(true, 'x');  // unbound
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(ShowControls));
    EXPECT_TRUE(held(Rewind));
    EXPECT_TRUE(isHeld(&program->input, Rewind));
}

TEST_F(EventPass, DigitsEnterAndEscape) {
    // A digit with Ctrl asks for a save and a digit alone for a load; the digit itself is the
    // slot.
    pushKey(true, '5', KMOD_LCTRL);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(frame().saveStateRequested);
    EXPECT_FALSE(frame().loadStateRequested);
    EXPECT_EQ(frame().slotNumber, 5);
    pushKey(false, '5');
    // The release comes without Ctrl, yet it clears the save request that Ctrl+5 set.
    ASSERT_TRUE(pass());
    EXPECT_FALSE(frame().saveStateRequested);
    EXPECT_FALSE(frame().loadStateRequested);

    pushKey(true, '0');
    ASSERT_TRUE(pass());
    EXPECT_TRUE(frame().loadStateRequested);
    EXPECT_FALSE(frame().saveStateRequested);
    EXPECT_EQ(frame().slotNumber, 0);
    pushKey(false, '9');
    ASSERT_TRUE(pass());
    // No 9 was ever pressed: the slot number follows the last digit event, even a release. It
    // means something only while one of the two request flags is set.
    EXPECT_EQ(frame().slotNumber, 9);
    EXPECT_FALSE(frame().loadStateRequested);

    pushKey(true, SDLK_RETURN);
    pushKey(true, SDLK_ESCAPE);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(frame().enterPressed);
    EXPECT_TRUE(frame().escapePressed);
    pushKey(false, SDLK_RETURN);
    pushKey(false, SDLK_ESCAPE);
    pushKey(true, SDLK_KP_ENTER);
    ASSERT_TRUE(pass());
    // Return was released in this same pass, so the flag now comes from the keypad's Enter alone.
    EXPECT_TRUE(frame().enterPressed);
    EXPECT_FALSE(frame().escapePressed);
    pushKey(false, SDLK_KP_ENTER);
    ASSERT_TRUE(pass());
    EXPECT_FALSE(frame().enterPressed);
}

TEST_F(EventPass, WindowEventsAreToldApartByWindow) {
    pushWindowEvent(window, SDL_WINDOWEVENT_RESIZED, 800, 600);
    pushWindowEvent(otherWindow, SDL_WINDOWEVENT_RESIZED, 300, 200);
    pushWindowEvent(otherWindow, SDL_WINDOWEVENT_CLOSE);
    pushWindowEvent(window, SDL_WINDOWEVENT_MOVED, 10, 10);
    // Four events, one recorded call: the debugger window's resize and the game window's move do
    // not reach the hook, and closing the debugger window does not end the program.
    ASSERT_TRUE(pass());
    ASSERT_EQ(resizeCalls.size(), 1u);
    EXPECT_EQ(resizeCalls[0].width, 800);
    EXPECT_EQ(resizeCalls[0].height, 600);
    EXPECT_EQ(resizeCalls[0].screen, context.screen);

    pushWindowEvent(window, SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(pass());
    // Empties the queue so that the quit request is the first event of the next pass.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // A quit request ends the pass at once; later events stay queued.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    push(quit);
    pushKey(true, 'w');
    EXPECT_FALSE(pass());
    EXPECT_FALSE(held(Up));
    SDL_Event waiting;
    // Peeking leaves the event where it is. W was pushed behind the quit request, so finding it
    // here shows that the pass stopped before it.
    EXPECT_EQ(SDL_PeepEvents(&waiting, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
}

TEST_F(EventPass, DebuggerGetsEveryEventAfterItIsHandledWhileShown) {
    pushKey(true, 'w');
    ASSERT_TRUE(pass());
    EXPECT_TRUE(debuggerCalls.empty());

    debug->debuggerShown = true;
    // W is still held from the first pass. A debugger called before each event was handled would
    // see held, then released; one called only after the whole pass would see held both times.
    // Released, then held, fits only a call right after each event.
    pushKey(false, 'w');
    pushKey(true, 'w');
    pushWindowEvent(otherWindow, SDL_WINDOWEVENT_CLOSE);
    ASSERT_TRUE(pass());
    // The third call is for closing the debugger's own window, so window events are handed over as
    // well as keys.
    ASSERT_EQ(debuggerCalls.size(), 3u);
    EXPECT_EQ(debuggerCalls[0].type, (uint32_t)SDL_KEYUP);
    EXPECT_FALSE(debuggerCalls[0].upHeldWhenSeen);
    EXPECT_EQ(debuggerCalls[1].type, (uint32_t)SDL_KEYDOWN);
    EXPECT_TRUE(debuggerCalls[1].upHeldWhenSeen);
    EXPECT_EQ(debuggerCalls[2].type, (uint32_t)SDL_WINDOWEVENT);

    // Without a hand-over (no debugger built in) nothing breaks.
    context.debuggerInput = nullptr;
    pushKey(false, 'w');
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(Up));
}

// One axis event and the directions that must be held after it. Directions an event leaves alone
// carry over to the next row.
struct StickStep {
    SDL_GameControllerAxis axis;
    int16_t value;
    bool left, right, up, down;
};

TEST_F(EventPass, StickDeadZoneDominanceAndTriggers) {
    SDL_JoystickID pad = attachVirtualPad("Kaveo Stick Pad");
    ASSERT_TRUE(pass());
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controllerInstanceId, pad);

    // The rows build on each other. A deflection of 8000 presses a direction and 7999 does not,
    // and an event changes only the two directions of its own axis. After Y goes to -12000, an X
    // of 9000 is the smaller one and right stays as it was; an X of 7999 is in the dead zone and
    // releases right although Y is larger. In the row with X at 32767, Y is at -32768, which
    // counts as equal, so left stays held.
    const StickStep steps[] = {
        {SDL_CONTROLLER_AXIS_LEFTY, -3000, false, false, false, false},
        {SDL_CONTROLLER_AXIS_LEFTX, 9000, false, true, false, false},
        // Y now dominates: up is pressed, the horizontal state waits for an X event.
        {SDL_CONTROLLER_AXIS_LEFTY, -12000, false, true, true, false},
        {SDL_CONTROLLER_AXIS_LEFTX, 9000, false, true, true, false},
        {SDL_CONTROLLER_AXIS_LEFTX, 7999, false, false, true, false},
        {SDL_CONTROLLER_AXIS_LEFTY, 0, false, false, false, false},
        {SDL_CONTROLLER_AXIS_LEFTX, 8000, false, true, false, false},
        {SDL_CONTROLLER_AXIS_LEFTX, -8000, true, false, false, false},
        {SDL_CONTROLLER_AXIS_LEFTX, -7999, false, false, false, false},
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, true, false, false, false},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, true, false, false, true},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, true, false, true, false},
        // Equal deflection decides nothing.
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, true, false, true, false},
        {SDL_CONTROLLER_AXIS_RIGHTX, 0, true, false, true, false},
    };
    for (const StickStep& step : steps) {
        pushAxis(pad, step.axis, step.value);
        ASSERT_TRUE(pass());
        EXPECT_EQ(held(Left), step.left) << "axis " << step.axis << " value " << step.value;
        EXPECT_EQ(held(Right), step.right) << "axis " << step.axis << " value " << step.value;
        EXPECT_EQ(held(Up), step.up) << "axis " << step.axis << " value " << step.value;
        EXPECT_EQ(held(Down), step.down) << "axis " << step.axis << " value " << step.value;
    }
    // The raw position is stored even when the event decided no direction.
    EXPECT_EQ(frame().leftStickX, 32767);
    // The most negative value is the largest deflection.
    pushAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Left));
    EXPECT_TRUE(held(Up));
    EXPECT_EQ(frame().leftStickY, -32768);
    // Y has to be centred first. Against a Y of -32768 an X of 32767 is not the larger one, and
    // right would not be pressed, as in the table above.
    pushAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    pushAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Right));
    EXPECT_FALSE(held(Left));
    EXPECT_FALSE(held(Up));
    EXPECT_FALSE(held(Down));

    // The trigger's limit differs from the stick's by one: 8000 is not yet a press here and 8001
    // is, while the stick already counts 8000.
    pushAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8000);
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(Rewind));
    pushAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8001);
    pushAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Rewind));
    EXPECT_TRUE(held(Pause));

    // Events of a controller that is not the open one change nothing.
    pushAxis(pad + 100, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    // If the id were not compared, the trigger event would release Rewind and this one would press
    // A.
    pushButton(pad + 100, SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Rewind));
    EXPECT_FALSE(held(A));
}

TEST_F(EventPass, VirtualControllerAttachButtonsStickAndDetach) {
    SDL_JoystickID first = attachVirtualPad("Kaveo Test Pad");
    ASSERT_TRUE(pass());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controllerInstanceId, first);
    std::vector<std::string> attached = notices();
    ASSERT_EQ(attached.size(), 1u);
    // The name is taken from SDL, since its controller mapping may name the pad differently from
    // the text given when attaching.
    EXPECT_EQ(attached[0], std::string(SDL_GameControllerName(controller)) + " attached");

    // Real button and axis changes of the device.
    SDL_Joystick* pad = driver(first);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000), 0);
    // Setting a virtual button or axis only stores the new state. Pumping makes SDL compare it
    // with the last one and queue the events.
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(A));
    EXPECT_TRUE(held(Right));
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(A));
    EXPECT_TRUE(held(Down));
    EXPECT_TRUE(held(Pause));

    // A second controller is ignored while the first is open.
    SDL_JoystickID second = attachVirtualPad("Kaveo Second Pad");
    ASSERT_TRUE(pass());
    EXPECT_EQ(controllerInstanceId, first);
    EXPECT_TRUE(notices().empty());

    // Detaching the open one says so and lets go of what it held.
    detachVirtualPad(first);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(notices(), std::vector<std::string>{"Controller detached"});
    // Right came from the stick, Down from a button and Pause from a trigger, so each way of
    // holding an action is let go.
    EXPECT_FALSE(held(Right));
    EXPECT_FALSE(held(Down));
    EXPECT_FALSE(held(Pause));

    // The second stays unused until it is attached again.
    pushButton(second, SDL_CONTROLLER_BUTTON_A, true);
    // The second pad is still connected, but its events carry an id that is not the open
    // controller's.
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(A));
    EXPECT_EQ(controller, nullptr);
    detachVirtualPad(second);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    // Only losing the open controller is announced, not losing one that was never used.
    EXPECT_TRUE(notices().empty());

    SDL_JoystickID third = attachVirtualPad("Kaveo Third Pad");
    // With no controller open, a newly attached one is taken at once.
    ASSERT_TRUE(pass());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controllerInstanceId, third);
    EXPECT_EQ(notices().size(), 1u);
}

// Keys and controller buttons bound to one action hold it each on their own:
// the action is held while either holds it, not as whichever changed last says.
TEST_F(EventPass, KeysAndControllerButtonsHoldAnActionSeparately) {
    SDL_JoystickID id = attachVirtualPad("Kaveo Shared Pad");
    ASSERT_TRUE(pass());
    ASSERT_NE(controller, nullptr);
    SDL_Joystick* pad = driver(id);

    // The pad lets go of Up while the key still holds it, and the other way round.
    pushKey(true, 'w');
    // The key is a pushed event and the pad's button a real device change, so both ways in are
    // used for the same action.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Up));
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_RELEASED), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Up));
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED), 0);
    SDL_PumpEvents();
    // Queued after the pad's press, so Up goes from held by both to held by the pad alone. With
    // one shared flag this release would clear it.
    pushKey(false, 'w');
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Up));
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_RELEASED), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(Up));

    // The stick too: centring it leaves what the key holds.
    pushKey(true, 'w');
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    // Y returns into the dead zone, which lets go of the stick's Up only.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Up));

    // Detached while both hold Up: SDL first reports the pad's buttons up and its
    // axes centred, then the removal; the key still holds Up through all of it.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED), 0);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(A));
    detachVirtualPad(id);
    SDL_PumpEvents();
    ASSERT_TRUE(pass());
    EXPECT_EQ(controller, nullptr);
    EXPECT_TRUE(held(Up));
    // A had only the pad to hold it, so it goes with the pad, while Up still has the key.
    EXPECT_FALSE(held(A));
    pushKey(false, 'w');
    ASSERT_TRUE(pass());
    // Shows that the detached pad left no hold on Up behind.
    EXPECT_FALSE(held(Up));
}

TEST_F(EventPass, FirstControllerIsOpenedAtSetUp) {
    SDL_JoystickID pad = attachVirtualPad("Kaveo Start Pad");
    // Drops the device-added event, so the controller can only have been opened by the call below
    // and not by an event pass.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    openFirstController(&controller, &controllerInstanceId, &program->notifications);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controllerInstanceId, pad);
    std::vector<std::string> attached = notices();
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0], std::string(SDL_GameControllerName(controller)) + " attached");
}

}  // namespace

namespace {
// At file level because the check below is handed only a program state and a window id.
SDL_Window* debuggerStandIn;
bool isStandInDebugger(const ProgramState*, uint32_t windowId) {
    return debuggerStandIn && windowId == SDL_GetWindowID(debuggerStandIn);
}
}  // namespace

// The handheld's buttons come only from the game window; actions from either
// window unless the debugger is typing; the game window's focus loss lets go
// of everything its keys held.
TEST_F(EventPass, KeysActByTheWindowTheyAreTypedIn) {
    debuggerStandIn = otherWindow;
    // The other tests leave this hook empty; here it makes the pass treat the second window as the
    // debugger's.
    context.isDebuggerWindow = isStandInDebugger;
    debug->debuggerShown = true;
    // pushKey always names the game window, so keys typed into the debugger need a helper of their
    // own. The modifiers stay zero, which means no Ctrl.
    auto pushDebuggerKey = [&](bool down, SDL_Keycode key) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(otherWindow);
        event.key.keysym.sym = key;
        push(event);
    };
    // W is bound to a button of the handheld and N to an action of the program, one for each rule.
    pushDebuggerKey(true, 'w');
    pushDebuggerKey(true, 'n');
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(Up)) << "a button from the debugger window";
    EXPECT_TRUE(held(DebuggerStep)) << "an action from the debugger window";
    pushDebuggerKey(false, 'n');
    // Set before the pass runs, so the queued release of N is handled while the debugger is
    // typing. It must still let go of DebuggerStep, and the new press must not hold it again.
    debug->debuggerCapturesKeyboard = true;  // a debugger field is being typed into
    pushDebuggerKey(true, 'n');
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(DebuggerStep)) << "typed into the field";
    pushDebuggerKey(false, 'n');
    ASSERT_TRUE(pass());

    // The game window's keys hold until it loses the keyboard.
    pushKey(true, 'w');
    pushKey(true, SDLK_LEFT);
    pushKey(true, SDLK_RETURN);
    pushKey(true, '4', KMOD_LCTRL);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(held(Up)) << "the game window's keys act while the debugger types";
    EXPECT_TRUE(held(Rewind));
    EXPECT_TRUE(frame().saveStateRequested);
    // No key release is pushed: once another window has the keyboard, the game window would not
    // get one, and the keys would stay held. The binding maps' actions, Enter and the save request
    // are each checked.
    pushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_TRUE(pass());
    EXPECT_FALSE(held(Up));
    EXPECT_FALSE(held(Rewind));
    EXPECT_FALSE(frame().enterPressed);
    EXPECT_FALSE(frame().saveStateRequested);
    // It outlives the test, while TearDown destroys the window it points to.
    debuggerStandIn = nullptr;
}
