/*
 * Stores parsed configuration values in the input's binding maps, and turns those maps back into
 * readable help text. applyBindings converts each value to a numeric code, picks one of three maps
 * (plain keys, Ctrl keys, gamepad buttons) and refuses a code that map already holds. For the
 * help, buildControlsHelpText first collects a list of lines from the maps, then measures the
 * labels, and last joins everything into one heap string. showControlsHelp prints or displays that
 * string and releases it.
 */
#include "config/bindings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/text.h"

// The parser stores a named key as its index in namedKeyNames, so this table, the display names
// and that one must keep the same order.
const int32_t namedKeyCodes[(int)NamedKey::Count] = {
    SDLK_RETURN, SDLK_BACKSPACE, SDLK_TAB, SDLK_SPACE, SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT,
};

const char* const namedKeyDisplayNames[(int)NamedKey::Count] = {
    "Enter", "Backspace", "Tab", "Space Bar", "Up Arrow", "Down Arrow", "Left Arrow", "Right Arrow",
};

// Same order as gamepadButtonNames in the parser, whose index becomes the GamepadButtonName. SDL
// reports the triggers as axes, not buttons, so those two entries use the program's own codes.
const int32_t gamepadButtonCodes[(int)GamepadButtonName::Count] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    LeftTriggerButton,
    RightTriggerButton,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_GUIDE,
};

const char* const gamepadButtonDisplayNames[(int)GamepadButtonName::Count] = {
    "A Button",     "B Button",    "X Button",     "Y Button",   "Start Button",
    "Back Button",  "Left Bumper", "Right Bumper", "Left Trigger", "Right Trigger",
    "D-Pad Up",     "D-Pad Down",  "D-Pad Left",   "D-Pad Right",  "Guide Button",
};

// A value's text can hold any run of blanks between its tokens; messages show at most this much.
constexpr int ShownValueTextLimit = 200;

// Values are handled in order, and those before a failing one stay inserted, so after false the
// maps may be partly filled. A code may appear once in each map: n and Ctrl-n can have different
// actions, but n twice is refused, even for the same action.
bool applyBindings(Input* input, Action action, const ConfigEntry* entry, const ConfigValue* values,
                   int64_t valueCount) {
    for (int64_t i = 0; i < valueCount; i++) {
        const ConfigValue* value = &values[i];
        int32_t code = 0;
        BindingMap* map = nullptr;
        if (value->kind == ConfigValue_Key) {
            // keyCode has two meanings: a table index for a named key, otherwise the character's
            // UTF-8 bytes packed with the first byte lowest. The character é arrives as 0xA9C3 and
            // is stored as code point 0xE9, the form SDL key codes use.
            code = value->keyIsNamed ? namedKeyCodes[value->keyCode] : (int32_t)utf8Decode((uint32_t)value->keyCode);
            map = value->hasCtrl ? &input->ctrlKeyBindings : &input->keyBindings;
        } else if (value->kind == ConfigValue_Gamepad) {
            code = gamepadButtonCodes[(int)value->button];
            map = &input->gamepadBindings;
        } else {
            reportError("'%.*s' at line: %d, column %d in %s must be bound to a gamepad or key mapping. Exiting...",
                        (int)entry->nameLength, entry->name, entry->line, entry->column, "config.txt");
            return false;
        }
        int32_t bound = 0;
        // Look before inserting, so the message can name both the action that holds the code and
        // the new one.
        if (bindingMapFind(map, code, &bound)) {
            int textLength = value->textLength < ShownValueTextLimit ? (int)value->textLength : ShownValueTextLimit;
            const char* boundName = bound >= 0 && bound < NumActions ? actionNames[bound] : "";
            reportError("In %s: '%.*s' cannot be bound multiple to emulator actions ('%s' and '%s'). Exiting...",
                        "config.txt", textLength, value->text, boundName, actionNames[action]);
            return false;
        }
        bindingMapInsert(map, code, action);
    }
    return true;
}

// One line of the help text, kept apart until the widest label is known. Either fixedText is set,
// or the line describes a binding through code and the two flags.
struct HelpLine {
    int32_t code;
    bool hasCtrl;
    bool isGamepad;
    char* label;            // growable string on the process heap, or null
    const char* fixedText;  // printed alone when set
};

static char* appendHeap(char* text, const char* part) { return stringAppend(heapAllocOrExit, heapReallocOrExit, text, part); }

// The heap block begins at the array header in front of the characters, so free needs the header's
// address, not the text pointer.
void freeHeapString(char* text) {
    if (text) free(arrayHeaderOf(text));
}

static bool isNamedKeyCode(int32_t code, int32_t* index) {
    for (int32_t i = 0; i < (int32_t)NamedKey::Count; i++) {
        if (namedKeyCodes[i] == code) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Appends the key's name and returns the string, which may have moved. The suffix appears only
// without Ctrl: w gives "w Key", Ctrl with w gives "Ctrl-w". A code that is neither named nor
// printable, such as an SDL code with bit 30 set, adds no name of its own.
static char* keyDisplayName(const HelpLine* line, char* text) {
    if (line->hasCtrl) text = appendHeap(text, "Ctrl-");
    int32_t named = 0;
    int32_t code = line->code;
    if (isNamedKeyCode(code, &named)) {
        text = appendHeap(text, namedKeyDisplayNames[named]);
    } else if (code >= 32 && code != 127 && !(code & (1 << 30))) {
        uint32_t lower = (code >= 'A' && code <= 'Z') ? (uint32_t)code + 32 : (uint32_t)code;
        uint64_t bytes = utf8Encode(lower);
        char encoded[9] = {};
        // The encoded bytes come lowest first; the ninth byte of the buffer stays zero and ends
        // the string.
        for (int i = 0; i < 8; i++) encoded[i] = (char)(bytes >> (8 * i));
        text = appendHeap(text, encoded);
    }
    if (!line->hasCtrl) text = appendHeap(text, " Key");
    return text;
}

static HelpLine* addFixedLine(HelpLine* lines, const char* text) {
    HelpLine line = {};
    line.fixedText = text;
    return arrayPush(heapAllocOrExit, heapReallocOrExit, lines, line);
}

// Adds one line for each pair of the map, in the order of its pair array. An action outside the
// known range gets no label but still shows its key.
static HelpLine* addMapLines(HelpLine* lines, const BindingMap* map, bool hasCtrl, bool isGamepad,
                             int64_t* showControlsLine) {
    const BindingPair* pairs = map->slots[0];
    for (int64_t i = 0; i < arrayCount(pairs); i++) {
        HelpLine line = {};
        line.code = pairs[i].key;
        line.hasCtrl = hasCtrl;
        line.isGamepad = isGamepad;
        int32_t action = pairs[i].value;
        if (action >= 0 && action < NumActions) line.label = appendHeap(nullptr, actionDescriptions[action]);
        // The index is taken before the push, so it is the position this line will get. With
        // several keys for ShowControls the last one wins, and Ctrl keys are added after plain
        // ones.
        if (!isGamepad && action == ShowControls) *showControlsLine = arrayCount(lines);
        lines = arrayPush(heapAllocOrExit, heapReallocOrExit, lines, line);
    }
    return lines;
}

char* buildControlsHelpText(const BindingMap* keyMap, const BindingMap* ctrlKeyMap, const BindingMap* gamepadMap) {
    HelpLine* lines = nullptr;
    int64_t showControlsLine = -1;
    lines = addFixedLine(lines, "\r\n[[Keyboard]]\r\n");
    lines = addMapLines(lines, keyMap, false, false, &showControlsLine);
    lines = addFixedLine(lines, "\r\n");
    lines = addMapLines(lines, ctrlKeyMap, true, false, &showControlsLine);
    lines = addFixedLine(lines, "\r\n[[Gamepad]]\r\n");
    lines = addMapLines(lines, gamepadMap, false, true, &showControlsLine);

    int64_t count = arrayCount(lines);
    int64_t width = 0;
    for (int64_t i = 0; i < count; i++) {
        int64_t length = arrayCount(lines[i].label);
        if (length > width) width = length;
    }

    char* text = appendHeap(nullptr, "Below are the keyboard and gamepad controls for Kaveo.\r\n");
    // Left at -1 when no key shows the controls; the hint is then omitted.
    if (showControlsLine >= 0) {
        text = appendHeap(text, "You can pull this message up at any time with ");
        text = keyDisplayName(&lines[showControlsLine], text);
        text = appendHeap(text, ".\r\n");
    }
    for (int64_t i = 0; i < count; i++) {
        const HelpLine* line = &lines[i];
        if (line->fixedText) {
            text = appendHeap(text, line->fixedText);
            continue;
        }
        if (line->label) text = appendHeap(text, line->label);
        // Pads labels to a common width so the arrows line up: with a widest label of 20 bytes, a
        // label of 12 gets 8 blanks.
        for (int64_t pad = width - arrayCount(line->label); pad > 0; pad--) text = appendHeap(text, " ");
        text = appendHeap(text, " ->  ");
        if (line->isGamepad) {
            for (int32_t b = 0; b < (int32_t)GamepadButtonName::Count; b++) {
                if (gamepadButtonCodes[b] == line->code) {
                    text = appendHeap(text, gamepadButtonDisplayNames[b]);
                    break;
                }
            }
        } else {
            text = keyDisplayName(line, text);
        }
        text = appendHeap(text, "\r\n");
    }
    // The labels were copied into the text, so they and the line array can go; the caller owns
    // only the returned string.
    for (int64_t i = 0; i < count; i++) freeHeapString(lines[i].label);
    if (lines) free(arrayHeaderOf(lines));
    return text;
}

void showControlsHelp(SDL_Window* parent, const BindingMap* keyMap, const BindingMap* ctrlKeyMap,
                      const BindingMap* gamepadMap) {
    char* text = buildControlsHelpText(keyMap, ctrlKeyMap, gamepadMap);
    if (configIsUnattended()) {
        fprintf(stderr, "%s: %s\n", "Kaveo Controls", text);
        fflush(stderr);
    } else {
        // SDL 2.26 on X11 refuses a box with a parent window ("No message system
        // available"); shown without one, the help still comes up.
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Kaveo Controls", text, parent) != 0 && parent) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Kaveo Controls", text, nullptr);
        }
    }
    freeHeapString(text);
}
