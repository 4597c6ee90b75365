#pragma once
#include <cstdint>

// Monotonic, whole microseconds; only differences are meaningful.
int64_t getMicroseconds();
// Wall-clock seconds since 1970-01-01 00:00:00 UTC.
int64_t getUnixSeconds();
