// Growable strings and the small string, byte, UTF-8 and hash helpers.
#include "foundation/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Tries to print into the free space first, and grows and prints again only if the text did not
// fit. Capacity includes the NUL but count does not: "abc" on a null handle needs 4 bytes, gets 16
// and leaves count at 3.
char* stringAppendFormatV(AllocFunction alloc, ResizeFunction resize, char* handle, const char* format,
                          va_list args) {
    int64_t count = arrayCount(handle);
    int64_t capacity = arrayCapacity(handle);
    int64_t room = capacity - count;
    va_list second;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(second, args);
    int needed = vsnprintf(handle ? handle + count : nullptr, (size_t)room, format, args);
    if (needed < 0) {
        va_end(second);
        // count is unchanged on a format failure, and a null handle comes back null, so callers
        // must allow for that.
        return handle;
    }
    int64_t neededSize = (int64_t)needed + 1;
    if (neededSize > room) {
        if (count + neededSize > capacity) {
            handle = (char*)arrayGrow(alloc, resize, handle, count + neededSize, 1);
        }
        room = arrayCapacity(handle) - count;
        needed = vsnprintf(handle + count, (size_t)room, format, second);
        if (needed < 0) {
            // The failed second pass appends nothing; the NUL restores the end of the old string.
            handle[count] = 0;
            needed = 0;
        }
        neededSize = (int64_t)needed + 1;
    }
    va_end(second);
    arrayHeaderOf(handle)->count = count + neededSize - 1;
    return handle;
}

char* stringAppendFormat(AllocFunction alloc, ResizeFunction resize, char* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    handle = stringAppendFormatV(alloc, resize, handle, format, args);
    va_end(args);
    return handle;
}

// A null text counts as empty, yet still turns a null handle into a valid empty string.
char* stringAppend(AllocFunction alloc, ResizeFunction resize, char* handle, const char* text) {
    int64_t length = text ? (int64_t)strlen(text) : 0;
    int64_t count = arrayCount(handle);
    int64_t neededSize = count + length + 1;
    if (arrayCapacity(handle) < neededSize) {
        handle = (char*)arrayGrow(alloc, resize, handle, neededSize, 1);
    }
    if (length > 0) memcpy(handle + count, text, (size_t)length);
    handle[count + length] = 0;
    arrayHeaderOf(handle)->count = count + length;
    return handle;
}

int32_t stringLength(const char* text) { return (int32_t)strlen(text); }

// The limit is tested before the byte is read, so text without a NUL is fine if limit bytes are
// readable.
int64_t stringLengthBounded(const char* text, int64_t limit) {
    int64_t length = 0;
    while (length < limit && text[length]) length++;
    return length;
}

bool stringIsEmpty(const char* text) { return text[0] == 0; }

// Writes n + 1 bytes, so destination needs room for the NUL beyond n. A shorter source is padded
// with zeros.
void stringCopyBounded(const char* source, char* destination, int64_t n) {
    if (n < 0) return;
    strncpy(destination, source, (size_t)n);
    destination[n] = 0;
}

bool stringEqualsBounded(const char* a, const char* b, int64_t n) {
    return n <= 0 || strncmp(a, b, (size_t)n) == 0;
}

// Tries a match from each start in turn, stopping at a NUL or at textBufferSize. An empty or null
// needle is found everywhere, even in null text.
bool stringFindIgnoringCase(const char* needle, const char* text, int64_t textBufferSize) {
    if (!needle || !needle[0]) return true;
    if (!text) return false;
    for (int64_t start = 0; start < textBufferSize && text[start]; start++) {
        int64_t i = 0;
        int64_t at = start;
        while (needle[i] && at < textBufferSize && text[at] &&
               tolower((unsigned char)needle[i]) == tolower((unsigned char)text[at])) {
            i++;
            at++;
        }
        if (!needle[i]) return true;
    }
    return false;
}

void copyMemory(const void* source, void* destination, int64_t n) {
    // memmove allows the two ranges to overlap. Note that source comes first here, unlike in the C
    // function.
    if (n > 0) memmove(destination, source, (size_t)n);
}

// Packs the first byte of the sequence into the lowest bits. For 0xE9 that is 0xC3, then 0xA9,
// giving 0xA9C3, which a little-endian store lays out in reading order.
uint64_t utf8Encode(uint32_t cp) {
    if (cp < 0x80) return cp;
    if (cp < 0x800) return (uint64_t)(0xC0 | cp >> 6) | (uint64_t)(0x80 | (cp & 0x3F)) << 8;
    if (cp < 0x10000) {
        return (uint64_t)(0xE0 | cp >> 12) | (uint64_t)(0x80 | ((cp >> 6) & 0x3F)) << 8 |
               (uint64_t)(0x80 | (cp & 0x3F)) << 16;
    }
    return (uint64_t)(0xF0 | cp >> 18) | (uint64_t)(0x80 | ((cp >> 12) & 0x3F)) << 8 |
           (uint64_t)(0x80 | ((cp >> 6) & 0x3F)) << 16 | (uint64_t)(0x80 | (cp & 0x3F)) << 24;
}

// Undoes utf8Encode: 0xA9C3 gives 3 * 64 + 41 = 233, or 0xE9. The lead byte picks the length and
// later bytes are ignored, so four raw bytes of text may be passed in.
uint32_t utf8Decode(uint32_t packedBytes) {
    uint32_t b0 = packedBytes & 0xFF;
    uint32_t b1 = (packedBytes >> 8) & 0xFF;
    uint32_t b2 = (packedBytes >> 16) & 0xFF;
    uint32_t b3 = (packedBytes >> 24) & 0xFF;
    // Unsigned wrap-around keeps malformed input harmless; nothing is validated.
    if (b0 < 0x80) return b0;
    if ((b0 & 0xE0) == 0xC0) return (b0 - 0xC0) * 64 + (b1 - 0x80);
    if ((b0 & 0xF0) == 0xE0) return (b0 - 0xE0) * 4096 + (b1 - 0x80) * 64 + (b2 - 0x80);
    return (b0 - 0xF0) * 262144 + (b1 - 0x80) * 4096 + (b2 - 0x80) * 64 + (b3 - 0x80);
}

bool isBitSet(int bitNumber, uint8_t byte) { return (byte >> bitNumber) & 1; }

void clearBit(int bitNumber, uint8_t* byte) { *byte = (uint8_t)(*byte & ~(1u << bitNumber)); }

// Folds the high bits into the low ones before and after the multiply. Each step can be undone, so
// different inputs never collide in the full 64 bits; 0 stays 0.
uint64_t hashMix64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}
