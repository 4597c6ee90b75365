// Monotonic microseconds for pacing and wall-clock seconds for the cartridge clock.
#include "foundation/clock.h"

#include <time.h>

int64_t getMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds are scaled separately so no product can overflow.
    return (int64_t)now.tv_sec * 1000000 + (int64_t)now.tv_nsec / 1000;
}

int64_t getUnixSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec;
}
