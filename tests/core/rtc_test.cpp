// The real-time clock's advance from the wall clock, on a fake battery-file tail.
#include <gtest/gtest.h>

#include <cstring>

#include "core/rtc.h"
#include "foundation/clock.h"

namespace {

// No case in the table expects this value, so a register that still holds it after an advance was
// not written.
constexpr uint8_t Untouched = 0xEE;

// Stores the tail's time `elapsed` seconds before now and advances. When the wall
// clock ticks during the call the state is restored and the advance repeated, so
// it saw exactly `elapsed`. Returns the "now" the advance used.
int64_t advanceBy(RTC* rtc, uint8_t* tail, int64_t elapsed) {
    // updateRTC changes both the clock and the tail, so a retry that started from its results
    // would add the elapsed time twice.
    RTC savedRTC = *rtc;
    uint8_t savedTail[RTCFileDataSize];
    memcpy(savedTail, tail, sizeof savedTail);
    for (int attempt = 0; attempt < 5; attempt++) {
        *rtc = savedRTC;
        memcpy(tail, savedTail, sizeof savedTail);
        int64_t now = getUnixSeconds();
        writeRTCTailTime(tail, now - elapsed);
        updateRTC(rtc, tail);
        if (getUnixSeconds() == now) return now;
    }
    // ADD_FAILURE records the failure without ending the test, so the 0 returned next still
    // reaches the caller's time comparisons.
    ADD_FAILURE() << "wall clock never held still for one advance";
    return 0;
}

struct AdvanceCase {
    const char* name;
    // Slots 0 to 4 follow the order of registersAfter. They are 32 bits wide in the tail, while
    // the registers are bytes.
    uint32_t slotsBefore[5];
    bool overflowBefore;
    int64_t elapsed;
    uint32_t slotsAfter[5];
    uint8_t registersAfter[5];  // seconds, minutes, hours, days, daysHigh
    bool overflowAfter;
};

TEST(RealTimeClock, CarryTable) {
    const uint8_t U = Untouched;
    // U marks a register the carry does not reach: 30 s + 10 s writes seconds alone, while 59 s +
    // 2 s = 61 s gives second 1 and writes minute 11 too. The day count wraps at 512: 1000 - 512 =
    // 488 = 256 + 232, hence low byte 232, high bit 1 and the overflow set. The remaining 3661 s
    // are 1:01:01.
    const AdvanceCase cases[] = {
        {"seconds only", {30, 10, 0, 0, 0}, false, 10, {40, 10, 0, 0, 0}, {40, U, U, U, U}, false},
        {"59 s + 2 s", {59, 10, 0, 0, 0}, false, 2, {1, 11, 0, 0, 0}, {1, 11, U, U, U}, false},
        {"out-of-range seconds carry", {75, 0, 0, 0, 0}, false, 1, {16, 1, 0, 0, 0}, {16, 1, U, U, U}, false},
        {"end of day", {59, 59, 23, 5, 0}, false, 1, {0, 0, 0, 6, 0}, {0, 0, 0, 6, U}, false},
        {"day 255 + 1 sets bit 8", {0, 0, 0, 255, 0}, false, 86400, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}, false},
        {"day 511 + 1 overflows", {0, 0, 0, 255, 1}, false, 86400, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, true},
        {"256..511 in one advance clears the carry", {0, 0, 0, 255, 0}, true, 86400, {0, 0, 0, 0, 1},
         {0, 0, 0, 0, 1}, false},
        {"below 256 days keeps the carry", {0, 0, 0, 1, 0}, true, 86400, {0, 0, 0, 2, 0}, {0, 0, 0, 2, U}, true},
        {"1000 days and 1:01:01", {0, 0, 0, 0, 0}, false, 1000LL * 86400 + 3661, {1, 1, 1, 232, 1},
         {1, 1, 1, 232, 1}, true},
    };
    for (const AdvanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t tail[RTCFileDataSize] = {};
        for (int i = 0; i < 5; i++) writeRTCTailSlot(tail, i, c.slotsBefore[i]);
        // The latched slots get distinct values, 0xA5 to 0xA9, so a stray write or a mix-up
        // between them shows.
        for (int i = 5; i < 10; i++) writeRTCTailSlot(tail, i, 0xA0 + i);
        RTC rtc = {};
        // The registers disagree with the slots on purpose: the expected results come out only if
        // the advance counts from the tail.
        rtc.seconds = rtc.minutes = rtc.hours = rtc.days = rtc.daysHigh = Untouched;
        rtc.didOverflow = c.overflowBefore;

        int64_t now = advanceBy(&rtc, tail, c.elapsed);
        for (int i = 0; i < 5; i++) EXPECT_EQ(readRTCTailSlot(tail, i), c.slotsAfter[i]) << "slot " << i;
        const uint8_t registers[5] = {rtc.seconds, rtc.minutes, rtc.hours, rtc.days, rtc.daysHigh};
        for (int i = 0; i < 5; i++) EXPECT_EQ(registers[i], c.registersAfter[i]) << "register " << i;
        EXPECT_EQ(rtc.didOverflow, c.overflowAfter);
        EXPECT_EQ(readRTCTailTime(tail), now);
        EXPECT_EQ(rtc.wallClockTime, now);
        // The latched slots are not the advance's business.
        for (int i = 5; i < 10; i++) EXPECT_EQ(readRTCTailSlot(tail, i), 0xA0u + i);
    }
}

TEST(RealTimeClock, StoppedClockLosesTheTime) {
    uint8_t tail[RTCFileDataSize] = {};
    writeRTCTailSlot(tail, 0, 10);
    RTC rtc = {};
    rtc.seconds = 10;
    rtc.isStopped = true;
    int64_t now = advanceBy(&rtc, tail, 100);
    EXPECT_EQ(rtc.seconds, 10);
    EXPECT_EQ(readRTCTailSlot(tail, 0), 10u);
    // The stored time moved on, so the hundred seconds are gone for good.
    EXPECT_EQ(readRTCTailTime(tail), now);
    EXPECT_EQ(rtc.wallClockTime, now);

    rtc.isStopped = false;
    updateRTC(&rtc, tail);
    // Only time since the stored moment may count now. The bound is 11, not 10, because the wall
    // clock can tick once between the two advances; counting the stopped stretch would give far
    // more.
    EXPECT_LE(rtc.seconds, 11);
    EXPECT_LE(readRTCTailSlot(tail, 0), 11u);
}

TEST(RealTimeClock, ClockSetBackIsNotFollowed) {
    uint8_t tail[RTCFileDataSize] = {};
    const uint32_t slots[5] = {12, 34, 5, 67, 1};
    for (int i = 0; i < 5; i++) writeRTCTailSlot(tail, i, slots[i]);
    // A stored time ahead of the wall clock makes the elapsed time negative.
    int64_t future = getUnixSeconds() + 1000;
    writeRTCTailTime(tail, future);
    RTC rtc = {};
    // An arbitrary marker, to show that wallClockTime is left alone as well.
    rtc.wallClockTime = 777;
    rtc.seconds = 12;
    updateRTC(&rtc, tail);
    EXPECT_EQ(readRTCTailTime(tail), future);
    EXPECT_EQ(rtc.wallClockTime, 777);
    EXPECT_EQ(rtc.seconds, 12);
    for (int i = 0; i < 5; i++) EXPECT_EQ(readRTCTailSlot(tail, i), slots[i]);
}

TEST(RealTimeClock, TailIsLittleEndian) {
    uint8_t tail[RTCFileDataSize] = {};
    // Slots are four bytes each, so slot 9 covers bytes 36 to 39 and the eight-byte time follows
    // at 40.
    writeRTCTailSlot(tail, 9, 0x11223344);
    EXPECT_EQ(tail[36], 0x44);
    EXPECT_EQ(tail[39], 0x11);
    // A negative time fills the upper bytes with 0xFF, so reading it back also checks the sign.
    writeRTCTailTime(tail, -2);
    EXPECT_EQ(tail[40], 0xFE);
    EXPECT_EQ(tail[47], 0xFF);
    EXPECT_EQ(readRTCTailTime(tail), -2);
    // Slot 9 borders the time, so this read shows the time write did not spill into it.
    EXPECT_EQ(readRTCTailSlot(tail, 9), 0x11223344u);
}

}  // namespace
