// The LCD controller. The picture is drawn a whole line at a time, at the end
// of the line's ScanVRAMAndOAM period, from the registers as they are then.
#include "core/lcd.h"

#include "foundation/report.h"

namespace {

constexpr int32_t HBlankCycles = 204;
constexpr int32_t ScanOAMCycles = 80;
constexpr int32_t ScanVRAMCycles = 172;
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
    lcd->ly = lcd->ly == 153 ? 0 : (uint8_t)(lcd->ly + 1);
    if (lcd->ly == lcd->lyc) {
        lcd->stat |= 0x04;
        if (lcd->stat & 0x40) *requests |= InterruptLCDStat;
    } else {
        lcd->stat &= (uint8_t)~0x04;
    }
}

// Colour index of a tile row (low and high byte) in column c, 0 = leftmost.
inline uint8_t tilePixel(uint8_t low, uint8_t high, int32_t column) {
    int32_t shift = 7 - column;
    return (uint8_t)((((high >> shift) & 1) << 1) | ((low >> shift) & 1));
}

// Offset into videoRAM of a background or window tile. Any select other than
// 0 uses the unsigned 0x8000 set, as the LCDC bit it mirrors would.
inline int32_t backgroundTileAddress(const LCD* lcd, uint8_t tileNumber) {
    if (lcd->backgroundTileSet == 0) return 0x1000 + 16 * (int32_t)(int8_t)tileNumber;
    return 16 * (int32_t)tileNumber;
}

void drawBackground(const LCD* lcd, uint8_t* line) {
    int32_t base = 0x1800;
    if (lcd->backgroundTileMap == 1) {
        base = 0x1C00;
    } else if (lcd->backgroundTileMap != 0) {
        logError("ERROR: Wrong tile map\n");
    }
    int32_t y = (lcd->ly + lcd->scy) & 0xFF;
    int32_t rowStart = base + (y / 8) * 32;
    int32_t rowEnd = rowStart + 32;
    int32_t p = rowStart + lcd->scx / 8;
    int32_t rowOffset = 2 * (y & 7);
    uint8_t f = lcd->scx;

    // Shift registers: the pixel to draw sits in bit 7 of both bytes.
    int32_t address = backgroundTileAddress(lcd, lcd->videoRAM[p]) + rowOffset;
    uint32_t low = (uint32_t)lcd->videoRAM[address] << (f & 7);
    uint32_t high = (uint32_t)lcd->videoRAM[address + 1] << (f & 7);
    for (int32_t x = 0; x < ScreenWidth; ++x) {
        line[x] = (uint8_t)(PaletteBackground | ((high >> 6) & 2) | ((low >> 7) & 1));
        low <<= 1;
        high <<= 1;
        f = (uint8_t)(f + 1);
        if ((f & 7) == 0) {
            p += 1;
            if (p >= rowEnd) p = rowStart;
            address = backgroundTileAddress(lcd, lcd->videoRAM[p]) + rowOffset;
            low = lcd->videoRAM[address];
            high = lcd->videoRAM[address + 1];
        }
    }
}

// No window line counter: a window hidden on earlier lines still starts at ly - wy.
void drawWindow(const LCD* lcd, uint8_t* line) {
    int32_t windowLine = lcd->ly - lcd->wy;
    int32_t p = (lcd->windowTileMap == 0 ? 0x1800 : 0x1C00) + (windowLine / 8) * 32;
    int32_t rowOffset = 2 * (windowLine & 7);
    int32_t firstX = lcd->wx - 7;
    int32_t k = 0;
    // Columns left of the screen are skipped but still advance the column counter.
    if (firstX < 0) {
        k = -firstX;
        p += k / 8;
        firstX = 0;
    }
    // The window never reaches past its 32-tile map row, so p stays inside videoRAM.
    int32_t address = backgroundTileAddress(lcd, lcd->videoRAM[p]) + rowOffset;
    uint8_t low = lcd->videoRAM[address];
    uint8_t high = lcd->videoRAM[address + 1];
    for (int32_t x = firstX; x < ScreenWidth; ++x) {
        line[x] = (uint8_t)(PaletteBackground | tilePixel(low, high, k & 7));
        k += 1;
        if ((k & 7) == 0) {
            p += 1;
            address = backgroundTileAddress(lcd, lcd->videoRAM[p]) + rowOffset;
            low = lcd->videoRAM[address];
            high = lcd->videoRAM[address + 1];
        }
    }
}

inline bool isHorizontallyVisible(int32_t x) { return x >= 1 && x <= 167; }

int32_t selectSprites(const LCD* lcd, int32_t height, SpriteSlot* slots) {
    int32_t ly = lcd->ly;
    int32_t count = 0;
    int32_t covering = 0;
    int32_t greatest = -1;
    int32_t entry = 0;
    for (; entry < 40; ++entry) {
        if (covering == MaxSpritesPerLine) break;
        const uint8_t* sprite = &lcd->oam[entry * 4];
        int32_t y = sprite[0];
        int32_t x = sprite[1];
        if (!(ly + (16 - height) < y && ly + 16 >= y)) continue;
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
        int32_t address = 16 * tile + 2 * row;
        uint8_t low = lcd->videoRAM[address];
        uint8_t high = lcd->videoRAM[address + 1];
        int32_t start = slot.x - 8 > 0 ? slot.x - 8 : 0;
        int32_t end = slot.x < ScreenWidth ? slot.x : ScreenWidth;
        for (int32_t x = start; x < end; ++x) {
            int32_t column = x - slot.x + 8;
            if (flipX) column = 7 - column;
            uint8_t index = tilePixel(low, high, column);
            if (index == 0) continue;
            if (behindBackground && (line[x] & 3) != 0) continue;
            line[x] = (uint8_t)(palette | index);
        }
    }
}

}  // namespace

uint8_t readLCDRegister(LCD* lcd, uint16_t address) {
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
    uint8_t line[ScreenWidth];
    if (lcd->isBackgroundEnabled) {
        drawBackground(lcd, line);
    } else {
        for (int32_t x = 0; x < ScreenWidth; ++x) line[x] = PaletteBackground;
    }
    if (lcd->isWindowEnabled && lcd->ly >= lcd->wy && lcd->wx < 167) drawWindow(lcd, line);
    if (lcd->isOAMEnabled) drawSprites(lcd, line);

    // Shades are kept to 0..3 whatever a palette holds, so the buffer always indexes a 4-grey table.
    uint32_t shades[12];
    for (int32_t i = 0; i < 4; ++i) {
        shades[i] = lcd->backgroundPalette[i] & 3;
        shades[4 + i] = lcd->spritePalette0[i] & 3;
        shades[8 + i] = lcd->spritePalette1[i] & 3;
    }
    uint32_t* row = lcd->backBuffer + lcd->ly * ScreenWidth;
    for (int32_t x = 0; x < ScreenWidth; ++x) row[x] = shades[line[x]];
}

void unpackPalette(uint8_t value, uint32_t* palette) {
    for (int32_t i = 0; i < 4; ++i) palette[i] = (value >> (2 * i)) & 3;
}

uint8_t packPalette(const uint32_t* palette) {
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) value |= palette[i] << (2 * i);
    return (uint8_t)value;
}
