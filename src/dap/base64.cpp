/*
 * Converts bytes to padded Base64 text and back, both through one table in which a digit's
 * position is its six-bit value.
 */
#include "dap/base64.h"

#include <cstdlib>
#include <cstring>

#include "foundation/memory.h"

namespace {

const char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

char* encodeBase64(const uint8_t* data, int64_t size) {
    // Each started group of three bytes takes four characters, plus one for the terminator: 4
    // bytes give (4 + 2) / 3 * 4 + 1 = 9.
    char* text = (char*)heapAllocOrExit((size_t)((size + 2) / 3 * 4 + 1));
    int64_t out = 0;
    for (int64_t i = 0; i < size; i += 3) {
        uint32_t chunk = (uint32_t)data[i] << 16;
        if (i + 1 < size) chunk |= (uint32_t)data[i + 1] << 8;
        if (i + 2 < size) chunk |= data[i + 2];
        text[out++] = Base64Digits[(chunk >> 18) & 63];
        text[out++] = Base64Digits[(chunk >> 12) & 63];
        text[out++] = i + 1 < size ? Base64Digits[(chunk >> 6) & 63] : '=';
        text[out++] = i + 2 < size ? Base64Digits[chunk & 63] : '=';
    }
    text[out] = 0;
    return text;
}

// Decodes into data (room for maxSize bytes); -1 for text that is not base64.
int64_t decodeBase64(const char* text, uint8_t* data, int64_t maxSize) {
    int64_t size = 0;
    uint32_t chunk = 0;
    int32_t bits = 0;
    for (; *text && *text != '='; text++) {
        const char* digit = strchr(Base64Digits, *text);
        if (!digit || !*text) return -1;
        // Bits already written out stay in chunk and shift off its top; only the lowest bits of
        // it, as counted by bits, are still waiting.
        chunk = chunk << 6 | (uint32_t)(digit - Base64Digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Tested before the write, so text that fills data exactly still succeeds.
            if (size == maxSize) return -1;
            data[size++] = (uint8_t)(chunk >> bits);
        }
    }
    for (; *text == '='; text++) {}
    return *text ? -1 : size;
}
