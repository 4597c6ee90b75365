/*
 * Turns user text into an address by trying one form after another, from names down to bare
 * digits. Once a text has a colon or a plus, it must parse in that form or fail, without falling
 * through to the next. Results are written after the checks have passed, so a failure leaves the
 * caller's value alone.
 */
#include "debugger/address_parser.h"

#include <cstring>

#include "core/debug_state.h"
#include "core/io_names.h"
#include "debugger/symbols.h"

namespace {

int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly the length bytes at text, all hexadecimal, at most maxDigits of them.
bool readHexDigits(const char* text, size_t length, int32_t maxDigits, uint32_t* value) {
    if (length == 0 || length > (size_t)maxDigits) return false;
    uint32_t result = 0;
    for (size_t i = 0; i < length; i++) {
        int32_t digit = hexDigit(text[i]);
        if (digit < 0) return false;
        result = result * 16 + (uint32_t)digit;
    }
    *value = result;
    return true;
}

const char* skipHexPrefix(const char* text) {
    if (text[0] == '$') return text + 1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text + 2;
    return text;
}

bool isBanked(uint32_t address) { return address >= 0x4000 && address < 0x8000; }

// Compares length characters and then requires the candidate to end there, so "Main" does not
// match "MainLoop". The length lets a caller look up the part before a "+" without copying it.
const Symbol* findLabel(const SymbolTable* labels, const char* name, size_t length) {
    if (!labels || length == 0 || length >= (size_t)SymbolNameCapacity) return nullptr;
    for (int64_t i = 0; i < labels->count; i++) {
        const char* candidate = labels->symbols[i].name;
        if (strncmp(candidate, name, length) == 0 && candidate[length] == 0) return &labels->symbols[i];
    }
    return nullptr;
}

// A symbol's key holds the address above bit 16 and the bank in the low 16 bits. Key 0x40000003
// with offset 0x10 gives 0x4010 in bank 3; with offset 0x4000 it gives 0x8000, outside the banked
// range, so AnyBank.
ParsedAddress labelledAddress(const Symbol* label, uint32_t offset) {
    uint32_t address = (uint32_t)(label->key >> 16) + offset;
    bool inLabelsBank = isBanked(label->key >> 16) && isBanked(address);
    return {(uint16_t)address, inLabelsBank ? (int32_t)(label->key & 0xFFFF) : AnyBank, false};
}

}  // namespace

bool parseHexNumber(const char* text, int32_t maxDigits, uint32_t* value) {
    const char* digits = skipHexPrefix(text);
    return readHexDigits(digits, strlen(digits), maxDigits, value);
}

bool parseAddress(const char* text, const SymbolTable* labels, ParsedAddress* out) {
    size_t length = strlen(text);
    if (const Symbol* label = findLabel(labels, text, length)) {
        *out = labelledAddress(label, 0);
        return true;
    }
    int32_t io = ioRegisterAddress(text);
    if (io >= 0) {
        *out = {(uint16_t)io, AnyBank, false};
        return true;
    }
    uint32_t value = 0;
    if (const char* colon = strchr(text, ':')) {
        uint32_t bank = 0;
        // No prefix is accepted on either side of the colon. Outside 0x4000-0x7FFF the bank is
        // read but dropped, while bankWritten stays true.
        if (!readHexDigits(text, (size_t)(colon - text), 4, &bank)) return false;
        if (!readHexDigits(colon + 1, strlen(colon + 1), 4, &value)) return false;
        *out = {(uint16_t)value, isBanked(value) ? (int32_t)bank : AnyBank, true};
        return true;
    }
    if (const char* plus = strrchr(text, '+')) {
        const Symbol* label = findLabel(labels, text, (size_t)(plus - text));
        if (!label || !parseHexNumber(plus + 1, 4, &value)) return false;
        // Checked before the sum is narrowed to 16 bits: 0xFFF0+20 would otherwise wrap round to
        // 0x0010.
        if ((label->key >> 16) + value > 0xFFFF) return false;
        *out = labelledAddress(label, value);
        return true;
    }
    if (!parseHexNumber(text, 4, &value)) return false;
    *out = {(uint16_t)value, AnyBank, false};
    return true;
}

bool parseAddress(const char* text, const SymbolTable* labels, uint16_t* address) {
    ParsedAddress parsed;
    if (!parseAddress(text, labels, &parsed)) return false;
    *address = parsed.address;
    return true;
}
