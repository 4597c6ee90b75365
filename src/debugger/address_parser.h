// Addresses as the user writes them, in every field, file and request of the
// debugger and the debug adapter.
#pragma once
#include <cstdint>

struct SymbolTable;

struct ParsedAddress {
    uint16_t address;
    // For an address in 0x4000-0x7FFF: the ROM bank "BB:AAAA" names, or the
    // label's own; AnyBank otherwise.
    int32_t bank;
    bool bankWritten;  // the text was "BB:AAAA"
};

// Reads the whole text as an address. Tried in this order: a label of labels
// (null: none loaded), an I/O register's name ("LY", "wave+3"), "BB:AAAA"
// (1 to 4 hexadecimal digits each), "label+offset" (the offset hexadecimal),
// and 1 to 4 hexadecimal digits after "$", "0x" or nothing. False for
// anything else: text left over, blanks, a sign, an empty text or an address
// past 0xFFFF; out is then untouched.
bool parseAddress(const char* text, const SymbolTable* labels, ParsedAddress* out);
// The same where the bank is of no use.
bool parseAddress(const char* text, const SymbolTable* labels, uint16_t* address);
// 1 to maxDigits hexadecimal digits after "$", "0x" or nothing, and nothing
// else: a field's or a request's value.
bool parseHexNumber(const char* text, int32_t maxDigits, uint32_t* value);
