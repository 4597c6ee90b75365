// The MBC3 real-time clock: advancing its registers from the wall clock.
// The tail of the battery file holds the count between runs and is the
// authority for it; the live registers are rewritten from it on every advance.
#include "core/rtc.h"

#include "foundation/clock.h"

uint32_t readRTCTailSlot(const uint8_t* rtcFileData, int slot) {
    const uint8_t* p = rtcFileData + slot * 4;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void writeRTCTailSlot(uint8_t* rtcFileData, int slot, uint32_t value) {
    uint8_t* p = rtcFileData + slot * 4;
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

int64_t readRTCTailTime(const uint8_t* rtcFileData) {
    const uint8_t* p = rtcFileData + RTCWallClockOffset;
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--) {
        value = (value << 8) | p[i];
    }
    return (int64_t)value;
}

void writeRTCTailTime(uint8_t* rtcFileData, int64_t seconds) {
    uint8_t* p = rtcFileData + RTCWallClockOffset;
    uint64_t value = (uint64_t)seconds;
    for (int i = 0; i < 8; i++) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

void updateRTC(RTC* rtc, uint8_t* rtcFileData) {
    // Without a mapped battery file there is no stored time to count from.
    if (!rtcFileData) {
        return;
    }
    int64_t now = getUnixSeconds();
    int64_t elapsed = now - readRTCTailTime(rtcFileData);
    // A wall clock set back is not followed: the count never runs backwards.
    if (elapsed <= 0) {
        return;
    }
    writeRTCTailTime(rtcFileData, now);
    rtc->wallClockTime = now;
    // A halted clock drops the time for good; clearing the halt does not catch up.
    if (rtc->isStopped) {
        return;
    }

    int64_t s = elapsed + readRTCTailSlot(rtcFileData, 0);
    writeRTCTailSlot(rtcFileData, 0, (uint32_t)(s % 60));
    rtc->seconds = (uint8_t)(s % 60);
    if (s < 60) {
        return;
    }
    int64_t m = s / 60 + readRTCTailSlot(rtcFileData, 1);
    writeRTCTailSlot(rtcFileData, 1, (uint32_t)(m % 60));
    rtc->minutes = (uint8_t)(m % 60);
    if (m < 60) {
        return;
    }
    int64_t h = m / 60 + readRTCTailSlot(rtcFileData, 2);
    writeRTCTailSlot(rtcFileData, 2, (uint32_t)(h % 24));
    rtc->hours = (uint8_t)(h % 24);
    if (h < 24) {
        return;
    }
    int64_t d = h / 24 + ((int64_t)readRTCTailSlot(rtcFileData, 4) * 256 + readRTCTailSlot(rtcFileData, 3));
    writeRTCTailSlot(rtcFileData, 3, (uint32_t)(d & 0xFF));
    rtc->days = (uint8_t)(d & 0xFF);
    if (d < 256) {
        return;
    }
    // The day counter has nine bits; the carry flag records passing 511.
    uint8_t high = (uint8_t)((d >> 8) & 1);
    writeRTCTailSlot(rtcFileData, 4, high);
    rtc->daysHigh = high;
    rtc->didOverflow = d >= 512;
}
