// Lexer and parser of "config.txt": turns the text into entries (option,
// values, positions) or into a failure with the offending line and token.
#pragma once
#include <cstdint>

#include "foundation/files.h"

enum class ConfigTokenType : int32_t {
    Nothing = 0,
    Identifier = 1,
    Number = 2,
    Character = 3,
    KeyKeyword = 4,
    GamepadKeyword = 5,
    CtrlModifier = 6,
    Comma = 7,
    Equals = 8,
    NewLine = 9,
    EndOfText = 10,
};

struct ConfigToken {
    ConfigTokenType type;
    const char* start;
    int64_t length;
    // Number: its value; Character, Comma, Equals: the bytes packed from the lowest byte up.
    int32_t value;
    // A run of digits whose value does not fit in 31 bits.
    bool numberTooLarge;
    int32_t line;
    int32_t column;
    // Start of the line the token begins on.
    const char* lineStart;
};

// Names in the file, matched case-insensitively against the whole identifier.
enum class ConfigOption : int32_t {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    A = 4,
    B = 5,
    Start = 6,
    Select = 7,
    Rewind = 8,
    DebuggerStep = 9,
    DebuggerContinue = 10,
    Mute = 11,
    ScreenScale = 12,
    Pause = 13,
    ShowDebugger = 14,
    Reset = 15,
    ShowHomePath = 16,
    FullScreen = 17,
    ShowControls = 18,
    // Added after the first release: an older config.txt simply lacks them.
    DebuggerStepOver = 19,
    DebuggerStepOut = 20,
    DebuggerStepFrame = 21,
    // The timing model: a word, Specified or Hardware.
    Timing = 22,
    Count = 23,
};

enum class NamedKey : int32_t {
    Enter = 0,
    Backspace = 1,
    Tab = 2,
    Spacebar = 3,
    Up = 4,
    Down = 5,
    Left = 6,
    Right = 7,
    Count = 8,
};

enum class GamepadButtonName : int32_t {
    A = 0,
    B = 1,
    X = 2,
    Y = 3,
    Start = 4,
    Back = 5,
    LeftBumper = 6,
    RightBumper = 7,
    LeftTrigger = 8,
    RightTrigger = 9,
    Up = 10,
    Down = 11,
    Left = 12,
    Right = 13,
    Guide = 14,
    Count = 15,
};

extern const char* const configOptionNames[(int)ConfigOption::Count];
extern const char* const namedKeyNames[(int)NamedKey::Count];
extern const char* const gamepadButtonNames[(int)GamepadButtonName::Count];

enum ConfigValueKind : int32_t {
    ConfigValue_Gamepad = 0,
    ConfigValue_Key = 1,
    ConfigValue_Number = 2,
    ConfigValue_Word = 3,  // a bare name (Timing's value)
};

struct ConfigValue {
    int32_t kind;
    const char* text;  // from the value's first token to the end of its last
    int64_t textLength;
    int32_t number;
    GamepadButtonName button;
    bool keyIsNamed;
    int32_t keyCode;  // the character's bytes packed, or a NamedKey
    bool hasCtrl;
};

struct ConfigEntry {
    const char* name;
    int64_t nameLength;
    ConfigOption option;
    int32_t column;
    int32_t line;
    ConfigValue* values;  // growable array on the process heap
    int64_t valueCount;
};

enum ConfigStatus : int32_t {
    ConfigStatus_OK = 0,
    ConfigStatus_InvalidValue = 1,
    ConfigStatus_InvalidOption = 2,
    ConfigStatus_UnrecognizedOption = 3,
    ConfigStatus_NumberKey = 4,
    ConfigStatus_EqualsExpected = 5,
    ConfigStatus_UnrecognizedKey = 7,
    ConfigStatus_UnrecognizedButton = 8,
    ConfigStatus_UnexpectedNewLine = 9,
    ConfigStatus_CommaExpected = 10,
    // A number whose value does not fit in a signed 32-bit integer.
    ConfigStatus_NumberTooLarge = 11,
    // A NUL byte with text after it: a damaged or binary file, never read as if it ended there.
    // NUL bytes that only pad the end of the file (as a crash can leave) end the text.
    ConfigStatus_TextAfterNul = 12,
};

struct ConfigParseResult {
    FileResultCode readResult;
    int32_t status;
    const char* errorLineText;
    int64_t errorLineLength;
    int32_t errorLine;
    const char* errorTokenStart;
    const char* errorTokenEnd;
    ConfigEntry* entries;  // growable array on the process heap
    int64_t entryCount;
    // End of the text (its NUL) after a successful parse; the general stack is popped back here.
    const char* textEnd;
};

// Reads the file into the general stack and parses it.
void parseConfigFile(ConfigParseResult* result, const char* path);
// Parses text[0 .. length) whose byte text[length] is a NUL; the text must outlive the result.
// A UTF-8 byte-order mark at the start is skipped.
void parseConfigText(ConfigParseResult* result, const char* text, int64_t length);

// The reason text of a status (empty for success and for the new-line status).
const char* configStatusReason(int32_t status);
void reportConfigParseError(const char* reason, ConfigParseResult* result);
void reportConfigNewLineError(ConfigParseResult* result);
// Releases the entry and value arrays; after a success also pops the general stack back to textEnd.
void freeConfigParse(ConfigParseResult* result);
