// The MBC3 cartridge's real-time clock.
#pragma once
#include <cstdint>

struct RTC {
    uint8_t latchState;
    bool isStopped;
    bool didOverflow;
    int64_t wallClockTime;
    uint8_t seconds, minutes, hours, days;
    uint8_t daysHigh;
    uint8_t latchedSeconds, latchedMinutes, latchedHours, latchedDays, latchedMisc;
};

// The clock tail at the end of the battery file: ten 32-bit slots, then the
// wall-clock time at byte 40. 48 bytes in all.
constexpr int RTCFileDataSize = 48;
constexpr int RTCWallClockOffset = 40;

// Advances the live registers by the wall-clock seconds since the tail's time.
// The tail (rtcFileData, 48 bytes) is the authority for the count.
void updateRTC(RTC* rtc, uint8_t* rtcFileData);
