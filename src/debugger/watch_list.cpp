/*
 * Turns a watch's text into an address and byte count, reads those bytes, formats them, and fills
 * a list from a game's file. File lines go through parseWatchLine, which checks the format name
 * and the form of the expression but looks up no label. That happens at every read, in readWatch
 * through resolveWatchWith, so a loaded watch can wait for its label to become known.
 * formatWatchValue then takes the bytes and count from readWatch, with isSingle meaning a range
 * length of 0.
 */
#include "debugger/watch_list.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/inspect.h"
#include "debugger/address_parser.h"
#include "debugger/symbols.h"

// Indexed by WatchFormat, so the order must follow the enum. The same names are matched against
// the watch file, so renaming one makes lines saved under the old name unreadable.
const char* const watchFormatNames[WatchFormatCount] = {"byte", "word", "signed", "text"};

namespace {

// A single address shown as text: up to this many bytes, to the first zero.
constexpr int32_t SingleTextBytes = 16;

// The cast keeps isalnum defined for bytes above 127 where char is signed. A dash is left out
// because it separates the two ends of a range.
bool isExpressionCharacter(char c) { return isalnum((unsigned char)c) || c == '_' || c == '.' || c == '$' || c == '@'; }

// One side of a range: "C0A0", "$C0A0", "0xC0A0" or a label.
bool parseWatchAddress(const SymbolTable* table, const char* text, uint16_t* address) {
    if (text[0] == 0) return false;
    for (const char* c = text; *c; c++) {
        if (!isExpressionCharacter(*c)) return false;
    }
    return parseAddress(text, table, address);
}

}  // namespace

bool isWellFormedWatch(const char* expression) {
    size_t length = strlen(expression);
    // The limit leaves room for the ending zero: at most 47 characters go into a 48-byte
    // expression.
    if (length == 0 || length >= WatchTextSize) return false;
    int32_t dashes = 0;
    for (const char* c = expression; *c; c++) {
        if (*c == '-') {
            dashes++;
        } else if (!isExpressionCharacter(*c)) {
            return false;
        }
    }
    // No dash, or one with text on both sides: "C0A0-C0AF" passes; "-C0AF", "C0A0-" and "A-B-C" do
    // not.
    return dashes == 0 || (dashes == 1 && expression[0] != '-' && expression[length - 1] != '-');
}

namespace {

int32_t formatByName(const char* name) {
    for (int32_t format = 0; format < WatchFormatCount; format++) {
        if (strcmp(name, watchFormatNames[format]) == 0) return format;
    }
    return -1;
}

}  // namespace

bool parseWatchLine(void* context, const char* line, int32_t) {
    WatchList* list = (WatchList*)context;
    const char* space = strchr(line, ' ');
    if (!space || list->count >= MaxWatches) return false;
    char name[16];
    size_t nameLength = (size_t)(space - line);
    if (nameLength >= sizeof name) return false;
    memcpy(name, line, nameLength);
    name[nameLength] = 0;
    int32_t format = formatByName(name);
    const char* expression = space + 1;
    if (format < 0 || !isWellFormedWatch(expression)) return false;
    Watch* watch = &list->watches[list->count++];
    memset(watch, 0, sizeof *watch);
    snprintf(watch->expression, sizeof watch->expression, "%s", expression);
    watch->format = format;
    return true;
}

bool resolveWatchWith(const SymbolTable* table, const char* expression, uint16_t* start, int32_t* length) {
    if (!isWellFormedWatch(expression)) return false;
    const char* dash = strchr(expression, '-');
    if (!dash) {
        *length = 0;
        return parseWatchAddress(table, expression, start);
    }
    char first[WatchTextSize];
    size_t firstLength = (size_t)(dash - expression);
    memcpy(first, expression, firstLength);
    first[firstLength] = 0;
    uint16_t end = 0;
    if (!parseWatchAddress(table, first, start) || !parseWatchAddress(table, dash + 1, &end) || end < *start) return false;
    // Both ends count: C0A0-C0BF is 32 bytes and accepted, C0A0-C0C0 is 33 and refused. This limit
    // lets callers size their buffers at MaxWatchBytes.
    if (end - *start + 1 > MaxWatchBytes) return false;
    *length = end - *start + 1;
    return true;
}

int32_t readWatch(const Watch* watch, const SymbolTable* table, const MMU* mmu, uint8_t* bytes, uint16_t* start, int32_t* rangeLength) {
    if (!resolveWatchWith(table, watch->expression, start, rangeLength)) return -1;
    int32_t count = *rangeLength;
    if (count == 0) {
        count = watch->format == WatchWord ? 2 : watch->format == WatchText ? SingleTextBytes : 1;
    }
    // The cast wraps past the top of memory: a single word at FFFF reads FFFF, then 0000.
    for (int32_t i = 0; i < count; i++) bytes[i] = peekByte((uint16_t)(*start + i), mmu);
    // Only a single address stops at a zero, which is not counted; a text range keeps its full
    // length. A zero in the first byte gives 0, an empty text and not a failure.
    if (*rangeLength == 0 && watch->format == WatchText) {
        for (int32_t i = 0; i < count; i++) {
            if (bytes[i] == 0) return i;
        }
    }
    return count;
}

void formatWatchValue(int32_t format, const uint8_t* bytes, int32_t count, bool isSingle, char* text, size_t size) {
    size_t used = 0;
    text[0] = 0;
    auto append = [&](const char* piece) {
        size_t length = strlen(piece);
        // A piece that does not fit with its ending zero is left out whole, so text stays
        // terminated.
        if (used + length + 1 > size) return;
        memcpy(text + used, piece, length + 1);
        used += length;
    };
    char piece[24];
    switch (format) {
    case WatchByte:
        if (isSingle) {
            snprintf(piece, sizeof piece, "$%02X (%u)", bytes[0], bytes[0]);
            append(piece);
            return;
        }
        for (int32_t i = 0; i < count; i++) {
            snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
            append(piece);
        }
        return;
    case WatchWord:
        if (isSingle) {
            uint16_t word = (uint16_t)(bytes[1] << 8 | bytes[0]);
            snprintf(piece, sizeof piece, "$%04X (%u)", word, word);
            append(piece);
            return;
        }
        // Low byte first. An odd count leaves the last byte without a partner, shown as two
        // digits: 34 12 56 in memory gives "1234 56".
        for (int32_t i = 0; i < count; i += 2) {
            if (i + 1 < count) {
                snprintf(piece, sizeof piece, i ? " %04X" : "%04X", bytes[i + 1] << 8 | bytes[i]);
            } else {
                snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
            }
            append(piece);
        }
        return;
    case WatchSigned:
        for (int32_t i = 0; i < count; i++) {
            snprintf(piece, sizeof piece, i ? " %+d" : "%+d", (int8_t)bytes[i]);
            append(piece);
        }
        return;
    default: {
        append("\"");
        char characters[MaxWatchBytes + 1];
        for (int32_t i = 0; i < count; i++) characters[i] = bytes[i] >= 32 && bytes[i] < 127 ? (char)bytes[i] : '.';
        characters[count] = 0;
        append(characters);
        append("\"");
        return;
    }
    }
}

bool loadWatchFile(WatchList* list, const char* saveName, NotificationRing* notices) {
    list->count = 0;
    list->hasFile = saveName[0] != 0 && openGameFile(&list->file, saveName, "watches", "Watches");
    if (!list->hasFile) return false;
    // A damaged file is dropped whole: the game starts without its watches.
    if (loadGameFile(&list->file, parseWatchLine, list, notices) != GameFileLoaded) {
        // Lines accepted before the failure are already in the list.
        list->count = 0;
        return false;
    }
    return true;
}
