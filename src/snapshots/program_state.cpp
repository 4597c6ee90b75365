/*
 * Holds the input, key binding and notification helpers around the program's state. Actions are
 * compared between this frame and the last, bindings live in a small hash map, and notifications
 * pass through a fixed ring from the post functions to takeNotification.
 */
#include "snapshots/program_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/text.h"

// Runs parallel to actionDescriptions: index 8 is Rewind in both, so a new action needs its entry
// at the same place in each.
const char actionNames[NumActions][ActionNameCapacity] = {
    "Left",  "Right", "Up",    "Down",        "A",           "B",       "Start",      "Select",       "Rewind",
    "DebuggerContinue", "DebuggerStep", "Mute", "Pause", "Reset", "ShowDebugger", "ShowHomePath", "FullScreen",
    "ShowControls", "DebuggerStepOver", "DebuggerStepOut", "DebuggerStepFrame",
};

const char actionDescriptions[NumActions][ActionDescriptionCapacity] = {
    "Game Boy D-Pad Left",   "Game Boy D-Pad Right",  "Game Boy D-Pad Up",      "Game Boy D-Pad Down",
    "Game Boy Button A",     "Game Boy Button B",     "Game Boy Button Start",  "Game Boy Button Select",
    "Emulator Rewind",       "Debugger Continue",     "Debugger Step",          "Mute Sound",
    "Pause Emulator",        "Reset Emulator",        "Show Debugger",          "Show Kaveo Home Path",
    "Make Full Screen",      "Show This Message",     "Debugger Step Over",     "Debugger Step Out",
    "Debugger Step Frame",
};

bool wasPressed(const Input* input, Action action) {
    // True just in the frame where the action goes down; holding it does not repeat.
    return input->thisFrame.actions[action] && !input->lastFrame.actions[action];
}

bool isHeld(const Input* input, Action action) { return input->thisFrame.actions[action]; }

// The mask gives 0 to 63 and the added 1 makes it 1 to 64, leaving slot 0 free for the list of all
// pairs.
int32_t bindingBucket(int32_t key) { return 1 + (int32_t)(hashMix64((uint64_t)(int64_t)key) & 63); }

void bindingMapInsert(BindingMap* map, int32_t key, int32_t value) {
    BindingPair pair = {key, value};
    int32_t bucket = bindingBucket(key);
    // The push may move the array, so its result must be stored back. Duplicate keys are not
    // replaced: bindingMapFind returns the pair inserted first.
    map->slots[bucket] = arrayPush(heapAllocOrExit, heapReallocOrExit, map->slots[bucket], pair);
    map->slots[0] = arrayPush(heapAllocOrExit, heapReallocOrExit, map->slots[0], pair);
}

bool bindingMapFind(const BindingMap* map, int32_t key, int32_t* outValue) {
    const BindingPair* pairs = map->slots[bindingBucket(key)];
    int64_t count = arrayCount(pairs);
    for (int64_t i = 0; i < count; i++) {
        if (pairs[i].key == key) {
            if (outValue) *outValue = pairs[i].value;
            return true;
        }
    }
    return false;
}

bool postNotification(const char* text, int64_t length, NotificationRing* ring) {
    // A full ring refuses the new text and keeps the older ones.
    if (ring->count >= NotificationCapacity) return false;
    int64_t n = length < NotificationTextSize - 1 ? length : NotificationTextSize - 1;
    char* slot = ring->messages[ring->writeIndex];
    // The text may be shorter than the length the caller gives (length + 1 by convention).
    int64_t i = 0;
    for (; i < n && text[i]; i++) slot[i] = text[i];
    slot[i] = 0;
    ring->writeIndex = (ring->writeIndex + 1) % NotificationCapacity;
    ring->count++;
    return true;
}

bool postNotificationFormat(NotificationRing* ring, const char* format, ...) {
    char text[NotificationTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The text is already cut to fit the slot; the added 1 counts its NUL.
    return postNotification(text, (int64_t)strlen(text) + 1, ring);
}

bool takeNotification(NotificationRing* ring, char* out, int64_t limit) {
    if (ring->count <= 0) return false;
    int64_t n = limit < NotificationTextSize - 1 ? limit : NotificationTextSize - 1;
    // A negative limit is treated as 0, so out needs at least one byte. A text cut by the limit is
    // still consumed whole.
    if (n < 0) n = 0;
    strncpy(out, ring->messages[ring->readIndex], (size_t)n);
    // strncpy leaves a text of n characters unterminated; out holds limit + 1 bytes.
    out[n] = 0;
    ring->readIndex = (ring->readIndex + 1) % NotificationCapacity;
    ring->count--;
    return true;
}
