// The LCD controller: mode machine, registers and the line-at-a-time renderer.
#pragma once
#include <cstdint>

constexpr int ScreenWidth = 160;
constexpr int ScreenHeight = 144;
constexpr int ScreenPixels = ScreenWidth * ScreenHeight;
constexpr int CyclesPerLine = 456;
constexpr int CyclesPerFrame = 70224;

enum LCDMode : int32_t {
    HBlank = 0,
    VBlank = 1,
    ScanOAM = 2,
    ScanVRAMAndOAM = 3,
};

struct LCD {
    uint32_t backgroundPalette[4];
    uint32_t spritePalette0[4];
    uint32_t spritePalette1[4];
    uint8_t videoRAM[8192];
    uint8_t oam[160];
    LCDMode mode;
    int32_t modeClock;
    int32_t spriteHeight;
    bool isBackgroundEnabled;
    bool isWindowEnabled;
    bool isEnabled;
    bool isOAMEnabled;
    uint8_t scx, scy;
    uint8_t wx, wy;
    uint8_t ly;
    uint8_t stat;
    uint8_t lyc;
    uint8_t backgroundTileMap;
    uint8_t backgroundTileSet;
    uint8_t windowTileMap;
    int32_t numScreensToSkip;
    uint32_t* screen;      // finished frame, shades 0..3
    uint32_t* backBuffer;  // frame being drawn
    uint32_t screenStorage[ScreenPixels];
    uint32_t backBufferStorage[ScreenPixels];
};

// Request bits set by stepLCD.
constexpr uint8_t InterruptVBlank = 0x01;
constexpr uint8_t InterruptLCDStat = 0x02;
constexpr uint8_t InterruptTimer = 0x04;

// At most one mode change per call: the instruction step's advance by one step.
void stepLCD(LCD* lcd, uint8_t* requestedInterrupts, int32_t cycles);
// Any number of cycles, ending exactly as steps of those cycles would.
void advanceLCD(LCD* lcd, uint8_t* requestedInterrupts, int32_t cycles);
int32_t lcdModeLength(LCDMode mode);
// The line of the back buffer an advance of cycles (at most a ScanVRAMAndOAM
// period, as every instruction step is) draws over, or -1 for none.
int32_t lineDrawnByAdvance(const LCD* lcd, int32_t cycles);
// Cycles to the next change the processor can observe without reading an LCD
// register or IF: VBlank entered, any request while IE lets the STAT interrupt
// through. NoDeviceEvent while the LCD is off.
int32_t cyclesToLCDEvent(const LCD* lcd, uint8_t enabledInterrupts);
// Cycles to the end of the step that draws the next line, NoDeviceEvent when
// none is drawn before VBlank (or the frame is not drawn at all).
int32_t cyclesToLineDrawn(const LCD* lcd);
// What an access to an LCD register needs first: nothing, the lines due by
// then drawn, or the LCD brought up to date (which ends a run's stretch).
enum LCDAccessNeed { LCDAccessNeedsNothing, LCDAccessNeedsLinesDrawn, LCDAccessNeedsUpToDate };
LCDAccessNeed lcdAccessNeeds(uint16_t address, bool isWrite);
// Cycles from the present position to the end of the frame: the drawing point of the last line.
int32_t cyclesToEndOfFrame(const LCD* lcd);
uint8_t readLCDRegister(const LCD* lcd, uint16_t address);
void writeLCDRegister(LCD* lcd, uint16_t address, uint8_t value);
void renderScanline(LCD* lcd);
// A drawn line's bytes (palette * 4 + colour, at most 11) as shades in a back
// buffer row, through the byte shuffle where the processor has one
// (resolvesLinesByShuffle; with AVX2 widening eight shades at a time) and
// through a table of pixel pairs otherwise; all give the same row.
void resolveLine(const uint8_t* line, const uint32_t* shades, uint32_t* row);
void resolveLineByPairs(const uint8_t* line, const uint32_t* shades, uint32_t* row);
#if defined(__x86_64__)
// The 16-byte shuffle alone, which resolveLine passes over where AVX2 widens
// eight shades at a time (the pair table where SSSE3 is missing too).
void resolveLineBy16ByteShuffle(const uint8_t* line, const uint32_t* shades, uint32_t* row);
#endif
bool resolvesLinesByShuffle();
void unpackPalette(uint8_t value, uint32_t* palette);
uint8_t packPalette(const uint32_t* palette);
