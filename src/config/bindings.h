// Turns configuration entries into binding-map pairs, and the controls help.
#pragma once
#include <cstdint>

#include "config/config_parser.h"
#include "snapshots/program_state.h"

struct SDL_Window;

// Key codes of the named keys (index = NamedKey) and their display names.
extern const int32_t namedKeyCodes[(int)NamedKey::Count];
extern const char* const namedKeyDisplayNames[(int)NamedKey::Count];
// Controller codes of the gamepad names (index = GamepadButtonName) and their display names.
extern const int32_t gamepadButtonCodes[(int)GamepadButtonName::Count];
extern const char* const gamepadButtonDisplayNames[(int)GamepadButtonName::Count];

// False after a reported failure (a key or button bound twice, or a number).
bool applyBindings(Input* input, Action action, const ConfigEntry* entry, const ConfigValue* values,
                   int64_t valueCount);

// The help text: a growable string on the process heap; release it with freeHeapString.
char* buildControlsHelpText(const BindingMap* keyMap, const BindingMap* ctrlKeyMap, const BindingMap* gamepadMap);
void freeHeapString(char* text);
// Shows "Kaveo Controls" (blocks until closed; written to standard error when unattended).
void showControlsHelp(SDL_Window* parent, const BindingMap* keyMap, const BindingMap* ctrlKeyMap,
                      const BindingMap* gamepadMap);
