/*
 * Checks string building on growable arrays, bounded string helpers, small byte and bit helpers,
 * UTF-8 packing and a hash mixing step. Strings are built through a pair of allocation functions,
 * so the same code is tested on the general stack, where growth happens in place, and on the heap,
 * where the pointer may change. The remaining tests are mostly tables of inputs chosen at the
 * limits.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation_support.h"

namespace {

// Everything a test leaves on the general stack is released back to the mark, so strings need not
// be freed one by one.
struct GeneralStrings : ::testing::Test {
    uint8_t* mark = nullptr;
    void SetUp() override {
        testFileMem();
        mark = (uint8_t*)generalAlloc(0, false);
    }
    void TearDown() override { generalFree(mark); }
};

TEST_F(GeneralStrings, FormattingIntoNothingAllocatesByTheGrowthRule) {
    char* shortText = stringAppendFormat(generalAllocUnzeroed, generalResize, nullptr, "%s-%d", "abc", 1234567890);
    EXPECT_STREQ(shortText, "abc-1234567890");
    // The count leaves out the terminator, but the capacity must hold it: 14 + 1 = 15 fits in the
    // minimum of 16, while the 20 characters below need 21.
    EXPECT_EQ(arrayCount(shortText), 14);
    EXPECT_EQ(arrayCapacity(shortText), 16);
    generalFree(arrayHeaderOf(shortText));

    char* longText = stringAppendFormat(generalAllocUnzeroed, generalResize, nullptr, "%s", "twenty characters!!!");
    EXPECT_EQ(arrayCount(longText), 20);
    EXPECT_EQ(arrayCapacity(longText), 21);

    char* empty = stringAppendFormat(generalAllocUnzeroed, generalResize, nullptr, "%s", "");
    // Formatting to nothing still gives a real, terminated string and not null.
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(arrayCount(empty), 0);
}

TEST_F(GeneralStrings, AppendThatDoesNotFitGrowsInPlaceAndKeepsTheFirstPart) {
    char* text = stringAppendFormat(generalAllocUnzeroed, generalResize, nullptr, "first %d;", 1);
    char* grown = stringAppendFormat(generalAllocUnzeroed, generalResize, text, " then a much longer %s", "tail");
    // The text is the last allocation on the stack, so it can grow without moving. It goes from 8
    // to 32 characters and needs 33 bytes, which is also 2 * 16 + 1.
    EXPECT_EQ(grown, text);
    EXPECT_STREQ(grown, "first 1; then a much longer tail");
    EXPECT_EQ(arrayCount(grown), (int64_t)strlen(grown));
    EXPECT_GE(arrayCapacity(grown), arrayCount(grown) + 1);

    grown = stringAppend(generalAllocUnzeroed, generalResize, grown, " and more text past the capacity");
    EXPECT_STREQ(grown, "first 1; then a much longer tail and more text past the capacity");
    EXPECT_EQ(arrayCount(grown), (int64_t)strlen(grown));
    // Elements are one byte, so the stack has to end exactly where the string's capacity does.
    EXPECT_EQ(generalStack()->current, (uint8_t*)grown + arrayCapacity(grown));
}

TEST(HeapStrings, AppendBuildsATerminatedString) {
    char* text = stringAppend(heapAllocOrExit, heapReallocOrExit, nullptr, "");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // Appending nothing to null still allocates the minimum, so the result can be used as a string
    // at once.
    EXPECT_EQ(arrayCapacity(text), 16);
    std::string expected;
    for (int i = 0; i < 40; i++) {
        // The heap may move the block when it grows, so the returned pointer must replace the old
        // one. The 40 rounds add 3 characters each, 120 in all, enough to grow past the first 16
        // several times.
        text = stringAppend(heapAllocOrExit, heapReallocOrExit, text, "ab");
        text = stringAppendFormat(heapAllocOrExit, heapReallocOrExit, text, "%d", i % 10);
        expected += "ab" + std::to_string(i % 10);
    }
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(arrayCount(text), (int64_t)expected.size());
    free(arrayHeaderOf(text));
}

TEST(StringHelpers, LengthsAndEmptiness) {
    EXPECT_EQ(stringLength(""), 0);
    EXPECT_EQ(stringLength("kaveo"), 5);
    EXPECT_EQ(stringLengthBounded("kaveo", 3), 3);
    EXPECT_EQ(stringLengthBounded("kaveo", 10), 5);
    // No terminator here: the bound alone has to stop the scan before it leaves the array.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(stringLengthBounded(unterminated, 4), 4);
    EXPECT_TRUE(stringIsEmpty(""));
    EXPECT_FALSE(stringIsEmpty(" "));
}

TEST(StringHelpers, CopyBoundedAlwaysTerminatesAtN) {
    std::string longSource(2000, 'p');
    // The terminator goes at index n, so the destination needs n + 1 bytes: 1041 for a limit of
    // 1040.
    char destination[1041];
    memset(destination, 'x', sizeof(destination));
    stringCopyBounded(longSource.c_str(), destination, 1040);
    EXPECT_EQ(destination[1039], 'p');
    EXPECT_EQ(destination[1040], 0);

    char small[9];
    memset(small, 'x', sizeof(small));
    stringCopyBounded("abc", small, 8);
    EXPECT_STREQ(small, "abc");
    // A short source leaves no old bytes behind: the rest is filled with zeros up to and including
    // index 8.
    for (int i = 3; i <= 8; i++) EXPECT_EQ(small[i], 0) << i;
}

TEST(StringHelpers, EqualsBounded) {
    // Comparison ends at the bound or at a shared terminator, whichever comes first, so "ab"
    // equals itself even with a bound of 10. A bound of 0 compares nothing and counts as equal.
    struct Case {
        const char* a;
        const char* b;
        int64_t n;
        bool equal;
    } cases[] = {
        {"abcdef", "abcxyz", 3, true}, {"abcdef", "abcxyz", 4, false}, {"ab", "ab", 10, true},
        {"ab", "abc", 10, false},      {"", "", 5, true},              {"x", "y", 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(stringEqualsBounded(c.a, c.b, c.n), c.equal) << c.a << " " << c.b;
}

TEST(StringHelpers, FindIgnoringCase) {
    // "(hl)" matches at offsets 5 to 8 and so needs a buffer of 9 bytes; with 8 it must not be
    // found. "aab" in "aaab" requires the search to start again one character after a failed
    // attempt, not after the characters already matched.
    struct Case {
        const char* needle;
        const char* text;
        int64_t bufferSize;
        bool found;
    } cases[] = {
        {"ld a", "LD A,(HL)", 32, true},
        {"", "", 32, true},
        {"", "anything", 32, true},
        {"(hl)", "LD A,(HL)", 32, true},
        {"(hl)", "LD A,(HL)", 8, false},  // the match would run past the buffer
        {"jp", "LD A,(HL)", 32, false},
        {"aab", "aaab", 32, true},
        {"abc", "ab", 32, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringFindIgnoringCase(c.needle, c.text, c.bufferSize), c.found) << c.needle << " in " << c.text;
    }
}

TEST(ByteHelpers, CopyMemoryHandlesOverlapInBothDirections) {
    // The sizes include multiples of 8 and others, for copies done in words with a remainder. All
    // exceed the shift of 3, so source and destination overlap.
    for (int64_t n : {8, 16, 7, 13}) {
        char bytes[40];
        for (int i = 0; i < 40; i++) bytes[i] = (char)i;
        // The source comes first, unlike memcpy. A plain forward copy would overwrite bytes 3 and
        // up before reading them: bytes[6] would become 0 where 3 is expected.
        copyMemory(bytes, bytes + 3, n);  // source below destination
        for (int i = 0; i < n; i++) ASSERT_EQ(bytes[3 + i], i) << n;
        for (int i = 0; i < 40; i++) bytes[i] = (char)i;
        copyMemory(bytes + 3, bytes, n);  // source above destination
        for (int i = 0; i < n; i++) ASSERT_EQ(bytes[i], 3 + i) << n;
    }
}

TEST(ByteHelpers, Bits) {
    // The first argument is the bit's index counted from the lowest, so 7 selects 0x80.
    EXPECT_TRUE(isBitSet(7, 0x80));
    EXPECT_FALSE(isBitSet(0, 0x80));
    uint8_t value = 0xFF;
    clearBit(3, &value);
    EXPECT_EQ(value, 0xF7);
    // Clearing a bit that is already clear must leave the value alone, which a toggle would not.
    clearBit(3, &value);
    EXPECT_EQ(value, 0xF7);
}

TEST(Utf8, EncodesAndDecodesEachLength) {
    // The first byte of the sequence sits in the lowest 8 bits: 0x20AC encodes as E2 82 AC and
    // packs to 0xAC82E2. The values lie on both sides of the points where the length changes, such
    // as 0x7FF and 0x800, and end at the last code point.
    struct Case {
        uint32_t codePoint;
        uint64_t packed;
    } cases[] = {
        {0x41, 0x41},           {0x7F, 0x7F},           {0x80, 0x80C2},         {0xE9, 0xA9C3},
        {0x7FF, 0xBFDF},        {0x800, 0x80A0E0},      {0x20AC, 0xAC82E2},     {0xFFFF, 0xBFBFEF},
        {0x10000, 0x808090F0}, {0x1F600, 0x80989FF0}, {0x10FFFF, 0xBFBF8FF4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8Encode(c.codePoint), c.packed) << std::hex << c.codePoint;
        // A sequence has at most four bytes, so narrowing to 32 bits loses nothing.
        EXPECT_EQ(utf8Decode((uint32_t)c.packed), c.codePoint) << std::hex << c.codePoint;
    }
}

TEST(Hash, MixMatchesTheFinalizerHalf) {
    // Zero maps to itself. The other two are fixed results, so a change to the mixing steps shows
    // up here.
    EXPECT_EQ(hashMix64(0), 0u);
    EXPECT_EQ(hashMix64(1), 0xFF51AFD792FD5B26ull);
    EXPECT_EQ(hashMix64(0x123456789ABCDEF0ull), 0xA6B8A99F50863093ull);
}

}  // namespace
