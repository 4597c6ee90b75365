// The I/O register names, both ways: every named address, the wave RAM bytes,
// and the addresses that have no register; and the register table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "core/cpu.h"
#include "core/io_names.h"
#include "core/register_table.h"

// Each table row is checked as a round trip: address to name, name to address, then the lower-case
// name to the same address. The ASSERT on null must come before the string comparisons that use
// the name.
TEST(IoRegisterNames, NamesEachRegisterAndFindsItBackIgnoringCase) {
    struct Case {
        uint16_t address;
        const char* name;
    };
    const Case cases[] = {
        {0xFF00, "P1"},   {0xFF01, "SB"},     {0xFF02, "SC"},      {0xFF04, "DIV"},  {0xFF05, "TIMA"},
        {0xFF06, "TMA"},  {0xFF07, "TAC"},    {0xFF0F, "IF"},      {0xFF10, "NR10"}, {0xFF14, "NR14"},
        {0xFF16, "NR21"}, {0xFF1A, "NR30"},   {0xFF1E, "NR34"},    {0xFF20, "NR41"}, {0xFF23, "NR44"},
        {0xFF26, "NR52"}, {0xFF30, "WAVE"},   {0xFF33, "WAVE+3"},  {0xFF3F, "WAVE+15"}, {0xFF40, "LCDC"},
        {0xFF41, "STAT"}, {0xFF42, "SCY"},    {0xFF43, "SCX"},     {0xFF44, "LY"},   {0xFF45, "LYC"},
        {0xFF46, "DMA"},  {0xFF47, "BGP"},    {0xFF48, "OBP0"},    {0xFF49, "OBP1"}, {0xFF4A, "WY"},
        {0xFF4B, "WX"},   {0xFF50, "BOOT"},   {0xFFFF, "IE"},
    };
    for (const Case& c : cases) {
        const char* name = ioRegisterName(c.address);
        ASSERT_NE(name, nullptr) << std::hex << c.address;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(ioRegisterAddress(c.name), c.address) << c.name;
        char lower[16];
        // Running to i == strlen copies the terminator too; the longest name, WAVE+15, needs 8 of
        // the 16 bytes.
        for (size_t i = 0; i <= strlen(c.name); i++) lower[i] = (char)tolower(c.name[i]);
        EXPECT_EQ(ioRegisterAddress(lower), c.address) << lower;
    }
    // Every wave RAM byte has its name.
    for (uint16_t address = 0xFF30; address < 0xFF40; address++) {
        const char* name = ioRegisterName(address);
        ASSERT_NE(name, nullptr) << std::hex << address;
        EXPECT_EQ(ioRegisterAddress(name), address) << name;
    }
}

TEST(IoRegisterNames, AddressesAndNamesWithoutARegisterAreRefused) {
    for (uint16_t address : {0xFF03, 0xFF08, 0xFF15, 0xFF1F, 0xFF27, 0xFF2F, 0xFF4C, 0xFF7F, 0xFF80, 0xC000, 0x0000}) {
        EXPECT_EQ(ioRegisterName(address), nullptr) << std::hex << address;
    }
    // Near misses must fail whole: a prefix, extra characters, an offset past 15, a leading zero
    // or a space. The -1 result lies outside the 16-bit range, so it cannot be mistaken for
    // 0xFFFF, which is IE.
    for (const char* name : {"", "L", "LYX", "WAVE+16", "WAVE-1", "WAVE+", "WAVE+3x", "WAVE+03", "NR15", " LY"}) {
        EXPECT_EQ(ioRegisterAddress(name), -1) << name;
    }
}

TEST(RegisterTable, ReadsAndWritesEachRegisterByName) {
    struct Case {
        const char* name;
        int32_t width;
        uint16_t written;
        uint16_t read;  // what reads back (F keeps its low bits clear)
    };
    const Case cases[] = {
        {"A", 8, 0x12, 0x12},    {"B", 8, 0x34, 0x34},      {"C", 8, 0x56, 0x56},      {"D", 8, 0x78, 0x78},
        {"E", 8, 0x9A, 0x9A},    {"F", 8, 0xBF, 0xB0},      {"H", 8, 0xDE, 0xDE},      {"L", 8, 0xF0, 0xF0},
        {"AF", 16, 0x12FF, 0x12F0}, {"BC", 16, 0x3456, 0x3456}, {"DE", 16, 0x789A, 0x789A},
        {"HL", 16, 0xBCDE, 0xBCDE}, {"SP", 16, 0xFFFE, 0xFFFE}, {"PC", 16, 0x0150, 0x0150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegisterEntry* entry = findRegister(c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->width, c.width);
        // A zeroed CPU per row means the value read back can come from nothing but this row's
        // write.
        CPU cpu = {};
        // For F, 0xBF reads back as 0xB0, and AF loses the same four bits: 0x12FF becomes 0x12F0.
        entry->write(&cpu, c.written);
        EXPECT_EQ(entry->read(&cpu), c.read);
        // The zero fill supplies the terminator, since the loop below copies just the one or two
        // letters.
        char lower[4] = {};
        for (size_t i = 0; c.name[i]; i++) lower[i] = (char)tolower(c.name[i]);
        // The exact lookup refuses lower case, while the other lookup must return the very same
        // entry, not an equal copy.
        EXPECT_EQ(findRegister(lower), nullptr);
        EXPECT_EQ(findRegisterIgnoringCase(lower), entry);
    }
    // A pair is its two halves, the first in the high byte.
    CPU cpu = {};
    // The round trips above would still pass if a pair swapped its halves on both write and read,
    // so the halves are checked directly.
    findRegister("HL")->write(&cpu, 0xC0DE);
    EXPECT_EQ(cpu.H, 0xC0);
    EXPECT_EQ(cpu.L, 0xDE);
    for (const char* name : {"", "X", "AB", "A ", "PCX", "(HL)"}) {
        EXPECT_EQ(findRegisterIgnoringCase(name), nullptr) << name;
    }
}
