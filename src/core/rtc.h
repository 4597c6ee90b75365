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

// Tail access: slots are unsigned 32-bit and the wall-clock time signed 64-bit,
// both little-endian whatever the host, so a battery file moves between machines.
uint32_t readRTCTailSlot(const uint8_t* rtcFileData, int slot);
void writeRTCTailSlot(uint8_t* rtcFileData, int slot, uint32_t value);
int64_t readRTCTailTime(const uint8_t* rtcFileData);
void writeRTCTailTime(uint8_t* rtcFileData, int64_t seconds);
