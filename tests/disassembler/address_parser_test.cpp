// Addresses as fields, files and requests take them: every form, and garbage
// refused with the whole text checked.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core_test_support.h"
#include "core/debug_state.h"
#include "debugger/address_parser.h"
#include "debugger/symbols.h"

namespace {

// Start in bank 0, Banked in bank 3's switchable window, a label that reads
// as hexadecimal, and one that shares an I/O register's name.
const char* const Labels = "00:0150 Start\n03:4100 Banked\n00:C000 beef\n00:C100 LY\n00:FFF0 Top\n";

// Each test opens a GeneralStackScope before calling this, because the table is parsed with the
// test general stack. The check is an EXPECT, as gtest's ASSERT macros can't be used in a function
// that returns a value.
SymbolTable loadLabels() {
    SymbolTable table = {};
    EXPECT_EQ(parseSymbolText(Labels, (int64_t)strlen(Labels), "game.sym", testGeneralStack(), &table),
              SymbolsLoaded);
    return table;
}

}  // namespace

TEST(AddressParser, ReadsEveryForm) {
    GeneralStackScope scope;
    SymbolTable labels = loadLabels();
    struct Case {
        const char* text;
        uint16_t address;
        int32_t bank;
        // True only when the text itself carries a bank prefix. "Banked" gives bank 3 with false,
        // since the bank came from the label, while "5:C000" gives true with AnyBank because
        // 0xC000 lies outside the switchable ROM window.
        bool bankWritten;
    };
    // Labels match by exact case and win over hexadecimal and register names: "beef" is the label
    // at 0xC000, "BEEF" the number 0xBEEF, and "ly" falls through to the register. Label offsets
    // are hexadecimal, so Start+10 is 0x0150 + 0x10 = 0x0160, but wave offsets are decimal, so
    // WAVE+15 is 0xFF30 + 15 = 0xFF3F.
    const Case cases[] = {
        {"150", 0x0150, AnyBank, false},      {"0", 0x0000, AnyBank, false},
        {"FFFF", 0xFFFF, AnyBank, false},     {"c0de", 0xC0DE, AnyBank, false},
        {"$C0A0", 0xC0A0, AnyBank, false},    {"0xC0A0", 0xC0A0, AnyBank, false},
        {"0XC0A0", 0xC0A0, AnyBank, false},   {"$1", 0x0001, AnyBank, false},
        {"Start", 0x0150, AnyBank, false},    {"Banked", 0x4100, 3, false},
        {"beef", 0xC000, AnyBank, false},     {"BEEF", 0xBEEF, AnyBank, false},
        {"Start+10", 0x0160, AnyBank, false}, {"Start+$10", 0x0160, AnyBank, false},
        {"Start+0x1", 0x0151, AnyBank, false}, {"Banked+20", 0x4120, 3, false},
        {"Top+F", 0xFFFF, AnyBank, false},    {"LY", 0xC100, AnyBank, false},
        {"ly", 0xFF44, AnyBank, false},       {"STAT", 0xFF41, AnyBank, false},
        {"WAVE+15", 0xFF3F, AnyBank, false},  {"wave", 0xFF30, AnyBank, false},
        {"BOOT", 0xFF50, AnyBank, false},     {"IE", 0xFFFF, AnyBank, false},
        {"02:4000", 0x4000, 2, true},         {"1F:7FFF", 0x7FFF, 0x1F, true},
        {"1FF:4000", 0x4000, 0x1FF, true},    {"5:C000", 0xC000, AnyBank, true},
        // A label named as a register is the label, offsets included.
        {"LY+1", 0xC101, AnyBank, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 0x1234 or bank 77, so a field the parser forgets to write shows up as a
        // mismatch.
        ParsedAddress parsed = {0x1234, 77, false};
        ASSERT_TRUE(parseAddress(c.text, &labels, &parsed));
        EXPECT_EQ(parsed.address, c.address);
        EXPECT_EQ(parsed.bank, c.bank);
        EXPECT_EQ(parsed.bankWritten, c.bankWritten);
    }
}

TEST(AddressParser, RefusesAnythingButAWholeAddress) {
    GeneralStackScope scope;
    SymbolTable labels = loadLabels();
    // Some entries are well formed but out of range: Top+10 is 0xFFF0 + 0x10 = 0x10000, one past
    // the last address, and WAVE+16 would leave the wave bytes. "start" fails because it differs
    // in case from the label and isn't hexadecimal.
    const char* const cases[] = {
        "",         " 150",     "150 ",     "+150",      "-1",        "12345",    "10000",    "$",
        "0x",       "$$10",     "0x0x10",   "$-1",       "zz",        "15G",      "be ef",    "150h",
        "start",    "Start+",   "Start+zz", "Start+10000", "Top+10",  "Nope+1",   "+1",       "Start+-1",
        "02:",      ":4000",    "02:4000x", "12345:4000", "02:40000", "02:-1",    "02::4000", "WAVE+16",
        "WAVE+03",  "0x-10",    "1.5",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        ParsedAddress parsed = {0x1234, 77, false};
        EXPECT_FALSE(parseAddress(text, &labels, &parsed));
        // A refusal must leave the caller's address and bank untouched, so a bad entry can't half
        // overwrite a good one.
        EXPECT_EQ(parsed.address, 0x1234);
        EXPECT_EQ(parsed.bank, 77);
    }
    // Without labels a label's name is no address; hexadecimal and I/O names still are.
    uint16_t address = 0;
    EXPECT_FALSE(parseAddress("Start", nullptr, &address));
    EXPECT_FALSE(parseAddress("Start+1", nullptr, &address));
    // The same text means something else once the table is gone: "beef" was 0xC000 above and is
    // now read as a number.
    EXPECT_TRUE(parseAddress("beef", nullptr, &address));
    EXPECT_EQ(address, 0xBEEF);
    EXPECT_TRUE(parseAddress("LY", nullptr, &address));
    EXPECT_EQ(address, 0xFF44);
}

TEST(AddressParser, HexNumbersTakeTheirDigitLimitAndNothingElse) {
    struct Case {
        const char* text;
        int32_t digits;
        bool read;
        uint32_t value;
    };
    // The limit counts digits without the prefix: "$7f" and "0x7F" both fit a limit of 2, while
    // "100" has three digits and is refused.
    const Case cases[] = {
        {"7F", 2, true, 0x7F},   {"$7f", 2, true, 0x7F},   {"0x7F", 2, true, 0x7F}, {"100", 2, false, 0},
        {"FFFF", 4, true, 0xFFFF}, {"", 2, false, 0},      {"7 ", 2, false, 0},     {"-1", 2, false, 0},
        {"+1", 2, false, 0},     {"1g", 2, false, 0},      {"$", 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0xDEAD;
        EXPECT_EQ(parseHexNumber(c.text, c.digits, &value), c.read);
        // The value column is ignored for refused texts; the output must then still hold 0xDEAD.
        EXPECT_EQ(value, c.read ? c.value : 0xDEAD);
    }
}
