/*
 * Loads the configuration at start-up and applies it to the program state. loadConfiguration reads
 * and parses the file, creating it from a template when it is missing, then walks the entries:
 * timing and window scale are set directly, the rest go to applyBindings through a table from
 * option to action. The parsed entries point into the file's text, so they are applied before the
 * parse result is freed. The default file takes its letters from the current keyboard layout, with
 * a fixed fallback for each key. Each failure is reported where it is found and passed up as
 * false.
 */
#include "config/config.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/hardware_timing.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/text.h"

// Exactly "1" counts; an unset variable, an empty one or "true" leaves the message boxes on.
bool configIsUnattended() {
    const char* value = getenv("KAVEO_UNATTENDED");
    return value && strcmp(value, "1") == 0;
}

KeyName keyNameForScancode(int32_t scancode, char fallback) {
    return keyNameForKey(SDL_GetKeyFromScancode((SDL_Scancode)scancode), fallback);
}

// Produces text that the parser will read back as a single key. Letters become lower case, and a
// key without a usable character gets the fallback, which must itself be one the parser accepts.
KeyName keyNameForKey(int32_t key, char fallback) {
    uint32_t codePoint;
    // SDL sets bit 30 on codes that stand for a key position instead of a character, such as the
    // arrow keys.
    if (key & (1 << 30)) {
        codePoint = (uint8_t)fallback;
    } else if (key >= 0 && key < 128) {
        codePoint = (key >= 'A' && key <= 'Z') ? (uint32_t)key + 32 : (uint32_t)key;
    } else {
        codePoint = (uint32_t)key;
    }
    // A digit, a blank or a control character would not read back as a key
    // (digits cannot be bound), so such a layout gets the fallback too.
    if (codePoint <= ' ' || codePoint == 127 || (codePoint >= '0' && codePoint <= '9') || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        codePoint = (uint8_t)fallback;
    }
    // A code point takes at most four UTF-8 bytes, so the rest of the eight are zero and end the
    // string. Code point 0xE9 gives C3 A9 and six zero bytes.
    uint64_t bytes = utf8Encode(codePoint);
    KeyName name = {};
    for (int i = 0; i < 8; i++) name.text[i] = (char)(bytes >> (8 * i));
    return name;
}

// Each %s takes the next entry of defaultKeys, so the two must change together, along with
// DefaultKeyCount and the argument list in formatDefaultConfig. A literal percent sign here would
// have to be doubled.
static const char defaultConfigTemplate[] =
    "//See README.md for more about config.txt\r\n"
    "//Control Mappings\r\n"
    "\r\n"
    "Up = Key %s, Gamepad Up\r\n"
    "Down = Key %s,  Gamepad Down\r\n"
    "Left = Key %s, Gamepad Left\r\n"
    "Right = Key %s, Gamepad Right\r\n"
    "\r\n"
    "Start = Key Enter, Gamepad Start\r\n"
    "Select = Key %s, Gamepad Back\r\n"
    "\r\n"
    "A = Key %s, Gamepad A\r\n"
    "B = Key %s, Gamepad B\r\n"
    "\r\n"
    "Rewind = Key Left, Gamepad LeftBumper\r\n"
    "DebuggerStep = Key %s\r\n"
    "DebuggerContinue = Key %s\r\n"
    "\r\n"
    "Mute = Key Ctrl-%s\r\n"
    "Pause = Key Ctrl-%s\r\n"
    "Reset = Key Ctrl-%s\r\n"
    "ShowDebugger = Key Ctrl-%s\r\n"
    "FullScreen = Key Ctrl-%s\r\n"
    "ShowHomePath = Key %s\r\n"
    "ShowControls = Key Ctrl-%s\r\n"
    "DebuggerStepOver = Key %s\r\n"
    "DebuggerStepOut = Key %s\r\n"
    "DebuggerStepFrame = Key %s\r\n"
    "\r\n"
    "//Misc\r\n"
    "ScreenScale = 4\r\n"
    "Timing = Specified";

// A physical key position, and the character to write when the layout offers none that can be
// bound there.
struct DefaultKey {
    SDL_Scancode scancode;
    char fallback;
};

constexpr int DefaultKeyCount = 19;

// The run controls' keys (o for Over, t for ouT, v for the VBlank a Step Frame
// runs to) are bound nowhere else, with or without Ctrl.
static const DefaultKey defaultKeys[DefaultKeyCount] = {
    {SDL_SCANCODE_W, 'w'},     {SDL_SCANCODE_S, 's'},      {SDL_SCANCODE_A, 'a'},      {SDL_SCANCODE_D, 'd'},
    {SDL_SCANCODE_BACKSLASH, '\\'}, {SDL_SCANCODE_SLASH, '/'}, {SDL_SCANCODE_PERIOD, '.'}, {SDL_SCANCODE_N, 'n'},
    {SDL_SCANCODE_C, 'c'},     {SDL_SCANCODE_U, 'u'},      {SDL_SCANCODE_P, 'p'},      {SDL_SCANCODE_R, 'r'},
    {SDL_SCANCODE_B, 'b'},     {SDL_SCANCODE_F, 'f'},      {SDL_SCANCODE_H, 'h'},      {SDL_SCANCODE_N, 'n'},
    {SDL_SCANCODE_O, 'o'},     {SDL_SCANCODE_T, 't'},      {SDL_SCANCODE_V, 'v'},
};

char* formatDefaultConfig(KeyLookup lookup) {
    KeyName k[DefaultKeyCount];
    for (int i = 0; i < DefaultKeyCount; i++) {
        int32_t scancode = defaultKeys[i].scancode;
        // A lookup passed by the caller replaces SDL's layout, so the text can be built for a
        // chosen layout.
        k[i] = lookup ? keyNameForKey(lookup(scancode), defaultKeys[i].fallback)
                      : keyNameForScancode(scancode, defaultKeys[i].fallback);
    }
    return stringAppendFormat(generalAllocUnzeroed, generalResize, nullptr, defaultConfigTemplate, k[0].text,
                              k[1].text, k[2].text, k[3].text, k[4].text, k[5].text, k[6].text, k[7].text, k[8].text,
                              k[9].text, k[10].text, k[11].text, k[12].text, k[13].text, k[14].text, k[15].text, k[16].text,
                              k[17].text, k[18].text);
}

// Indexed by ConfigOption, in the same order as configOptionNames. The two NumActions entries only
// fill their places: applyEntries handles those options before it looks here.
static const Action optionActions[(int)ConfigOption::Count] = {
    Up,     Down,   Left,         Right,            A,    B,
    Start,  Select, Rewind,       DebuggerStep,     DebuggerContinue,
    Mute,   NumActions /* screenscale sets the window scale */, Pause, ShowDebugger, Reset, ShowHomePath,
    FullScreen, ShowControls, DebuggerStepOver, DebuggerStepOut, DebuggerStepFrame,
    NumActions /* timing chooses the timing model */,
};

// Timing = Specified or Hardware (any case). False after the reported failure.
static bool applyTiming(const ConfigEntry* entry, ProgramState* program) {
    const ConfigValue* value = entry->valueCount == 1 ? &entry->values[0] : nullptr;
    if (value && value->kind == ConfigValue_Word) {
        // The word is a slice of the file's text with no NUL of its own, so its length is compared
        // first; otherwise "specifiedX" would match on its first nine characters.
        if (value->textLength == 9 && strncasecmp(value->text, "specified", 9) == 0) {
            program->timingModel = TimingSpecified;
            return true;
        }
        if (value->textLength == 8 && strncasecmp(value->text, "hardware", 8) == 0) {
            program->timingModel = TimingHardware;
            return true;
        }
    }
    reportError("'%.*s' at line: %d, column %d in %s must be Specified or Hardware. Exiting...",
                (int)entry->nameLength, entry->name, entry->line, entry->column, "config.txt");
    return false;
}

// Reads the file, writing the default one first when it is missing. False after a reported failure.
static bool readConfiguration(const char* configPath, ConfigParseResult* result, bool* created) {
    parseConfigFile(result, configPath);
    if (result->readResult == FileResult_FileNotFound) {
        // The default text is needed only until it is written, so the stack goes back to the mark
        // before the new file is read onto it.
        freeConfigParse(result);
        MemoryStack* general = generalStack();
        void* mark = general->current;
        char* text = formatDefaultConfig(nullptr);
        FileResultCode written = writeEntireFile(text, arrayCount(text), configPath);
        popTo(general, mark);
        if (written != FileResult_OK) {
            reportError("Failed to save default config file. Reason: %s. Exiting...", fileResultMessages[written]);
            return false;
        }
        // The new file goes through the same parse as one written by the user, so the bindings
        // come from the file in both cases.
        parseConfigFile(result, configPath);
        if (result->readResult != FileResult_OK) {
            reportError("Failed to read the newly createdconfig.txt file. Reason: %s. Exiting...",
                        fileResultMessages[result->readResult]);
            return false;
        }
        *created = true;
    } else if (result->readResult != FileResult_OK) {
        reportError("Failed to read config.txt. Reason: %s. Exiting...", fileResultMessages[result->readResult]);
        return false;
    }
    if (result->status == ConfigStatus_UnexpectedNewLine) {
        reportConfigNewLineError(result);
        return false;
    }
    if (result->status != ConfigStatus_OK) {
        reportConfigParseError(configStatusReason(result->status), result);
        return false;
    }
    return true;
}

// Applies entries in file order. Repeating ScreenScale or Timing lets the last one win, while
// repeating an action adds further keys to it. Entries before a failing one remain applied.
static bool applyEntries(const ConfigParseResult* result, ProgramState* program) {
    for (int64_t i = 0; i < result->entryCount; i++) {
        const ConfigEntry* entry = &result->entries[i];
        if (entry->option == ConfigOption::Timing) {
            if (!applyTiming(entry, program)) return false;
            continue;
        }
        if (entry->option != ConfigOption::ScreenScale) {
            if (!applyBindings(&program->input, optionActions[(int)entry->option], entry, entry->values,
                               entry->valueCount)) {
                return false;
            }
            continue;
        }
        if (entry->valueCount != 1) {
            reportError("ScreenScale config option must only take one value. Exiting...");
            return false;
        }
        const ConfigValue* value = &entry->values[0];
        // The kind is tested first because number is filled in only for number values; zero would
        // otherwise be accepted.
        if (value->kind != ConfigValue_Number || value->number <= 0) {
            reportError("'%.*s' at line: %d, column %d in %s must be bound to a number greater than 0. Exiting...",
                        (int)entry->nameLength, entry->name, entry->line, entry->column, "config.txt");
            return false;
        }
        program->screenScale = value->number;
    }
    return true;
}

// Both failure paths free the result too, since a parse that stopped at an error still holds the
// entries read before it.
bool loadConfiguration(const char* configPath, ProgramState* program) {
    ConfigParseResult result;
    bool created = false;
    if (!readConfiguration(configPath, &result, &created)) {
        freeConfigParse(&result);
        return false;
    }
    if (!applyEntries(&result, program)) {
        freeConfigParse(&result);
        return false;
    }
    // Entries below 1 were refused above, so this means no entry set the scale. It is reported,
    // but start-up goes on. A scale of 1 or more already in the program state is kept when the
    // file has none.
    if (program->screenScale < 1) {
        reportError("ScreenScale not found in %s.  Defaulting to a ScreenScale of %d.", "config.txt",
                    DefaultScreenScale);
        program->screenScale = DefaultScreenScale;
    }
    freeConfigParse(&result);
    // Only a newly written file brings up the help. It reads the binding maps, not the parse
    // result, so it can follow the free; there is no parent window to pass.
    if (created) {
        Input* input = &program->input;
        showControlsHelp(nullptr, &input->keyBindings, &input->ctrlKeyBindings, &input->gamepadBindings);
    }
    return true;
}
