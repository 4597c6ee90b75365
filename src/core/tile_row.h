// Decoding of the 2-bit-per-pixel tile rows of video memory, shared by the LCD's
// renderer and the debugger's tile pictures.
#pragma once
#include <cstdint>

// Colour index of a tile row (low and high byte) in column c, 0 = leftmost.
inline uint8_t tilePixel(uint8_t low, uint8_t high, int32_t column) {
    int32_t shift = 7 - column;
    return (uint8_t)((((high >> shift) & 1) << 1) | ((low >> shift) & 1));
}

// Byte i of spread[b] is bit 7 - i of b: one tile row plane as eight pixels,
// leftmost in the lowest byte, so a whole row is decoded with two lookups.
struct SpreadTable {
    uint64_t entries[256];
    constexpr SpreadTable() : entries() {
        for (int b = 0; b < 256; ++b) {
            uint64_t value = 0;
            for (int i = 0; i < 8; ++i) value |= (uint64_t)((b >> (7 - i)) & 1) << (8 * i);
            entries[b] = value;
        }
    }
};
inline constexpr SpreadTable Spread;

// The eight colour indices of one tile row, leftmost pixel in the lowest byte.
inline uint64_t tileRow(const uint8_t* videoRAM, int32_t address) {
    return Spread.entries[videoRAM[address]] | (Spread.entries[videoRAM[address + 1]] << 1);
}

// The 64 colour numbers of the tile at 16 * tileIndex in video memory, row by row.
inline void decodeTile(const uint8_t* videoRAM, int32_t tileIndex, int32_t* pixels) {
    for (int32_t row = 0; row < 8; row++) {
        uint64_t colours = tileRow(videoRAM, 16 * tileIndex + 2 * row);
        for (int32_t column = 0; column < 8; column++) pixels[8 * row + column] = (int32_t)((colours >> (8 * column)) & 3);
    }
}
