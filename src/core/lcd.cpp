// The LCD controller. The picture is drawn a whole line at a time, at the end
// of the line's ScanVRAMAndOAM period, from the registers as they are then.
#include "core/lcd.h"

#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/device_timing.h"
#include "core/tile_row.h"
#include "foundation/report.h"

namespace {

constexpr int32_t HBlankCycles = 204;
constexpr int32_t ScanOAMCycles = 80;
constexpr int32_t ScanVRAMCycles = 172;
constexpr int32_t LastLine = 153;
constexpr int32_t MaxSpritesPerLine = 10;

// A line pixel packs the palette (0 background, 1 sprite palette 0, 2 sprite
// palette 1) in bits 2 to 3 and the colour index in bits 0 to 1.
constexpr uint8_t PaletteBackground = 0 << 2;
constexpr uint8_t PaletteSprite0 = 1 << 2;
constexpr uint8_t PaletteSprite1 = 2 << 2;

struct SpriteSlot {
    int32_t x;
    int32_t y;
    uint8_t tile;
    uint8_t attributes;
    bool sharesX;
};

void setLCDMode(LCD* lcd, LCDMode mode, uint8_t* requests) {
    lcd->mode = mode;
    lcd->stat = (uint8_t)((lcd->stat & 0xFC) | mode);
    switch (mode) {
    case HBlank:
        if (lcd->stat & 0x08) *requests |= InterruptLCDStat;
        break;
    case VBlank:
        if (lcd->stat & 0x10) *requests |= InterruptLCDStat;
        *requests |= InterruptVBlank;
        break;
    case ScanOAM:
        if (lcd->stat & 0x20) *requests |= InterruptLCDStat;
        break;
    case ScanVRAMAndOAM:
        break;
    }
}

// LY==LYC is only compared when LY advances, not when either register is written.
void incrementLY(LCD* lcd, uint8_t* requests) {
    lcd->ly = lcd->ly == LastLine ? 0 : (uint8_t)(lcd->ly + 1);
    if (lcd->ly == lcd->lyc) {
        lcd->stat |= 0x04;
        if (lcd->stat & 0x40) *requests |= InterruptLCDStat;
    } else {
        lcd->stat &= (uint8_t)~0x04;
    }
}

inline void storeRow(uint8_t* destination, uint64_t pixels) { memcpy(destination, &pixels, 8); }

// Offset into videoRAM of a background or window tile. Any select other than
// 0 uses the unsigned 0x8000 set, as the LCDC bit it mirrors would.
inline int32_t backgroundTileAddress(const LCD* lcd, uint8_t tileNumber) {
    if (lcd->backgroundTileSet == 0) return 0x1000 + 16 * (int32_t)(int8_t)tileNumber;
    return 16 * (int32_t)tileNumber;
}

// The line buffer has a margin of whole tiles on both sides, so tiles that
// start left of the screen or end right of it are written whole.
constexpr int32_t LineMargin = 8;
constexpr int32_t LineBufferSize = LineMargin + ScreenWidth + 16;

// Whole tile rows from the map row, wrapping within its 32 entries; the first
// tile starts scx AND 7 pixels left of the screen.
void drawBackground(const LCD* lcd, uint8_t* line) {
    int32_t base = 0x1800;
    if (lcd->backgroundTileMap == 1) {
        base = 0x1C00;
    } else if (lcd->backgroundTileMap != 0) {
        logError("ERROR: Wrong tile map\n");
    }
    int32_t y = (lcd->ly + lcd->scy) & 0xFF;
    const uint8_t* mapRow = lcd->videoRAM + base + (y / 8) * 32;
    int32_t rowOffset = 2 * (y & 7);
    int32_t column = lcd->scx / 8;
    uint8_t* destination = line + LineMargin - (lcd->scx & 7);
    // The signed set: 0x1000 + 16 * (int8)t is 0x800 + 16 * (t ^ 0x80).
    int32_t setBase = lcd->backgroundTileSet == 0 ? 0x800 + rowOffset : rowOffset;
    uint32_t flip = lcd->backgroundTileSet == 0 ? 0x80 : 0;
    for (int32_t tile = 0; tile < ScreenWidth / 8 + 1; ++tile) {
        int32_t address = setBase + 16 * (int32_t)(mapRow[(column + tile) & 31] ^ flip);
        storeRow(destination + 8 * tile, tileRow(lcd->videoRAM, address));
    }
}

// No window line counter: a window hidden on earlier lines still starts at
// ly - wy. Columns left of the screen go to the margin, still advancing the map.
void drawWindow(const LCD* lcd, uint8_t* line) {
    int32_t windowLine = lcd->ly - lcd->wy;
    const uint8_t* mapRow = lcd->videoRAM + (lcd->windowTileMap == 0 ? 0x1800 : 0x1C00) + (windowLine / 8) * 32;
    int32_t rowOffset = 2 * (windowLine & 7);
    int32_t firstX = lcd->wx - 7;
    // Window line <= 143 and at most 21 tiles: the map reads stay inside videoRAM.
    for (int32_t tile = 0; firstX + 8 * tile < ScreenWidth; ++tile) {
        int32_t address = backgroundTileAddress(lcd, mapRow[tile]) + rowOffset;
        storeRow(line + LineMargin + firstX + 8 * tile, tileRow(lcd->videoRAM, address));
    }
}

inline bool isHorizontallyVisible(int32_t x) { return x >= 1 && x <= 167; }

int32_t selectSprites(const LCD* lcd, int32_t height, SpriteSlot* slots) {
    int32_t ly = lcd->ly;
    int32_t count = 0;
    int32_t covering = 0;
    int32_t greatest = -1;
    // The entries covering the line, found without a branch per entry.
    uint64_t coveringEntries = 0;
#if defined(__x86_64__)
    // Four entries a vector: Y is the low byte of each entry's 32 bits.
    const __m128i lowBytes = _mm_set1_epi32(0xFF);
    const __m128i lineBelow = _mm_set1_epi32(ly + 16);
    const __m128i minusOne = _mm_set1_epi32(-1);
    const __m128i heights = _mm_set1_epi32(height);
    for (int32_t e = 0; e < 40; e += 4) {
        __m128i ys = _mm_and_si128(_mm_loadu_si128((const __m128i*)(lcd->oam + e * 4)), lowBytes);
        __m128i into = _mm_sub_epi32(lineBelow, ys);
        __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(into, minusOne), _mm_cmplt_epi32(into, heights));
        coveringEntries |= (uint64_t)_mm_movemask_ps(_mm_castsi128_ps(inside)) << e;
    }
#else
    for (int32_t e = 0; e < 40; ++e) {
        coveringEntries |= (uint64_t)((uint32_t)(ly + 16 - lcd->oam[e * 4]) < (uint32_t)height) << e;
    }
#endif
    int32_t entry = 0;
    for (; entry < 40; ++entry) {
        if (covering == MaxSpritesPerLine) break;
        uint64_t ahead = coveringEntries >> entry;
        if (ahead == 0) { entry = 40; break; }
        entry += std::countr_zero(ahead);
        const uint8_t* sprite = &lcd->oam[entry * 4];
        int32_t y = sprite[0];
        int32_t x = sprite[1];
        covering += 1;
        if (!isHorizontallyVisible(x)) continue;
        bool sharesX = false;
        for (int32_t i = 0; i < count; ++i) {
            if (slots[i].x == x) sharesX = true;
        }
        slots[count] = {x, y, sprite[2], sprite[3], sharesX};
        if (greatest < 0 || x > slots[greatest].x) greatest = count;
        count += 1;
    }

    // Past ten covering sprites a later one can still displace a selected one.
    for (; entry < 40; ++entry) {
        const uint8_t* sprite = &lcd->oam[entry * 4];
        int32_t y = sprite[0];
        int32_t x = sprite[1];
        if (!(ly + (16 - height) < y && ly + 16 >= y) || !isHorizontallyVisible(x)) continue;
        int32_t victim = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (slots[i].sharesX) {
                victim = i;
                break;
            }
        }
        if (victim < 0) {
            // Unfilled slots count as X = 0, so with no slot nothing is replaced.
            if (greatest < 0 || x >= slots[greatest].x) continue;
            victim = greatest;
        }
        bool sharesX = false;
        for (int32_t i = 0; i < count; ++i) {
            if (slots[i].x == x) sharesX = true;
        }
        slots[victim] = {x, y, sprite[2], sprite[3], sharesX};
        greatest = 0;
        for (int32_t i = 1; i < count; ++i) {
            if (slots[i].x > slots[greatest].x) greatest = i;
        }
    }
    return count;
}

// Eight line pixels in a 64-bit value, one per byte.
constexpr uint64_t EveryPixel = 0x0101010101010101ull;

// 0xFF in each byte whose colour index (bits 0 to 1) is not 0, 0 elsewhere.
inline uint64_t nonZeroPixels(uint64_t indices) { return ((indices | indices >> 1) & EveryPixel) * 0xFF; }

// The line pointer has LineMargin bytes before it and 16 after the screen, so
// a sprite's whole row (X from 1 to 167) can be written in one piece.
void drawSprites(const LCD* lcd, uint8_t* line) {
    // Anything but 16 draws as 8 so a damaged height cannot reach outside the tiles.
    int32_t height = lcd->spriteHeight == 16 ? 16 : 8;
    SpriteSlot slots[MaxSpritesPerLine];
    int32_t count = selectSprites(lcd, height, slots);
    for (int32_t s = 0; s < count; ++s) {
        const SpriteSlot& slot = slots[s];
        bool flipX = slot.attributes & 0x20;
        bool flipY = slot.attributes & 0x40;
        bool behindBackground = slot.attributes & 0x80;
        uint8_t palette = (slot.attributes & 0x10) ? PaletteSprite1 : PaletteSprite0;
        int32_t row = lcd->ly - slot.y + 16;
        int32_t tile = slot.tile;
        if (height == 8) {
            if (flipY) row = 7 - row;
        } else {
            tile = ((row < 8) != flipY) ? (tile & 0xFE) : (tile | 1);
            if (flipY) row = 15 - row;
            row &= 7;
        }
        uint64_t pixels = tileRow(lcd->videoRAM, 16 * tile + 2 * row);
        if (flipX) pixels = __builtin_bswap64(pixels);
        // All eight pixels at once; those left or right of the screen land in
        // the line's margins, which are never shown.
        uint8_t* at = line + slot.x - 8;
        uint64_t under;
        memcpy(&under, at, 8);
        uint64_t drawn = nonZeroPixels(pixels);
        if (behindBackground) drawn &= ~nonZeroPixels(under & (3 * EveryPixel));
        uint64_t merged = (under & ~drawn) | ((pixels | palette * EveryPixel) & drawn);
        memcpy(at, &merged, 8);
    }
}

}  // namespace

// Line pixels are resolved two at a time: the pair's two bytes, read as one
// little-endian 16-bit value, index the two shades (the first in the low
// half). A line byte is at most 11, so 0x0B0C entries cover every pair; only
// the 144 real pairs are filled, per line, on the stack (no cache shared by
// machines drawing on other threads).
namespace {

constexpr int32_t PairEntries = 0x0B0C;

static_assert(std::endian::native == std::endian::little, "pixel pairs are read as little-endian values");

#if defined(__x86_64__)
// Sixteen pixels at a time where the processor has a byte shuffle (SSSE3):
// the twelve shades are a table the line bytes index directly, widened to
// 32 bits on the way out.
[[gnu::target("ssse3")]] void resolveLineByShuffle(const uint8_t* line, const uint32_t* shades, uint32_t* row) {
    alignas(16) uint8_t table[16] = {};
    for (int32_t i = 0; i < 12; ++i) table[i] = (uint8_t)shades[i];
    const __m128i lookup = _mm_load_si128((const __m128i*)table);
    const __m128i zero = _mm_setzero_si128();
    static_assert(ScreenWidth % 16 == 0);
    for (int32_t x = 0; x < ScreenWidth; x += 16) {
        __m128i bytes = _mm_shuffle_epi8(lookup, _mm_loadu_si128((const __m128i*)(line + x)));
        __m128i low = _mm_unpacklo_epi8(bytes, zero);
        __m128i high = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_si128((__m128i*)(row + x), _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128((__m128i*)(row + x + 4), _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128((__m128i*)(row + x + 8), _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128((__m128i*)(row + x + 12), _mm_unpackhi_epi16(high, zero));
    }
}

// The same with AVX2's widening: eight shades at a time straight to 32 bits,
// in one 32-byte store, where the 16-byte version unpacks twice and stores
// four times per sixteen pixels.
[[gnu::target("avx2")]] void resolveLineByWideShuffle(const uint8_t* line, const uint32_t* shades, uint32_t* row) {
    // The twelve shades' low bytes packed into the table (the packs
    // saturate, so the rest of each value is cleared first), zeros after.
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i first = _mm_and_si128(_mm_loadu_si128((const __m128i*)shades), lowByte);
    __m128i second = _mm_and_si128(_mm_loadu_si128((const __m128i*)(shades + 4)), lowByte);
    __m128i third = _mm_and_si128(_mm_loadu_si128((const __m128i*)(shades + 8)), lowByte);
    const __m128i lookup =
        _mm_packus_epi16(_mm_packus_epi32(first, second), _mm_packus_epi32(third, _mm_setzero_si128()));
    for (int32_t x = 0; x < ScreenWidth; x += 16) {
        __m128i bytes = _mm_shuffle_epi8(lookup, _mm_loadu_si128((const __m128i*)(line + x)));
        _mm256_storeu_si256((__m256i*)(row + x), _mm256_cvtepu8_epi32(bytes));
        _mm256_storeu_si256((__m256i*)(row + x + 8), _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
    }
}

const bool hasWideShuffle = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

const bool hasByteShuffle = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

}  // namespace

bool resolvesLinesByShuffle() {
#if defined(__x86_64__)
    return hasByteShuffle;
#else
    return false;
#endif
}

void resolveLine(const uint8_t* line, const uint32_t* shades, uint32_t* row) {
#if defined(__x86_64__)
    if (hasWideShuffle) {
        resolveLineByWideShuffle(line, shades, row);
        return;
    }
    if (hasByteShuffle) {
        resolveLineByShuffle(line, shades, row);
        return;
    }
#endif
    resolveLineByPairs(line, shades, row);
}

#if defined(__x86_64__)
void resolveLineBy16ByteShuffle(const uint8_t* line, const uint32_t* shades, uint32_t* row) {
    if (hasByteShuffle) {
        resolveLineByShuffle(line, shades, row);
        return;
    }
    resolveLineByPairs(line, shades, row);
}
#endif

void resolveLineByPairs(const uint8_t* line, const uint32_t* shades, uint32_t* row) {
    uint64_t entries[PairEntries];
    for (uint32_t first = 0; first < 12; ++first) {
        for (uint32_t second = 0; second < 12; ++second) {
            entries[first | second << 8] = shades[first] | (uint64_t)shades[second] << 32;
        }
    }
#pragma GCC unroll 16
    for (int32_t x = 0; x < ScreenWidth; x += 2) {
        uint16_t pair;
        memcpy(&pair, line + x, 2);
        memcpy(row + x, &entries[pair], 8);
    }
}

uint8_t readLCDRegister(const LCD* lcd, uint16_t address) {
    switch (address) {
    case 0xFF40:
        return (uint8_t)((lcd->isEnabled ? 0x80 : 0) | ((lcd->windowTileMap & 1) << 6) |
                         (lcd->isWindowEnabled ? 0x20 : 0) | ((lcd->backgroundTileSet & 1) << 4) |
                         ((lcd->backgroundTileMap & 1) << 3) | (lcd->spriteHeight == 16 ? 0x04 : 0) |
                         (lcd->isOAMEnabled ? 0x02 : 0) | (lcd->isBackgroundEnabled ? 0x01 : 0));
    case 0xFF41: return lcd->stat;
    case 0xFF42: return lcd->scy;
    case 0xFF43: return lcd->scx;
    case 0xFF44: return lcd->ly;
    case 0xFF45: return lcd->lyc;
    case 0xFF47: return packPalette(lcd->backgroundPalette);
    case 0xFF48: return packPalette(lcd->spritePalette0);
    case 0xFF49: return packPalette(lcd->spritePalette1);
    case 0xFF4A: return lcd->wy;
    case 0xFF4B: return lcd->wx;
    default: return 0x00;
    }
}

void writeLCDRegister(LCD* lcd, uint16_t address, uint8_t value) {
    switch (address) {
    case 0xFF40:
        lcd->isEnabled = value & 0x80;
        if (lcd->isEnabled) {
            lcd->stat = (uint8_t)((lcd->stat & 0xF8) | (lcd->mode & 3));
        } else {
            // Parked in HBlank on line 0: the first line after switching on is not drawn.
            lcd->stat &= 0xF8;
            lcd->modeClock = 0;
            lcd->mode = HBlank;
            lcd->ly = 0;
        }
        lcd->windowTileMap = (value >> 6) & 1;
        lcd->isWindowEnabled = value & 0x20;
        lcd->backgroundTileSet = (value >> 4) & 1;
        lcd->backgroundTileMap = (value >> 3) & 1;
        lcd->spriteHeight = (value & 0x04) ? 16 : 8;
        lcd->isOAMEnabled = value & 0x02;
        lcd->isBackgroundEnabled = value & 0x01;
        break;
    case 0xFF41: lcd->stat = (uint8_t)((value & 0xF8) | (lcd->stat & 0x07)); break;
    case 0xFF42: lcd->scy = value; break;
    case 0xFF43: lcd->scx = value; break;
    case 0xFF44: lcd->ly = 0; break;
    case 0xFF45: lcd->lyc = value; break;
    case 0xFF47: unpackPalette(value, lcd->backgroundPalette); break;
    case 0xFF48: unpackPalette(value, lcd->spritePalette0); break;
    case 0xFF49: unpackPalette(value, lcd->spritePalette1); break;
    case 0xFF4A: lcd->wy = value; break;
    case 0xFF4B: lcd->wx = value; break;
    default: break;
    }
}

// At most one mode change per call; the threshold is subtracted so surplus
// cycles carry into the next mode.
void stepLCD(LCD* lcd, uint8_t* requestedInterrupts, int32_t cycles) {
    if (!lcd->isEnabled) return;
    lcd->modeClock += cycles;
    switch (lcd->mode) {
    case ScanOAM:
        if (lcd->modeClock >= ScanOAMCycles) {
            lcd->modeClock -= ScanOAMCycles;
            setLCDMode(lcd, ScanVRAMAndOAM, requestedInterrupts);
        }
        break;
    case ScanVRAMAndOAM:
        if (lcd->modeClock >= ScanVRAMCycles) {
            lcd->modeClock -= ScanVRAMCycles;
            if (lcd->numScreensToSkip <= 0) renderScanline(lcd);
            setLCDMode(lcd, HBlank, requestedInterrupts);
        }
        break;
    case VBlank:
        if (lcd->modeClock >= CyclesPerLine) {
            lcd->modeClock -= CyclesPerLine;
            incrementLY(lcd, requestedInterrupts);
            if (lcd->ly == 0) setLCDMode(lcd, ScanOAM, requestedInterrupts);
        }
        break;
    case HBlank:
    default:  // a damaged mode resumes as HBlank
        if (lcd->modeClock >= HBlankCycles) {
            lcd->modeClock -= HBlankCycles;
            incrementLY(lcd, requestedInterrupts);
            if (lcd->ly == ScreenHeight) {
                setLCDMode(lcd, VBlank, requestedInterrupts);
                if (lcd->numScreensToSkip > 0) {
                    lcd->numScreensToSkip -= 1;
                } else {
                    uint32_t* finished = lcd->backBuffer;
                    lcd->backBuffer = lcd->screen;
                    lcd->screen = finished;
                }
            } else {
                setLCDMode(lcd, ScanOAM, requestedInterrupts);
            }
        }
        break;
    }
}

void renderScanline(LCD* lcd) {
    // Only a damaged state puts ly past the screen; there is no row to draw then.
    if (lcd->ly >= ScreenHeight) return;
    // Cleared first, margins too: sprites read what lies under their whole row.
    // The background's 21 tiles cover all but the first 8 and the last 16
    // bytes; clearing only those spares a string store (slow to start) per line.
    uint8_t buffer[LineBufferSize];
    static_assert(LineBufferSize == LineMargin + 21 * 8 + 8, "the background leaves at most 8 + 16 bytes uncovered");
    if (lcd->isBackgroundEnabled) {
        memset(buffer, PaletteBackground, 16);
        memset(buffer + LineBufferSize - 16, PaletteBackground, 16);
        drawBackground(lcd, buffer);
    } else {
        memset(buffer, PaletteBackground, sizeof buffer);
    }
    uint8_t* line = buffer + LineMargin;
    if (lcd->isWindowEnabled && lcd->ly >= lcd->wy && lcd->wx < 167) drawWindow(lcd, buffer);
    if (lcd->isOAMEnabled) drawSprites(lcd, line);

    // Shades are kept to 0..3 whatever a palette holds, so the buffer always indexes a 4-grey table.
    uint32_t shades[12];
    for (int32_t i = 0; i < 4; ++i) {
        shades[i] = lcd->backgroundPalette[i] & 3;
        shades[4 + i] = lcd->spritePalette0[i] & 3;
        shades[8 + i] = lcd->spritePalette1[i] & 3;
    }
    resolveLine(line, shades, lcd->backBuffer + lcd->ly * ScreenWidth);
}

void unpackPalette(uint8_t value, uint32_t* palette) {
    for (int32_t i = 0; i < 4; ++i) palette[i] = (value >> (2 * i)) & 3;
}

uint8_t packPalette(const uint32_t* palette) {
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) value |= palette[i] << (2 * i);
    return (uint8_t)value;
}

int32_t lcdModeLength(LCDMode mode) {
    switch (mode) {
    case ScanOAM: return ScanOAMCycles;
    case ScanVRAMAndOAM: return ScanVRAMCycles;
    case VBlank: return CyclesPerLine;
    default: return HBlankCycles;  // HBlank, and a damaged mode that stepLCD treats as HBlank
    }
}

// Each mode change on a call of its own, at the cycle it falls on: the surplus
// then carries exactly as through single steps, and a run that passes several
// changes no one could see ends as those steps would.
void advanceLCD(LCD* lcd, uint8_t* requestedInterrupts, int32_t cycles) {
    while (lcd->isEnabled) {
        int32_t toChange = lcdModeLength(lcd->mode) - lcd->modeClock;
        if (cycles <= toChange || toChange <= 0) {
            stepLCD(lcd, requestedInterrupts, cycles);
            return;
        }
        stepLCD(lcd, requestedInterrupts, toChange);
        cycles -= toChange;
    }
}

// Within one ScanVRAMAndOAM period only the end of the one under way can
// draw: from any other mode it takes a ScanOAM period or more to get there.
int32_t lineDrawnByAdvance(const LCD* lcd, int32_t cycles) {
    if (!lcd->isEnabled || lcd->mode != ScanVRAMAndOAM || lcd->numScreensToSkip > 0) return -1;
    if (lcd->ly >= ScreenHeight) return -1;
    return lcd->modeClock + cycles >= ScanVRAMCycles ? lcd->ly : -1;
}

// The entry into VBlank and, while the LCD STAT interrupt is enabled in IE,
// every mode change. The other changes (lines drawn, modes, VBlank lines)
// show only through the LCD registers, IF and the memory the lines are drawn
// from, which are all brought up to date before any access that needs it, and
// through IE AND IF, which their requests cannot change while the STAT bit of
// IE is clear (a write to IE brings the devices up to date first).
int32_t cyclesToLCDEvent(const LCD* lcd, uint8_t enabledInterrupts) {
    if (!lcd->isEnabled) return NoDeviceEvent;
    int32_t toChange = lcdModeLength(lcd->mode) - lcd->modeClock;
    if (toChange <= 0) return 0;
    bool statEnabled = enabledInterrupts & InterruptLCDStat;
    if (statEnabled && (lcd->stat & 0x28)) return toChange;
    int32_t ly = lcd->ly;
    // Outside the usual line numbers (a damaged state) every mode change is one.
    if ((lcd->mode == VBlank) != (ly >= ScreenHeight) || ly > LastLine) return toChange;
    // From the end of a line's mode to the entry into VBlank after the last line.
    int32_t linesLeft = (ScreenHeight - 1 - ly) * CyclesPerLine;
    int32_t toVBlank;
    int32_t toLineEnd;
    switch (lcd->mode) {
    case ScanOAM: toLineEnd = toChange + ScanVRAMCycles + HBlankCycles; toVBlank = toLineEnd + linesLeft; break;
    case ScanVRAMAndOAM: toLineEnd = toChange + HBlankCycles; toVBlank = toLineEnd + linesLeft; break;
    case HBlank: toLineEnd = toChange; toVBlank = toLineEnd + linesLeft; break;
    default: toLineEnd = toChange; toVBlank = toChange + (LastLine - ly + ScreenHeight) * CyclesPerLine; break;
    }
    if (!statEnabled || !(lcd->stat & 0x40) || lcd->lyc > LastLine) return toVBlank;
    // LY moves on at each line's end, the same length everywhere.
    int32_t lines = (lcd->lyc - ly - 1 + LastLine + 1) % (LastLine + 1);
    int32_t toMatch = toLineEnd + lines * CyclesPerLine;
    return toMatch < toVBlank ? toMatch : toVBlank;
}

int32_t cyclesToLineDrawn(const LCD* lcd) {
    if (!lcd->isEnabled || lcd->numScreensToSkip > 0) return NoDeviceEvent;
    int32_t toChange = lcdModeLength(lcd->mode) - lcd->modeClock;
    if (toChange <= 0) return 0;
    constexpr int32_t ToLineDrawn = ScanOAMCycles + ScanVRAMCycles;  // from entering ScanOAM
    int32_t ly = lcd->ly;
    // Outside the usual line numbers (a damaged state) every mode change is
    // an event: 0 draws whatever is due before any write.
    if ((lcd->mode == VBlank) != (ly >= ScreenHeight) || ly > LastLine) return 0;
    switch (lcd->mode) {
    case ScanOAM: return toChange + ScanVRAMCycles;
    case ScanVRAMAndOAM: return toChange;
    case HBlank:
        if (ly < ScreenHeight - 1) return toChange + ToLineDrawn;
        return toChange + (LastLine - ly) * CyclesPerLine + ToLineDrawn;  // past VBlank
    default: return toChange + (LastLine - ly) * CyclesPerLine + ToLineDrawn;  // VBlank
    }
}

// Scroll, window and palette registers are read back as stored and read by
// the renderer only when a line is drawn: a write needs the lines due by then
// drawn with the old value. LCDC reads show nothing that moves. STAT and LY
// move with the modes; LCDC and LY writes restart the modes, LYC and STAT
// writes change the next request.
LCDAccessNeed lcdAccessNeeds(uint16_t address, bool isWrite) {
    switch (address) {
    case 0xFF42: case 0xFF43: case 0xFF47: case 0xFF48: case 0xFF49: case 0xFF4A: case 0xFF4B:
        return isWrite ? LCDAccessNeedsLinesDrawn : LCDAccessNeedsNothing;
    case 0xFF40: return isWrite ? LCDAccessNeedsUpToDate : LCDAccessNeedsNothing;
    default: return LCDAccessNeedsUpToDate;
    }
}

int32_t cyclesToEndOfFrame(const LCD* lcd) {
    int32_t toDrawingPoint = 0;
    switch (lcd->mode) {
    case HBlank: toDrawingPoint = HBlankCycles - lcd->modeClock + ScanOAMCycles + ScanVRAMCycles; break;
    case VBlank: toDrawingPoint = CyclesPerLine - lcd->modeClock; break;
    case ScanOAM: toDrawingPoint = ScanOAMCycles - lcd->modeClock + ScanVRAMCycles; break;
    case ScanVRAMAndOAM: toDrawingPoint = ScanVRAMCycles - lcd->modeClock; break;
    }
    return toDrawingPoint + (LastLine - lcd->ly) * CyclesPerLine;
}
