// The configuration step of start-up: reads "config.txt" (writing the default
// one on the first run) and fills the bindings and the window scale.
#pragma once
#include <cstdint>

#include "config/bindings.h"
#include "config/config_parser.h"
#include "snapshots/program_state.h"

constexpr int32_t DefaultScreenScale = 4;

// The character the key at this scancode produces in the current keyboard
// layout, as NUL-terminated UTF-8 (SDL must be initialised with video).
struct KeyName {
    char text[8];
};
KeyName keyNameForScancode(int32_t scancode, char fallback);
// The same for a key code already looked up.
KeyName keyNameForKey(int32_t key, char fallback);

// Looks up the key code a scancode produces; null means SDL's current layout.
using KeyLookup = int32_t (*)(int32_t scancode);
// The default file's text: a growable string on the general stack.
char* formatDefaultConfig(KeyLookup lookup);

// False means the program must end: the reason has been shown.
bool loadConfiguration(const char* configPath, ProgramState* program);

// True when KAVEO_UNATTENDED=1: message boxes go to standard error instead.
bool configIsUnattended();
