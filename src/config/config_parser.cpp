/*
 * Parses the configuration text into entries, each an option name with one or more comma-separated
 * values, and formats the messages for text that does not parse. The lexer holds a single current
 * token; the parsing functions inspect it and call take to move on. On an error they return a
 * status and leave the offending token current, which is how parseConfigText knows what to mark.
 * Entries and values point into the text instead of copying it, so the text must outlive them.
 * parseConfigFile keeps it on the general stack, while the entry and value arrays live on the heap
 * until freeConfigParse.
 */
#include "config/config_parser.h"

#include <cstdlib>

#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/text.h"

// parseLine casts the matching index to ConfigOption, so the order is that of the enum. Names are
// in lower case because only the file's side of the comparison is lowered.
const char* const configOptionNames[(int)ConfigOption::Count] = {
    "up",     "down",   "left",         "right",        "a",      "b",           "start",
    "select", "rewind", "debuggerstep", "debuggercontinue", "mute", "screenscale", "pause",
    "showdebugger", "reset", "showhomepath", "fullscreen", "showcontrols",
    "debuggerstepover", "debuggerstepout", "debuggerstepframe", "timing",
};

const char* const namedKeyNames[(int)NamedKey::Count] = {
    "enter", "backspace", "tab", "spacebar", "up", "down", "left", "right",
};

const char* const gamepadButtonNames[(int)GamepadButtonName::Count] = {
    "a",           "b",            "x",  "y",    "start", "back",  "leftbumper", "rightbumper",
    "lefttrigger", "righttrigger", "up", "down", "left",  "right", "guide",
};

// Indexed by status. An unexpected new line has its own report, so its reason is empty.
static const char* const statusReasons[] = {
    "",
    "Invalid config value",
    "Invalid config option",
    "Unrecognized config option",
    "Mapping to a number key is not supported",
    "Equals sign expected here",
    "",
    "Unrecognized key to map to",
    "Unrecognized gamepad button to map to",
    "",
    "Comma expected here",
    "Number too large",
    "Text after a NUL character (the file may be damaged)",
};

// A status outside the table gives an empty reason instead of a read past its end.
const char* configStatusReason(int32_t status) {
    if (status < 0 || status >= (int32_t)(sizeof(statusReasons) / sizeof(statusReasons[0]))) return "";
    return statusReasons[status];
}

// Character classes of the C locale, safe for bytes above 127.
static bool isAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool isAsciiDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Blanks separate tokens within a line. isWhitespace also takes line breaks, vertical tabs and
// form feeds, and is used only to skip what follows a line break.
static bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }
static bool isWhitespace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool isLineBreak(uint8_t c) { return c == '\n' || c == '\r'; }
static uint8_t asciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }

// Reading position plus the current token. Line and column start at 1, and a column counts
// characters, not bytes, so a two-byte character moves cursor by 2 and column by 1.
struct ConfigLexer {
    const char* cursor;
    const char* end;  // the NUL after the last byte
    int32_t line;
    int32_t column;
    const char* lineStart;
    const char* previousLineStart;
    ConfigToken token;
};

// True when the text at p starts with the lower-case word, in any letter case.
static bool startsWithWord(const char* p, const char* end, const char* word) {
    for (int64_t i = 0; word[i]; i++) {
        if (p + i >= end || asciiLower((uint8_t)p[i]) != (uint8_t)word[i]) return false;
    }
    return true;
}

// Compares the whole token, which has no NUL of its own, with a lower-case word. Both must end
// together: "u" does not equal "up", nor does "upper".
static bool equalsWord(const char* p, int64_t length, const char* word) {
    int64_t i = 0;
    for (; i < length; i++) {
        if (!word[i] || asciiLower((uint8_t)p[i]) != (uint8_t)word[i]) return false;
    }
    return word[i] == 0;
}

// Records the token at the cursor and steps over it. Line, column and lineStart are not touched
// here; nextToken fills them in beforehand, while they still describe the token's start.
static void setToken(ConfigLexer* lexer, ConfigTokenType type, int64_t length, int32_t columns) {
    lexer->token.type = type;
    lexer->token.start = lexer->cursor;
    lexer->token.length = length;
    lexer->cursor += length;
    lexer->column += columns;
}

// The first byte goes lowest, as utf8Decode is given it elsewhere: C3 A9 becomes 0xA9C3. At most
// four bytes fit, which is also the longest character nextToken passes.
static int32_t packBytes(const char* p, int64_t length) {
    uint32_t value = 0;
    for (int64_t i = 0; i < length; i++) value |= (uint32_t)(uint8_t)p[i] << (8 * i);
    return (int32_t)value;
}

// Replaces the current token with the next one. Blanks and comments restart the loop, so the
// position is recorded anew for whatever follows them. At the end, further calls keep giving
// EndOfText because the cursor does not move.
static void nextToken(ConfigLexer* lexer) {
    ConfigToken* token = &lexer->token;
    token->numberTooLarge = false;
    for (;;) {
        token->line = lexer->line;
        token->column = lexer->column;
        token->lineStart = lexer->lineStart;
        // The end is the first NUL; parseConfigText decides whether text after it is an error.
        if (lexer->cursor >= lexer->end) {
            // start and length keep the previous token's values, so an error at the end marks the
            // last thing read: "A = Key" with nothing after it marks "Key".
            token->type = ConfigTokenType::EndOfText;
            return;
        }
        const char* p = lexer->cursor;
        uint8_t c = (uint8_t)*p;
        if (isBlank(c)) {
            lexer->cursor++;
            lexer->column++;
            continue;
        }
        if (isLineBreak(c)) {
            // One token covers the whole run of line breaks, blank lines and indentation. It keeps
            // the position where the run began, while the lexer's own line moves on to the next
            // text.
            setToken(lexer, ConfigTokenType::NewLine, 1, 0);
            // Back to the first break, so the loop below counts it as well.
            lexer->cursor = p;
            while (lexer->cursor < lexer->end && isWhitespace((uint8_t)*lexer->cursor)) {
                char w = *lexer->cursor;
                if (isLineBreak((uint8_t)w)) {
                    // A carriage return and line feed pair is one break. After "\r\n\r\n" and two
                    // blanks, line has grown by 2 and column is 3.
                    lexer->cursor += (w == '\r' && lexer->cursor + 1 < lexer->end && lexer->cursor[1] == '\n') ? 2 : 1;
                    lexer->line++;
                    lexer->column = 1;
                    lexer->previousLineStart = lexer->lineStart;
                    lexer->lineStart = lexer->cursor;
                } else {
                    lexer->cursor++;
                    lexer->column++;
                }
            }
            return;
        }
        if (c == '/' && p + 1 < lexer->end && p[1] == '/') {
            // Stops in front of the line break, which then becomes a NewLine token, so a comment
            // after a value still ends its entry.
            while (lexer->cursor < lexer->end && !isLineBreak((uint8_t)*lexer->cursor)) {
                lexer->cursor++;
                lexer->column++;
            }
            continue;
        }
        if (isAsciiDigit(c)) {
            int64_t length = 0;
            int64_t value = 0;
            while (p + length < lexer->end && isAsciiDigit((uint8_t)p[length])) {
                // Stops adding digits once the value passes INT32_MAX. The largest value that can
                // arise is 21474836479, which int64_t holds easily, however long the number is.
                // The digits are still consumed, so an error marks the whole number.
                if (value <= INT32_MAX) value = value * 10 + (p[length] - '0');
                length++;
            }
            token->numberTooLarge = value > INT32_MAX;
            token->value = value > INT32_MAX ? INT32_MAX : (int32_t)value;
            setToken(lexer, ConfigTokenType::Number, length, (int32_t)length);
            return;
        }
        // Keywords are recognised by their first characters alone ("keyboard" is key + board).
        if (startsWithWord(p, lexer->end, "key")) {
            setToken(lexer, ConfigTokenType::KeyKeyword, 3, 3);
            return;
        }
        if (startsWithWord(p, lexer->end, "gamepad")) {
            setToken(lexer, ConfigTokenType::GamepadKeyword, 7, 7);
            return;
        }
        if (startsWithWord(p, lexer->end, "command-")) {
            // Another spelling of the same modifier. The hyphen is part of the word; without it,
            // "command" or "ctrl" is read as an identifier.
            setToken(lexer, ConfigTokenType::CtrlModifier, 8, 8);
            return;
        }
        if (startsWithWord(p, lexer->end, "ctrl-")) {
            setToken(lexer, ConfigTokenType::CtrlModifier, 5, 5);
            return;
        }
        // Comes after the keywords, so "KeyA" is split into the keyword and an identifier "A".
        if (isAsciiLetter(c) || c == '_') {
            int64_t length = 1;
            while (p + length < lexer->end &&
                   (isAsciiLetter((uint8_t)p[length]) || isAsciiDigit((uint8_t)p[length]) || p[length] == '_')) {
                length++;
            }
            setToken(lexer, ConfigTokenType::Identifier, length, (int32_t)length);
            return;
        }
        if (c == '=' || c == ',') {
            token->value = c;
            setToken(lexer, c == '=' ? ConfigTokenType::Equals : ConfigTokenType::Comma, 1, 1);
            return;
        }
        // The high four bits of the first byte give the length a UTF-8 character claims. Following
        // bytes are taken only while their top bit is set, so a broken character does not swallow
        // the ASCII text after it. At least one byte is taken, which keeps the lexer moving.
        int64_t expected = 1;
        if ((c >> 4) == 0xC || (c >> 4) == 0xD) expected = 2;
        else if ((c >> 4) == 0xE) expected = 3;
        else if ((c >> 4) == 0xF) expected = 4;
        int64_t length = 1;
        while (length < expected && p + length < lexer->end && ((uint8_t)p[length] & 0x80)) length++;
        token->value = packBytes(p, length);
        setToken(lexer, ConfigTokenType::Character, length, 1);
        return;
    }
}

// A character token usable as a key: one well-formed UTF-8 sequence of a
// Unicode scalar value (no surrogates, nothing beyond U+10FFFF).
static bool isWellFormedCharacter(const ConfigToken* token) {
    const uint8_t* b = (const uint8_t*)token->start;
    int64_t n = token->length;
    // A single byte must be ASCII. This turns away stray continuation bytes and lead bytes whose
    // followers are absent.
    if (n == 1) return b[0] < 0x80;
    int64_t expected = (b[0] >= 0xC2 && b[0] <= 0xDF) ? 2 : (b[0] >= 0xE0 && b[0] <= 0xEF) ? 3
                     : (b[0] >= 0xF0 && b[0] <= 0xF4) ? 4 : 0;
    if (expected != n) return false;
    for (int64_t i = 1; i < n; i++) {
        if ((b[i] & 0xC0) != 0x80) return false;
    }
    uint32_t codePoint = utf8Decode((uint32_t)token->value);
    // Rejects characters written with more bytes than they need: E0 80 80 has the right shape for
    // three bytes but stands for a value below 0x800.
    uint32_t smallest = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10FFFF) return false;
    return codePoint < 0xD800 || codePoint > 0xDFFF;
}

struct ConfigParser {
    ConfigLexer lexer;
};

// Returns the address of the lexer's one token, which take overwrites. A pointer obtained earlier
// then shows the new token, so anything needed from the old one must be copied first.
static const ConfigToken* current(ConfigParser* parser) { return &parser->lexer.token; }
static void take(ConfigParser* parser) { nextToken(&parser->lexer); }

// The value's text runs from its first token to the end of last, including the blanks between:
// "Key  Ctrl-p" with two blanks has length 11. Call it before take, while last is still the
// current token.
static void endValueText(ConfigValue* value, const ConfigToken* last) {
    value->textLength = (last->start + last->length) - value->text;
}

// Reads an optional Ctrl modifier and then the key. On success the key's token stays current, so
// parseValue can measure the value's text before moving on.
static int32_t parseKeyName(ConfigParser* parser, ConfigValue* value) {
    if (current(parser)->type == ConfigTokenType::CtrlModifier) {
        value->hasCtrl = true;
        take(parser);
    }
    const ConfigToken* token = current(parser);
    switch (token->type) {
        case ConfigTokenType::Identifier:
            // A single letter is the key itself, in lower case, so "Key W" and "Key w" mean the
            // same. Longer identifiers must be one of the named keys.
            if (token->length == 1) {
                value->keyIsNamed = false;
                value->keyCode = asciiLower((uint8_t)token->start[0]);
                return ConfigStatus_OK;
            }
            for (int32_t i = 0; i < (int32_t)NamedKey::Count; i++) {
                if (equalsWord(token->start, token->length, namedKeyNames[i])) {
                    value->keyIsNamed = true;
                    // Here keyCode is an index into namedKeyNames; for a character key it holds
                    // packed UTF-8. keyIsNamed tells the two apart.
                    value->keyCode = i;
                    return ConfigStatus_OK;
                }
            }
            return ConfigStatus_UnrecognizedKey;
        case ConfigTokenType::Number:
            return ConfigStatus_NumberKey;
        case ConfigTokenType::Character:
            if (!isWellFormedCharacter(token)) return ConfigStatus_UnrecognizedKey;
            [[fallthrough]];
        case ConfigTokenType::Comma:
        case ConfigTokenType::Equals:
            value->keyIsNamed = false;
            // A comma or an equals sign directly after the keyword is a key, not punctuation. In
            // "Key ,, Gamepad A" the first comma is the key and the second separates the values.
            value->keyCode = token->value;
            return ConfigStatus_OK;
        default:
            return ConfigStatus_UnrecognizedKey;
    }
}

// Parses one value and leaves the token after it current. Only the form is judged here, except
// that a bare word needs the Timing option; whether a number or a key suits the option is decided
// when the entries are applied.
static int32_t parseValue(ConfigParser* parser, ConfigValue* value, ConfigOption option) {
    const ConfigToken* token = current(parser);
    *value = {};
    // Saved before the first take, because the token it comes from is about to be overwritten.
    value->text = token->start;
    switch (token->type) {
        case ConfigTokenType::KeyKeyword: {
            value->kind = ConfigValue_Key;
            take(parser);
            int32_t status = parseKeyName(parser, value);
            if (status != ConfigStatus_OK) return status;
            endValueText(value, current(parser));
            take(parser);
            return ConfigStatus_OK;
        }
        case ConfigTokenType::GamepadKeyword: {
            value->kind = ConfigValue_Gamepad;
            take(parser);
            token = current(parser);
            // Button names have to be identifiers, so "Gamepad 1" or a line ending after the
            // keyword fails with that token marked.
            if (token->type != ConfigTokenType::Identifier) return ConfigStatus_UnrecognizedButton;
            for (int32_t i = 0; i < (int32_t)GamepadButtonName::Count; i++) {
                if (equalsWord(token->start, token->length, gamepadButtonNames[i])) {
                    value->button = (GamepadButtonName)i;
                    endValueText(value, token);
                    take(parser);
                    return ConfigStatus_OK;
                }
            }
            return ConfigStatus_UnrecognizedButton;
        }
        case ConfigTokenType::Identifier:
            // Only Timing takes a word; what the word means is its business.
            if (option != ConfigOption::Timing) return ConfigStatus_InvalidValue;
            value->kind = ConfigValue_Word;
            endValueText(value, token);
            take(parser);
            return ConfigStatus_OK;
        case ConfigTokenType::Number:
            // The stored value was clamped to INT32_MAX, so this flag is what tells an oversized
            // number from a real 2147483647.
            if (token->numberTooLarge) return ConfigStatus_NumberTooLarge;
            value->kind = ConfigValue_Number;
            value->number = token->value;
            endValueText(value, token);
            take(parser);
            return ConfigStatus_OK;
        default:
            return ConfigStatus_InvalidValue;
    }
}

static void freeValues(ConfigValue* values) {
    if (values) free(arrayHeaderOf(values));
}

// Parses one "name = value, value" entry up to and including its line end. On failure the values
// already pushed stay in entry->values for the caller to free, though valueCount is set only on
// success.
static int32_t parseLine(ConfigParser* parser, ConfigEntry* entry) {
    const ConfigToken* token = current(parser);
    if (token->type != ConfigTokenType::Identifier) return ConfigStatus_InvalidOption;
    int32_t option = -1;
    for (int32_t i = 0; i < (int32_t)ConfigOption::Count; i++) {
        if (equalsWord(token->start, token->length, configOptionNames[i])) option = i;
    }
    if (option < 0) return ConfigStatus_UnrecognizedOption;
    *entry = {};
    // Name and position are copied now, since the take below replaces the token; the messages
    // about this entry use them later.
    entry->name = token->start;
    entry->nameLength = token->length;
    entry->option = (ConfigOption)option;
    entry->line = token->line;
    entry->column = token->column;
    take(parser);
    if (current(parser)->type != ConfigTokenType::Equals) return ConfigStatus_EqualsExpected;
    take(parser);
    for (;;) {
        ConfigValue value;
        int32_t status = parseValue(parser, &value, entry->option);
        if (status != ConfigStatus_OK) return status;
        ConfigTokenType type = current(parser)->type;
        // After a comma another value must follow. A comma at the end of the line makes parseValue
        // fail on the NewLine token, which is reported as an unexpected new line.
        if (type == ConfigTokenType::Comma) {
            take(parser);
            entry->values = arrayPush(heapAllocOrExit, heapReallocOrExit, entry->values, value);
            continue;
        }
        // Two values without a comma between them end up here: in "A = Key x Gamepad A" the
        // keyword Gamepad is marked.
        if (type != ConfigTokenType::NewLine && type != ConfigTokenType::EndOfText) return ConfigStatus_CommaExpected;
        take(parser);
        entry->values = arrayPush(heapAllocOrExit, heapReallocOrExit, entry->values, value);
        entry->valueCount = arrayCount(entry->values);
        return ConfigStatus_OK;
    }
}

// Length up to the line break or end, without the break itself.
static int64_t lineLengthFrom(const char* lineStart, const char* end) {
    const char* p = lineStart;
    while (p < end && !isLineBreak((uint8_t)*p)) p++;
    return p - lineStart;
}

// Many editors start a UTF-8 file with a byte-order mark.
static bool startsWithByteOrderMark(const char* text, int64_t length) {
    return length >= 3 && (uint8_t)text[0] == 0xEF && (uint8_t)text[1] == 0xBB && (uint8_t)text[2] == 0xBF;
}

static const char* firstNul(const char* text, const char* end) {
    const char* p = text;
    while (p < end && *p) p++;
    return p;
}

// NULs that merely pad the end of the text are accepted; any other byte after the first NUL is
// not. With no NUL at all, p equals end and the result is true.
static bool onlyNulsFrom(const char* p, const char* end) {
    while (p < end && *p == 0) p++;
    return p == end;
}

// Turns the result into an error that marks the NUL itself, one byte wide.
static void stopAtNul(ConfigParseResult* result, const ConfigLexer* lexer, const char* nul, const char* dataEnd) {
    result->status = ConfigStatus_TextAfterNul;
    result->errorLine = lexer->token.line;
    result->errorTokenStart = nul;
    result->errorTokenEnd = nul + 1;
    result->errorLineText = lexer->lineStart;
    // The shown line goes on past the NUL, so the text after it can be seen.
    result->errorLineLength = lineLengthFrom(lexer->lineStart, dataEnd);
}

// Clears the result, then adds entries until the text ends or an error stops it. Entries read
// before an error stay in the result, so the caller must free it in either case. The text is not
// copied.
void parseConfigText(ConfigParseResult* result, const char* text, int64_t length) {
    *result = {};
    if (startsWithByteOrderMark(text, length)) {
        // Otherwise the mark would be read as a character where the first option name belongs.
        text += 3;
        length -= 3;
    }
    const char* dataEnd = text + length;
    const char* nul = firstNul(text, dataEnd);
    bool textAfterNul = !onlyNulsFrom(nul, dataEnd);
    ConfigParser parser = {};
    ConfigLexer* lexer = &parser.lexer;
    lexer->cursor = text;
    // The lexer sees only the text before the first NUL. dataEnd is kept apart to judge and show
    // what comes after it.
    lexer->end = nul;
    lexer->line = 1;
    lexer->column = 1;
    lexer->lineStart = text;
    lexer->previousLineStart = text;
    // EndOfText does not set a token start, so this gives the token a valid pointer even when the
    // text is empty.
    lexer->token.start = text;
    lexer->token.lineStart = text;
    take(&parser);
    for (;;) {
        while (current(&parser)->type == ConfigTokenType::NewLine) take(&parser);
        if (current(&parser)->type == ConfigTokenType::EndOfText) {
            if (textAfterNul) stopAtNul(result, lexer, nul, dataEnd);
            return;
        }
        ConfigEntry entry = {};
        int32_t status = parseLine(&parser, &entry);
        if (status == ConfigStatus_OK) {
            result->entries = arrayPush(heapAllocOrExit, heapReallocOrExit, result->entries, entry);
            result->entryCount = arrayCount(result->entries);
            continue;
        }
        freeValues(entry.values);
        const ConfigToken* token = current(&parser);
        // The entry broke off because the lexer's text was cut at the NUL, so the NUL is reported
        // as the cause instead of the incomplete entry.
        if (token->type == ConfigTokenType::EndOfText && textAfterNul) {
            stopAtNul(result, lexer, nul, dataEnd);
            return;
        }
        result->errorLine = token->line;
        if (token->type == ConfigTokenType::NewLine) {
            result->status = ConfigStatus_UnexpectedNewLine;
            // The lexer has already moved past the break, so the line to show comes from the
            // token, which remembers where the run of breaks began.
            result->errorLineText = token->lineStart;
        } else {
            result->status = status;
            result->errorTokenStart = token->start;
            result->errorTokenEnd = token->start + token->length;
            result->errorLineText = lexer->lineStart;
        }
        result->errorLineLength = lineLengthFrom(result->errorLineText, lexer->end);
        return;
    }
}

// Room kept for the NUL after the text, with the stack's alignment.
constexpr int64_t TextEndRoom = 64;

// Reads the file onto the general stack and parses it there. Each path resets the result first, so
// freeConfigParse can be called whatever the outcome; a read failure is found in readResult, a
// parse failure in status.
void parseConfigFile(ConfigParseResult* result, const char* path) {
    MemoryStack* stack = generalStack();
    FileResult file = readEntireFile(path, stack);
    if (file.code != FileResult_OK) {
        *result = {};
        result->readResult = file.code;
        return;
    }
    if (!file.data) {
        // An empty file is an empty text.
        static const char emptyText[1] = {0};
        parseConfigText(result, emptyText, 0);
        return;
    }
    // The text is extended in place by one NUL; a file that fills the stack has no room for it.
    uint8_t* afterText = file.data + file.dataSize;
    // The byte after the text lies beyond the stack's used part, so it must be claimed before it
    // is written. When too little room is left, the file's text is dropped and the failure is
    // given as out of memory.
    if (afterText >= stack->current) {
        if (stack->size - (stack->current - stack->base) < TextEndRoom) {
            popTo(stack, file.data);
            *result = {};
            result->readResult = FileResult_OutOfMemory;
            return;
        }
        pushSize(stack, 1, false);
    }
    *afterText = 0;
    parseConfigText(result, (const char*)file.data, file.dataSize);
    // Set only after a successful parse; it tells freeConfigParse how much of the stack to keep.
    if (result->status == ConfigStatus_OK) result->textEnd = (const char*)afterText;
}

// Frees each entry's values before the array that holds the entries. The pointer and count are
// then cleared, so a second call finds no entries to free.
void freeConfigParse(ConfigParseResult* result) {
    for (int64_t i = 0; i < result->entryCount; i++) freeValues(result->entries[i].values);
    if (result->entries) free(arrayHeaderOf(result->entries));
    result->entries = nullptr;
    result->entryCount = 0;
    // Keep the text and its NUL: entry names point into it.
    if (result->textEnd) popTo(generalStack(), (void*)(result->textEnd + 1));
}

// Texts shown in a message: byte 0 of a binary file would cut the message, and
// a line of megabytes would make the box unusable, so both are tamed.
constexpr int64_t ShownPartLimit = 160;

// A bounded buffer of 672 bytes. The longest marked line is three parts of at most 163 bytes each,
// counting the dots, plus four bytes of marks: 493 in all.
struct ShownText {
    char text[4 * (ShownPartLimit + 8)];
    int64_t length;
};

// Stops quietly when the buffer is full, keeping the last byte for the closing NUL. NUL bytes in
// the part become question marks.
static void appendRaw(ShownText* shown, const char* part, int64_t length) {
    for (int64_t i = 0; i < length && shown->length < (int64_t)sizeof(shown->text) - 1; i++) {
        shown->text[shown->length++] = part[i] ? part[i] : '?';
    }
    shown->text[shown->length] = 0;
}

// Appends at most ShownPartLimit bytes of the part, cut at a character start;
// keepEnd keeps the part's end (the text just before a marked token).
static void appendShown(ShownText* shown, const char* part, int64_t length, bool keepEnd) {
    if (length <= ShownPartLimit) {
        appendRaw(shown, part, length);
        return;
    }
    if (keepEnd) {
        // Of 200 bytes the first 40 are skipped. If byte 40 lies inside a UTF-8 character, the
        // loop moves forward to the next character, so the part shown may be slightly shorter.
        int64_t skip = length - ShownPartLimit;
        while (skip < length && ((uint8_t)part[skip] & 0xC0) == 0x80) skip++;
        appendRaw(shown, "...", 3);
        appendRaw(shown, part + skip, length - skip);
        return;
    }
    // Cuts backwards here: if byte 160 continues a character, that whole character is left out.
    int64_t keep = ShownPartLimit;
    while (keep > 0 && ((uint8_t)part[keep] & 0xC0) == 0x80) keep--;
    appendRaw(shown, part, keep);
    appendRaw(shown, "...", 3);
}

static int64_t clampOffset(int64_t offset, int64_t limit) {
    return offset < 0 ? 0 : offset > limit ? limit : offset;
}

// Shows the offending line with the token between marks: for "A = Foo" the offsets are 4 and 7,
// and the line reads "A = <<Foo>>".
void reportConfigParseError(const char* reason, ConfigParseResult* result) {
    logError("ERROR: Parser config status: %d\n", result->status);
    const char* line = result->errorLineText ? result->errorLineText : "";
    int64_t lineLength = result->errorLineText ? result->errorLineLength : 0;
    // Without token pointers both offsets stay at the line's end, so the marks appear empty after
    // the text.
    int64_t tokenStart = lineLength;
    int64_t tokenEnd = lineLength;
    if (result->errorTokenStart && result->errorTokenEnd) {
        // The token may lie outside the line being shown; clamping keeps the three slices below
        // inside the line and their lengths from going negative.
        tokenStart = clampOffset(result->errorTokenStart - line, lineLength);
        tokenEnd = clampOffset(result->errorTokenEnd - line, lineLength);
        if (tokenEnd < tokenStart) tokenEnd = tokenStart;
    }
    ShownText token = {};
    appendShown(&token, line + tokenStart, tokenEnd - tokenStart, false);
    ShownText marked = {};
    // The text before the token keeps its end, and the text after it keeps its start, so the parts
    // nearest the mark survive in a long line.
    appendShown(&marked, line, tokenStart, true);
    appendRaw(&marked, "<<", 2);
    appendRaw(&marked, token.text, token.length);
    appendRaw(&marked, ">>", 2);
    appendShown(&marked, line + tokenEnd, lineLength - tokenEnd, false);
    reportError("Invalid value '%s' in %s on line %d -- %s.\r\n\r\n%s\r\n\r\nExiting...", token.text, "config.txt",
                result->errorLine, reason, marked.text);
}

// Shows the line that ended too early without marks, because the fault is the missing rest, not a
// particular token.
void reportConfigNewLineError(ConfigParseResult* result) {
    ShownText line = {};
    if (result->errorLineText) appendShown(&line, result->errorLineText, result->errorLineLength, false);
    reportError("Unexpected new line in %s on line %d:\r\n\r\n%s\r\n\r\nExiting...", "config.txt", result->errorLine,
                line.text);
}
