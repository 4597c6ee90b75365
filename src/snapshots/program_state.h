// Front-end state the frame driver works on: the actions of this and the
// previous frame, the binding maps, the notice ring and the ProgramState record.
#pragma once
#include <cstdint>

#include "core/cartridge.h"
#include "foundation/files.h"
#include "foundation/memory.h"

enum Action : int32_t {
    Left = 0,
    Right = 1,
    Up = 2,
    Down = 3,
    A = 4,
    B = 5,
    Start = 6,
    Select = 7,
    Rewind = 8,
    DebuggerContinue = 9,
    DebuggerStep = 10,
    Mute = 11,
    Pause = 12,
    Reset = 13,
    ShowDebugger = 14,
    ShowHomePath = 15,
    FullScreen = 16,
    ShowControls = 17,
    DebuggerStepOver = 18,
    DebuggerStepOut = 19,
    DebuggerStepFrame = 20,
    NumActions = 21,
};

// Held in place (no pointers), so the tables stay in read-only memory.
constexpr int ActionNameCapacity = 20;
constexpr int ActionDescriptionCapacity = 24;
extern const char actionNames[NumActions][ActionNameCapacity];
extern const char actionDescriptions[NumActions][ActionDescriptionCapacity];

// Controller codes for the analog triggers, next to SDL's button codes.
constexpr int32_t LeftTriggerButton = -2;
constexpr int32_t RightTriggerButton = -3;

struct InputState {
    bool saveStateRequested;
    bool loadStateRequested;
    bool escapePressed;
    bool enterPressed;
    bool actions[NumActions];
    int32_t slotNumber;
    int16_t leftStickX;
    int16_t leftStickY;
    int32_t mouseX;
    int32_t mouseY;
};

struct BindingPair {
    int32_t key;
    int32_t value;
};

// Slot 0 lists every pair in insertion order; slots 1..64 are hash buckets.
// Each slot is a growable array in the process heap, null while empty.
constexpr int BindingMapSlots = 65;
struct BindingMap {
    BindingPair* slots[BindingMapSlots];
};

struct Input {
    InputState thisFrame;
    InputState lastFrame;
    // What holds each action: an action is held while keys or controller buttons hold it.
    bool heldByKeys[NumActions];
    bool heldByController[NumActions];
    BindingMap keyBindings;
    BindingMap ctrlKeyBindings;
    BindingMap gamepadBindings;
};

constexpr int NotificationCapacity = 10;
constexpr int NotificationTextSize = 128;

struct NotificationRing {
    char messages[NotificationCapacity][NotificationTextSize];
    int64_t writeIndex;
    int64_t readIndex;
    int64_t count;
};

// The save directory's and save files' base name made from a title: the title
// itself when it is a safe path component, a longer name otherwise.
constexpr int SaveNameSize = 64;

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;
using DebuggerInterfaceBuilder = void (*)(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                                          uint64_t elapsedMicroseconds);

struct ProgramState {
    GameTitle gameTitle;            // the cartridge's title, as state files hold it
    char saveName[SaveNameSize];    // the save directory's name and the save files' base name
    char homeDirectory[PATH_CAPACITY + 1];
    char saveDirectory[PATH_CAPACITY];
    int32_t volume;
    bool isMuted;
    bool isFullScreen;
    Input input;
    NotificationRing notifications;
    bool needsTitleUpdate;
    MemoryStack fileMem;
    void* imguiContext;
    int32_t screenScale;
    DebuggerInterfaceBuilder interfaceBuilder;  // see setDebuggerInterfaceBuilder
    bool hasNoSoundDevice;  // the game plays on, silent
    // config.txt's Timing (a TimingModel): the model the machine starts in.
    int32_t timingModel;
};

bool wasPressed(const Input* input, Action action);
bool isHeld(const Input* input, Action action);

int32_t bindingBucket(int32_t key);
void bindingMapInsert(BindingMap* map, int32_t key, int32_t value);
bool bindingMapFind(const BindingMap* map, int32_t key, int32_t* outValue);

// Callers pass the text's length plus 1; texts are cut to 127 characters.
bool postNotification(const char* text, int64_t length, NotificationRing* ring);
bool postNotificationFormat(NotificationRing* ring, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Copies at most min(limit, 127) characters and always ends them with a NUL, so
// out must hold limit + 1 bytes (callers pass the buffer's size less 1).
bool takeNotification(NotificationRing* ring, char* out, int64_t limit);
