// The I/O register names, both ways: every named address, the wave RAM bytes,
// and the addresses that have no register.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "debugger/io_register_names.h"

// Checks the two functions against each other: the name given for an address must lead back to
// that address, as written and in lower case.
TEST(IoRegisterNames, NamesEachRegisterAndFindsItBackIgnoringCase) {
    struct Case {
        uint16_t address;
        const char* name;
    };
    // The first wave byte is plain WAVE and the others carry a decimal offset: 0xFF3F - 0xFF30 =
    // 15 gives WAVE+15.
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
        char name[16];
        // An ASSERT, because after a failure the buffer is uninitialized and must not be compared.
        ASSERT_TRUE(ioRegisterName(c.address, name, sizeof name)) << std::hex << c.address;
        EXPECT_STREQ(name, c.name);
        uint16_t address = 0;
        EXPECT_TRUE(ioRegisterAddress(c.name, &address)) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
        char lower[16];
        // The loop runs up to and including the terminator, so lower is a complete string.
        for (size_t i = 0; i <= strlen(c.name); i++) lower[i] = (char)tolower(c.name[i]);
        EXPECT_TRUE(ioRegisterAddress(lower, &address)) << lower;
        EXPECT_EQ(address, c.address) << lower;
    }
}

TEST(IoRegisterNames, AddressesAndNamesWithoutARegisterAreRefused) {
    // The addresses are gaps between registers, the first byte of high RAM at 0xFF80, and places
    // outside the I/O page.
    for (uint16_t address : {0xFF03, 0xFF08, 0xFF15, 0xFF1F, 0xFF27, 0xFF2F, 0xFF4C, 0xFF7F, 0xFF80, 0xC000, 0x0000}) {
        char name[16] = "kept";
        EXPECT_FALSE(ioRegisterName(address, name, sizeof name)) << std::hex << address;
        // A refused address leaves the caller's buffer as it was, so the return value has to be
        // checked before the name is shown.
        EXPECT_STREQ(name, "kept");
    }
    // Near misses: "L" is only the start of a name, "LYX" runs past one, and WAVE+16 would be
    // 0xFF40, which is LCDC.
    for (const char* name : {"", "L", "LYX", "WAVE+16", "WAVE-1", "WAVE+", "WAVE+3x", "NR15"}) {
        uint16_t address = 0x1234;
        EXPECT_FALSE(ioRegisterAddress(name, &address)) << name;
        EXPECT_EQ(address, 0x1234);
    }
}
