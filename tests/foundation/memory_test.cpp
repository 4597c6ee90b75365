/*
 * Checks the bump allocator, the reserved block it is carved from, the growable arrays on top and
 * the heap wrappers. Stack tests use a private 256-byte buffer, so positions can be compared with
 * plain offsets, while block and array tests share the one block of the process. Running out of
 * memory ends the program by design, so those cases run as death tests in a child and match the
 * exit code and the message on standard error.
 */
#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation_support.h"

// Huge heap requests must come back as null so the wrappers' own exit path runs
// under AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Sixteen-byte alignment of the buffer makes offsets from bytes equal to the allocator's own
// rounding, so positions such as bytes + 16 can be predicted.
struct SmallStack : ::testing::Test {
    alignas(16) uint8_t bytes[256];
    MemoryStack stack = {bytes, bytes, sizeof(bytes), "small", true};
    void SetUp() override { setMessageCallback(messageToStderr); }
};

TEST_F(SmallStack, PushOfExactlyTheBytesLeftSucceeds) {
    pushSize(&stack, 16, false);
    int64_t left = stackBytesLeft(&stack);
    // 256 - 16 = 240 bytes remain. Taking all of them must succeed, which fixes the limit as
    // inclusive.
    ASSERT_EQ(left, 240);
    uint8_t* last = (uint8_t*)pushSize(&stack, left, true);
    EXPECT_EQ(last, bytes + 16);
    EXPECT_EQ(stack.current, bytes + sizeof(bytes));
    // The third argument asks for zeroed memory. The fixture's buffer is never initialized, so the
    // last byte shows that clearing reaches the end.
    EXPECT_EQ(last[left - 1], 0);
    // A request of nothing on a full stack still answers with the position.
    EXPECT_EQ(pushSize(&stack, 0, false), bytes + sizeof(bytes));
}

TEST_F(SmallStack, PushOfOneByteMoreEndsTheProgram) {
    pushSize(&stack, 16, false);
    // The push happens in the child, so the parent's stack still has 16 bytes used for the next
    // two cases. The anchors demand that this message is all the child prints to standard error.
    EXPECT_EXIT(pushSize(&stack, stackBytesLeft(&stack) + 1, false), ::testing::ExitedWithCode(1),
                "^Ran out of bump allocator memory! Exiting...\n$");
    // Adding such a size to the current position would overflow, and a negative one would move it
    // backwards. Both have to be refused like any request that is too large.
    EXPECT_EXIT(pushSize(&stack, INT64_MAX, false), ::testing::ExitedWithCode(1), "Ran out of bump allocator");
    EXPECT_EXIT(pushSize(&stack, -1, false), ::testing::ExitedWithCode(1), "Ran out of bump allocator");
}

TEST_F(SmallStack, ExhaustionWritesNoLogLine) {
    testing::internal::CaptureStdout();
    // One byte more than the whole buffer. The child inherits the captured output, so a log line
    // from it would appear in the comparison below.
    EXPECT_EXIT(pushSize(&stack, 257, false), ::testing::ExitedWithCode(1), "Ran out of bump allocator");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SmallStack, AllocationsAreAlignedSoRecordsAfterOddTextsStayUsable) {
    uint8_t* text = (uint8_t*)pushSize(&stack, 3, false);
    int64_t* record = (int64_t*)pushSize(&stack, 8, false);
    EXPECT_EQ(text, bytes);
    EXPECT_EQ((uintptr_t)record % 16, 0u);
    // After 3 bytes the next allocation starts at offset 16, not 3; the gap is the price of
    // alignment.
    EXPECT_EQ((uint8_t*)record, bytes + 16);
}

TEST_F(SmallStack, PopToReleasesEverythingFromTheMark) {
    uint8_t* first = (uint8_t*)pushSize(&stack, 32, false);
    uint8_t* second = (uint8_t*)pushSize(&stack, 32, false);
    pushSize(&stack, 32, false);
    uint8_t* top = stack.current;
    // Popping to null does nothing, so the null data of an empty or failed read can be passed on
    // unchecked.
    popTo(&stack, nullptr);
    EXPECT_EQ(stack.current, top);
    popTo(&stack, second);
    EXPECT_EQ(stack.current, second);
    // A pop also releases the allocation that begins at the mark, and everything pushed after it:
    // the three blocks of 32 end at 96, and this returns to 0.
    popTo(&stack, first);
    EXPECT_EQ(stack.current, first);

    // The mark is itself a fresh allocation, so ending the scope releases those 8 bytes as well as
    // the 64 pushed later.
    TempMemory scope = beginTempMemory(&stack, pushSize(&stack, 8, false));
    pushSize(&stack, 64, false);
    endTempMemory(scope);
    EXPECT_EQ(stack.current, first);
}

TEST_F(SmallStack, ResizeTopKeepsTheBytesAtTheMark) {
    pushSize(&stack, 16, false);
    char* text = (char*)pushSize(&stack, 6, false);
    memcpy(text, "hello", 6);
    pushSize(&stack, 40, false);  // released by the resize
    char* grown = (char*)resizeTop(text, &stack, 100);
    EXPECT_EQ(grown, text);
    EXPECT_STREQ(grown, "hello");
    // The text starts at offset 16, so the stack now ends at 116. The end is not rounded up;
    // alignment is applied to where allocations start.
    EXPECT_EQ(stack.current, (uint8_t*)text + 100);
}

TEST(MemoryBlock, DefaultStacksFillTheBlockExactly) {
    setMessageCallback(messageToStderr);
    // Runs in a child because it reserves a block of its own and is meant to end the process. The
    // general stack comes first and fileMem directly behind it, which uses up the block, so a
    // third stack of a single byte must fail. Codes 3 to 7 tell which step went wrong.
    EXPECT_EXIT(
        {
            if (!reserveMemory(TotalMemorySize, GeneralStackSize)) exit(3);
            MemoryStack fileMem;
            createMemoryStack(FileMemStackSize, "fileMem", &fileMem);
            MemoryBlock* block = currentMemoryBlock();
            if (block->next != block->base + block->size) exit(4);
            if (generalStack()->size != GeneralStackSize || fileMem.size != FileMemStackSize) exit(5);
            if (fileMem.base != generalStack()->base + GeneralStackSize) exit(6);
            MemoryStack third;
            createMemoryStack(1, "third", &third);
            exit(7);
        },
        ::testing::ExitedWithCode(1),
        "^Out of memory while creating memory stack! Request size 1, bytes left: 0 Exiting...\n$");
}

TEST(MemoryBlock, LongNamesAreCutToSevenCharacters) {
    testFileMem();
    EXPECT_STREQ(generalStack()->name, "general");
    EXPECT_EQ((uintptr_t)generalStack()->base % 16, 0u);
    EXPECT_TRUE(generalStack()->initialized);
    MemoryStack stack;
    // Filled with junk first, so a field or name terminator that createMemoryStack failed to set
    // would be seen.
    memset(&stack, 'x', sizeof(stack));
    createMemoryStack(64, "scratchpad", &stack);
    // Compares 8 bytes: seven letters and the terminator.
    EXPECT_EQ(memcmp(stack.name, "scratch\0", 8), 0);
    EXPECT_EQ(stack.size, 64);
    EXPECT_EQ(stack.current, stack.base);
    EXPECT_TRUE(stack.initialized);
}

TEST(MemoryBlock, ReservationThatCannotBeMadeReturnsFalse) {
    MemoryBlock* before = currentMemoryBlock();
    EXPECT_FALSE(reserveMemory(INT64_MAX / 2, 16));
    // A failed reservation must leave the current block in place, since existing stacks still
    // point into it.
    EXPECT_EQ(currentMemoryBlock(), before);
}

struct GrowthCase {
    int64_t fromCapacity;
    int64_t request;
    int64_t expected;
};

TEST(ArrayGrow, FollowsTheDoublingRuleInBothAllocatorPairs) {
    testFileMem();
    // The new capacity is the largest of the request, twice the old capacity plus one, and 16.
    // From 16 that gives 33; from 67 doubling gives 135, so the request of 500 wins. The cases
    // form a chain: each starts from the capacity the previous one left.
    const GrowthCase cases[] = {{0, 1, 16}, {16, 17, 33}, {33, 34, 67}, {67, 500, 500}};
    struct Pair {
        AllocFunction alloc;
        ResizeFunction resize;
    };
    for (Pair pair : {Pair{generalAllocUnzeroed, generalResize}, Pair{heapAllocOrExit, heapReallocOrExit}}) {
        void* mark = generalStack()->current;
        // Null is a valid empty array with capacity and count 0.
        int32_t* values = nullptr;
        for (const GrowthCase& c : cases) {
            ASSERT_EQ(arrayCapacity(values), c.fromCapacity);
            values = (int32_t*)arrayGrow(pair.alloc, pair.resize, values, c.request, sizeof(int32_t));
            EXPECT_EQ(arrayCapacity(values), c.expected);
            EXPECT_EQ(arrayCount(values), 0);
        }
        if (pair.alloc == heapAllocOrExit) {
            // The pointer handed out lies behind the header, so the heap must be given the
            // header's address.
            free(arrayHeaderOf(values));
        } else {
            generalFree(mark);
        }
    }
}

TEST(ArrayGrow, PushKeepsEveryElementAcrossGrowth) {
    testFileMem();
    // A push of nothing returns the current position, which serves as a mark.
    uint8_t* mark = (uint8_t*)generalAlloc(0, false);
    int64_t* values = nullptr;
    for (int64_t i = 0; i < 100; i++) values = arrayPush(generalAllocUnzeroed, generalResize, values, i * 3);
    ASSERT_EQ(arrayCount(values), 100);
    EXPECT_EQ(arrayCapacity(values), 135);  // 16, 33, 67, 135
    for (int64_t i = 0; i < 100; i++) ASSERT_EQ(values[i], i * 3);
    // The array is the last thing on the stack, so growing extends it in place and the header
    // never moves.
    EXPECT_EQ((uint8_t*)arrayHeaderOf(values), mark);
    generalFree(arrayHeaderOf(values));
    EXPECT_EQ(generalStack()->current, mark);
}

TEST(HeapWrappers, ExhaustionReportsAndExits) {
    setMessageCallback(messageToStderr);
    // The largest signed 64-bit value, which is the number the expected messages print.
    size_t huge = SIZE_MAX / 2;
    EXPECT_EXIT(heapAllocOrExit(huge), ::testing::ExitedWithCode(1),
                "Ran out of memory trying to malloc 9223372036854775807 bytes! Exiting...\n$");
    void* block = heapAllocOrExit(16);
    EXPECT_EXIT(heapReallocOrExit(block, huge), ::testing::ExitedWithCode(1),
                "Ran out of memory trying to realloc 9223372036854775807 bytes! Exiting...\n$");
    // The failed realloc happened in the child, so the block is still owned here.
    free(block);
}

}  // namespace
