// The LCD controller: mode machine timing and requests, registers, and the
// line renderer's background, window and sprite rules.
#include <gtest/gtest.h>

#include <cstring>

#include "core/lcd.h"
#include "core_test_support.h"
#include "machine_test_support.h"

namespace {

// The LCD of a machine at power-on: VBlank, line 153, 116 cycles into it.
struct LCDFixture : ::testing::Test {
    DeviceTestMachine m;
    LCD* lcd = &m.mmu->lcd;

    void powerOn() { resetTestMachine(&m.machine); }

    // Identity palettes make shades equal colour indices; sprites get their own
    // shades so the layer that drew a pixel can be told apart.
    void identityPalettes() {
        unpackPalette(0xE4, lcd->backgroundPalette);
        unpackPalette(0xE4, lcd->spritePalette0);
        unpackPalette(0xE4, lcd->spritePalette1);
    }

    // A tile whose every pixel has the given colour index.
    void solidTile(int address, int colour) {
        for (int row = 0; row < 8; row++) {
            lcd->videoRAM[address + 2 * row] = (colour & 1) ? 0xFF : 0x00;
            lcd->videoRAM[address + 2 * row + 1] = (colour & 2) ? 0xFF : 0x00;
        }
    }

    void sprite(int entry, int y, int x, int tile, int attributes) {
        uint8_t* s = &lcd->oam[entry * 4];
        s[0] = (uint8_t)y;
        s[1] = (uint8_t)x;
        s[2] = (uint8_t)tile;
        s[3] = (uint8_t)attributes;
    }

    uint32_t pixel(int x, int y) const { return lcd->backBuffer[y * ScreenWidth + x]; }

    void drawLine(int ly) {
        lcd->ly = (uint8_t)ly;
        renderScanline(lcd);
    }

    // Steps in 4-cycle instructions and counts each request bit.
    void run(int64_t cycles, int* vblanks, int* stats) {
        for (int64_t c = 0; c < cycles; c += 4) {
            uint8_t requests = 0;
            stepLCD(lcd, &requests, 4);
            if (requests & InterruptVBlank) ++*vblanks;
            if (requests & InterruptLCDStat) ++*stats;
        }
    }
};

TEST_F(LCDFixture, VBlankIsRequestedOncePerFrameOf70224Cycles) {
    int64_t cycle = 0;
    int64_t vblankAt[3] = {};
    int seen = 0;
    while (seen < 3) {
        uint8_t requests = 0;
        stepLCD(lcd, &requests, 4);
        cycle += 4;
        if (requests & InterruptVBlank) vblankAt[seen++] = cycle;
    }
    EXPECT_EQ(vblankAt[1] - vblankAt[0], CyclesPerFrame);
    EXPECT_EQ(vblankAt[2] - vblankAt[1], CyclesPerFrame);
    // Power-on stands 340 cycles before the end of line 153, then 144 lines of 456.
    EXPECT_EQ(vblankAt[0], 340 + 144 * 456);
}

TEST_F(LCDFixture, EachVisibleLineRunsScanOAMThenScanVRAMThenHBlank) {
    lcd->mode = ScanOAM;
    lcd->modeClock = 0;
    lcd->ly = 10;
    struct Phase {
        int32_t cycles;
        LCDMode modeAfter;
        uint8_t lyAfter;
    };
    const Phase phases[] = {{76, ScanOAM, 10},         {4, ScanVRAMAndOAM, 10}, {168, ScanVRAMAndOAM, 10},
                            {4, HBlank, 10},           {200, HBlank, 10},       {4, ScanOAM, 11}};
    for (const Phase& phase : phases) {
        int vblanks = 0, stats = 0;
        run(phase.cycles, &vblanks, &stats);
        EXPECT_EQ(lcd->mode, phase.modeAfter) << "after " << phase.cycles;
        EXPECT_EQ(lcd->stat & 3, phase.modeAfter);
        EXPECT_EQ(lcd->ly, phase.lyAfter);
    }
}

TEST_F(LCDFixture, SurplusCyclesCarryButOnlyOneModeChangePerCall) {
    lcd->mode = ScanOAM;
    lcd->modeClock = 0;
    lcd->ly = 0;
    uint8_t requests = 0;
    stepLCD(lcd, &requests, 300);  // more than ScanOAM and ScanVRAMAndOAM together
    EXPECT_EQ(lcd->mode, ScanVRAMAndOAM);
    EXPECT_EQ(lcd->modeClock, 220);
    stepLCD(lcd, &requests, 0);
    EXPECT_EQ(lcd->mode, HBlank);
    EXPECT_EQ(lcd->modeClock, 48);
}

TEST_F(LCDFixture, StatSourcesRequestPerFrame) {
    struct Case {
        uint8_t select;
        int expectedPerFrame;
    } cases[] = {
        {0x08, 144},  // HBlank after each visible line
        {0x10, 1},    // VBlank entry
        {0x20, 144},  // ScanOAM: lines 1 to 143 from HBlank, line 0 from VBlank
        {0x40, 1},    // LY = LYC once per frame
        {0x00, 0},
    };
    for (const Case& c : cases) {
        powerOn();
        lcd->lyc = 50;
        lcd->stat = (uint8_t)(0x80 | c.select | (lcd->stat & 7));
        int vblanks = 0, stats = 0;
        run(3 * CyclesPerFrame, &vblanks, &stats);
        EXPECT_EQ(vblanks, 3) << "select " << int(c.select);
        EXPECT_EQ(stats, 3 * c.expectedPerFrame) << "select " << int(c.select);
    }
}

TEST_F(LCDFixture, CoincidenceIsComparedOnlyWhenLYAdvances) {
    lcd->mode = HBlank;
    lcd->modeClock = 0;
    lcd->ly = 4;
    lcd->lyc = 5;
    int vblanks = 0, stats = 0;
    run(204, &vblanks, &stats);
    EXPECT_EQ(lcd->ly, 5);
    EXPECT_TRUE(lcd->stat & 0x04);

    // Writing LY resets it but leaves the coincidence bit until the next line.
    writeLCDRegister(lcd, 0xFF44, 0x77);
    EXPECT_EQ(lcd->ly, 0);
    EXPECT_TRUE(lcd->stat & 0x04);
    writeLCDRegister(lcd, 0xFF45, 0);  // neither does a write to LYC compare
    EXPECT_TRUE(lcd->stat & 0x04);
    run(456, &vblanks, &stats);
    EXPECT_EQ(lcd->ly, 1);
    EXPECT_FALSE(lcd->stat & 0x04);
}

TEST_F(LCDFixture, StatWriteKeepsModeAndCoincidenceBits) {
    lcd->stat = 0x86;  // coincidence set, mode 2
    writeLCDRegister(lcd, 0xFF41, 0x47);
    EXPECT_EQ(lcd->stat, 0x46);
    EXPECT_EQ(readLCDRegister(lcd, 0xFF41), 0x46);
    writeLCDRegister(lcd, 0xFF41, 0xF8);
    EXPECT_EQ(readLCDRegister(lcd, 0xFF41), 0xFE);
}

TEST_F(LCDFixture, SwitchingOffParksInHBlankOnLineZero) {
    lcd->mode = ScanVRAMAndOAM;
    lcd->modeClock = 100;
    lcd->ly = 77;
    lcd->stat = 0x83;
    writeLCDRegister(lcd, 0xFF40, 0x11);
    EXPECT_FALSE(lcd->isEnabled);
    EXPECT_EQ(lcd->mode, HBlank);
    EXPECT_EQ(lcd->ly, 0);
    EXPECT_EQ(lcd->stat & 7, 0);
    int vblanks = 0, stats = 0;
    run(2 * CyclesPerFrame, &vblanks, &stats);
    EXPECT_EQ(vblanks + stats, 0);
    EXPECT_EQ(readLCDRegister(lcd, 0xFF44), 0);
    EXPECT_EQ(readLCDRegister(lcd, 0xFF41) & 3, 0);

    // On again: it resumes from HBlank, so line 0 is not drawn this frame.
    writeLCDRegister(lcd, 0xFF40, 0x91);
    EXPECT_EQ(readLCDRegister(lcd, 0xFF40), 0x91);
    run(204, &vblanks, &stats);
    EXPECT_EQ(lcd->ly, 1);
    EXPECT_EQ(lcd->mode, ScanOAM);
}

TEST_F(LCDFixture, LCDCReadsBackEveryField) {
    for (int value = 0x80; value < 0x100; value++) {
        writeLCDRegister(lcd, 0xFF40, (uint8_t)value);
        ASSERT_EQ(readLCDRegister(lcd, 0xFF40), value);
    }
    writeLCDRegister(lcd, 0xFF40, 0x04);
    EXPECT_EQ(lcd->spriteHeight, 16);
}

TEST_F(LCDFixture, SkippedFramesAreNotDrawnAndKeepTheShownFrame) {
    identityPalettes();
    solidTile(0, 2);  // every background tile is tile 0
    lcd->isBackgroundEnabled = true;
    lcd->numScreensToSkip = 2;
    uint32_t* shownBefore = lcd->screen;
    int vblanks = 0, stats = 0;
    run(2 * CyclesPerFrame, &vblanks, &stats);
    EXPECT_EQ(vblanks, 2);
    EXPECT_EQ(lcd->numScreensToSkip, 0);
    EXPECT_EQ(lcd->screen, shownBefore);
    EXPECT_EQ(lcd->backBuffer[0], 0u);  // nothing drawn while skipping

    run(CyclesPerFrame, &vblanks, &stats);
    EXPECT_NE(lcd->screen, shownBefore);
    EXPECT_EQ(lcd->screen[0], 2u);
    EXPECT_EQ(lcd->screen[ScreenPixels - 1], 2u);
    EXPECT_TRUE(lcd->screen == lcd->screenStorage || lcd->screen == lcd->backBufferStorage);
}

TEST(Palette, PackAndUnpackAreInverse) {
    uint32_t palette[4];
    unpackPalette(0xE4, palette);
    EXPECT_EQ(palette[0], 0u);
    EXPECT_EQ(palette[1], 1u);
    EXPECT_EQ(palette[2], 2u);
    EXPECT_EQ(palette[3], 3u);
    for (int value = 0; value < 256; value++) {
        unpackPalette((uint8_t)value, palette);
        ASSERT_EQ(packPalette(palette), value);
    }
}

TEST_F(LCDFixture, PaletteRegistersReadBack) {
    const uint16_t addresses[] = {0xFF47, 0xFF48, 0xFF49};
    for (uint16_t address : addresses) {
        writeLCDRegister(lcd, address, 0x1B);
        EXPECT_EQ(readLCDRegister(lcd, address), 0x1B);
    }
    EXPECT_EQ(lcd->spritePalette1[0], 3u);
}

TEST_F(LCDFixture, BackgroundWrapsHorizontallyWithinItsMapRow) {
    identityPalettes();
    lcd->isBackgroundEnabled = true;
    solidTile(16 * 1, 1);
    solidTile(16 * 2, 2);
    lcd->videoRAM[0x1800 + 31] = 1;  // last column of map row 0
    lcd->videoRAM[0x1800 + 0] = 2;   // first column
    lcd->scx = 250;
    drawLine(0);
    for (int x = 0; x < 6; x++) EXPECT_EQ(pixel(x, 0), 1u) << x;
    for (int x = 6; x < 14; x++) EXPECT_EQ(pixel(x, 0), 2u) << x;
    EXPECT_EQ(pixel(14, 0), 0u);
}

TEST_F(LCDFixture, BackgroundWrapsVertically) {
    identityPalettes();
    lcd->isBackgroundEnabled = true;
    solidTile(16 * 3, 3);
    lcd->videoRAM[0x1800] = 3;  // map row 0, column 0
    lcd->scy = 250;
    drawLine(6);  // (6 + 250) mod 256 = 0
    EXPECT_EQ(pixel(0, 6), 3u);
    drawLine(5);
    EXPECT_EQ(pixel(0, 5), 0u);
}

TEST_F(LCDFixture, TileSetZeroReadsTileNumbersAsSigned) {
    identityPalettes();
    lcd->isBackgroundEnabled = true;
    lcd->backgroundTileSet = 0;
    lcd->backgroundTileMap = 1;
    solidTile(0x0800, 1);  // tile -128
    solidTile(0x1000, 2);  // tile 0
    solidTile(0x17F0, 3);  // tile 127
    lcd->videoRAM[0x1C00 + 0] = 0x80;
    lcd->videoRAM[0x1C00 + 1] = 0x00;
    lcd->videoRAM[0x1C00 + 2] = 0x7F;
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 1u);
    EXPECT_EQ(pixel(8, 0), 2u);
    EXPECT_EQ(pixel(16, 0), 3u);
}

TEST_F(LCDFixture, DisabledBackgroundIsColourZeroThroughThePalette) {
    unpackPalette(0xE6, lcd->backgroundPalette);  // colour 0 -> shade 2
    solidTile(0, 3);
    lcd->isBackgroundEnabled = false;
    drawLine(3);
    EXPECT_EQ(pixel(0, 3), 2u);
    EXPECT_EQ(pixel(159, 3), 2u);
}

struct WindowFixture : LCDFixture {
    void SetUp() override {
        LCDFixture::SetUp();
        identityPalettes();
        lcd->isBackgroundEnabled = true;
        lcd->isWindowEnabled = true;
        lcd->windowTileMap = 1;
        // Window map row 0: tile 1 in column 0, tile 2 in column 1, tile 3 after.
        solidTile(16 * 1, 1);
        solidTile(16 * 2, 2);
        solidTile(16 * 3, 3);
        for (int column = 0; column < 32; column++) lcd->videoRAM[0x1C00 + column] = 3;
        lcd->videoRAM[0x1C00 + 0] = 1;
        lcd->videoRAM[0x1C00 + 1] = 2;
        // One stripe of column pattern in tile 1 to see the column counter.
        lcd->videoRAM[16 * 1] = 0x7F;  // row 0: column 0 colour 0, the rest colour 1
        lcd->videoRAM[16 * 1 + 1] = 0x00;
    }
};

TEST_F(WindowFixture, WindowLeftOfSevenStartsMidTile) {
    lcd->wx = 3;  // window columns 0 to 3 fall left of the screen
    lcd->wy = 0;
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 1u);  // window column 4
    EXPECT_EQ(pixel(3, 0), 1u);
    EXPECT_EQ(pixel(4, 0), 2u);  // window column 8
    EXPECT_EQ(pixel(12, 0), 3u);

    lcd->wx = 0;
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 1u);  // window column 7
    EXPECT_EQ(pixel(1, 0), 2u);
}

TEST_F(WindowFixture, WindowStartsAtWXMinusSeven) {
    lcd->wx = 7 + 20;
    lcd->wy = 0;
    drawLine(0);
    EXPECT_EQ(pixel(19, 0), 0u);  // background (tile 0, blank)
    EXPECT_EQ(pixel(20, 0), 0u);  // window column 0 of row 0 has colour 0
    EXPECT_EQ(pixel(21, 0), 1u);
    EXPECT_EQ(pixel(28, 0), 2u);
}

TEST_F(WindowFixture, NoWindowPastTheRightEdgeOrAboveWY) {
    const struct {
        uint8_t wx, wy, ly;
        bool drawn;
    } cases[] = {{166, 0, 1, true}, {167, 0, 1, false}, {255, 0, 1, false}, {7, 10, 9, false}, {7, 10, 10, true}};
    for (const auto& c : cases) {
        lcd->wx = c.wx;
        lcd->wy = c.wy;
        drawLine(c.ly);
        EXPECT_EQ(pixel(159, c.ly) != 0, c.drawn) << "wx " << int(c.wx) << " wy " << int(c.wy);
    }
}

TEST_F(WindowFixture, WindowLineIsLYMinusWYWithoutACounter) {
    // Tile 4: rows 0-3 colour 1, rows 4-7 colour 2; placed in window map row 1.
    for (int row = 0; row < 8; row++) {
        lcd->videoRAM[16 * 4 + 2 * row] = row < 4 ? 0xFF : 0x00;
        lcd->videoRAM[16 * 4 + 2 * row + 1] = row < 4 ? 0x00 : 0xFF;
    }
    lcd->videoRAM[0x1C00 + 32] = 4;
    lcd->wx = 7;
    lcd->wy = 100;
    lcd->isWindowEnabled = false;  // hidden on the lines before
    drawLine(110);
    lcd->isWindowEnabled = true;
    drawLine(112);  // window line 12: map row 1, tile row 4
    EXPECT_EQ(pixel(0, 112), 2u);
    drawLine(109);  // window line 9: tile row 1
    EXPECT_EQ(pixel(0, 109), 1u);
}

// Sprites use tile 1 (colour 1); tile 2 is colour 2, tile 3 colour 3.
struct SpriteFixture : LCDFixture {
    void SetUp() override {
        LCDFixture::SetUp();
        unpackPalette(0xE4, lcd->backgroundPalette);
        unpackPalette(0xE4, lcd->spritePalette0);
        unpackPalette(0x1B, lcd->spritePalette1);  // reversed
        lcd->isOAMEnabled = true;
        lcd->isBackgroundEnabled = true;
        solidTile(16 * 1, 1);
        solidTile(16 * 2, 2);
        solidTile(16 * 3, 3);
    }
    bool drawnAt(int x, int ly) const { return pixel(x, ly) != 0; }
};

TEST_F(SpriteFixture, TenSpritesPerLineInOAMOrder) {
    for (int i = 0; i < 12; i++) sprite(i, 16 + 40, 8 + 12 * i, 1, 0);
    drawLine(40);
    for (int i = 0; i < 10; i++) EXPECT_TRUE(drawnAt(12 * i, 40)) << "sprite " << i;
    // The eleventh and twelfth have greater X than every selected one: dropped.
    EXPECT_FALSE(drawnAt(12 * 10, 40));
    EXPECT_FALSE(drawnAt(12 * 11, 40));
}

TEST_F(SpriteFixture, EleventhSpriteReplacesTheGreatestXOnlyWhenSmaller) {
    // Ten sprites at X = 20, 32, ..., 128; the eleventh at X = 10 replaces X = 128.
    for (int i = 0; i < 10; i++) sprite(i, 16 + 40, 20 + 12 * i, 1, 0);
    sprite(10, 16 + 40, 10, 2, 0);
    drawLine(40);
    EXPECT_EQ(pixel(2, 40), 2u);
    EXPECT_FALSE(drawnAt(128 - 8, 40));
    EXPECT_TRUE(drawnAt(116 - 8, 40));

    // Greater than the greatest: skipped.
    sprite(10, 16 + 40, 150, 2, 0);
    drawLine(40);
    EXPECT_TRUE(drawnAt(128 - 8, 40));
    EXPECT_FALSE(drawnAt(150 - 8, 40));
}

TEST_F(SpriteFixture, SharedXSlotIsTheFirstVictim) {
    // Slots 0 and 1 share X = 50; slot 1 carries sharesX and is replaced first.
    sprite(0, 16, 50, 1, 0);
    sprite(1, 16, 50, 3, 0);
    for (int i = 2; i < 10; i++) sprite(i, 16, 60 + 10 * i, 1, 0);
    sprite(10, 16, 160, 2, 0);  // greater than every X, yet replaces the shared slot
    drawLine(0);
    EXPECT_EQ(pixel(42, 0), 1u);   // sprite 0 shows again: sprite 1 was replaced
    EXPECT_EQ(pixel(152, 0), 2u);
}

TEST_F(SpriteFixture, OffscreenXStillCountsTowardsTen) {
    for (int i = 0; i < 5; i++) sprite(i, 16, 0, 1, 0);    // X = 0: counted, never drawn
    for (int i = 5; i < 10; i++) sprite(i, 16, 168, 1, 0); // X = 168: the same
    sprite(10, 16, 20, 1, 0);
    drawLine(0);
    for (int x = 0; x < ScreenWidth; x++) ASSERT_FALSE(drawnAt(x, 0)) << x;
    // With no slot to displace, the second pass adds nothing either.
}

TEST_F(SpriteFixture, SpritesClipAtBothEdges) {
    sprite(0, 16, 3, 1, 0);    // only its last three columns are on screen
    sprite(1, 16, 165, 1, 0);  // columns 157 to 159
    drawLine(0);
    EXPECT_TRUE(drawnAt(0, 0));
    EXPECT_TRUE(drawnAt(2, 0));
    EXPECT_FALSE(drawnAt(3, 0));
    EXPECT_FALSE(drawnAt(156, 0));
    EXPECT_TRUE(drawnAt(157, 0));
    EXPECT_TRUE(drawnAt(159, 0));
}

TEST_F(SpriteFixture, FlipsAndPalettes) {
    // Tile 5: row 0 has only column 0 set (colour 1); row 7 only column 7 (colour 2).
    lcd->videoRAM[16 * 5 + 0] = 0x80;
    lcd->videoRAM[16 * 5 + 15] = 0x01;
    struct Case {
        uint8_t attributes;
        int ly;
        int x;
        uint32_t shade;
    } cases[] = {
        {0x00, 0, 0, 1},  // plain: row 0, column 0
        {0x20, 0, 7, 1},  // X flip moves it to column 7
        {0x40, 0, 7, 2},  // Y flip shows row 7 on line 0
        {0x60, 0, 0, 2},  // both
        {0x10, 0, 0, 2},  // palette 1 (reversed): colour 1 -> shade 2
    };
    for (const Case& c : cases) {
        memset(lcd->backBufferStorage, 0, sizeof lcd->backBufferStorage);
        sprite(0, 16, 8, 5, c.attributes);
        drawLine(c.ly);
        EXPECT_EQ(pixel(c.x, c.ly), c.shade) << "attributes " << int(c.attributes);
        int drawn = 0;
        for (int x = 0; x < 8; x++) drawn += drawnAt(x, c.ly);
        EXPECT_EQ(drawn, 1);
    }
}

TEST_F(SpriteFixture, TallSpritesUseEvenThenOddTileAndSwapHalvesWhenFlipped) {
    lcd->spriteHeight = 16;
    sprite(0, 16, 8, 3, 0);  // tile 3: the pair is tiles 2 (colour 2) and 3 (colour 3)
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 2u);
    drawLine(15);
    EXPECT_EQ(pixel(0, 15), 3u);
    drawLine(16);
    EXPECT_EQ(pixel(0, 16), 0u);

    sprite(0, 16, 8, 2, 0x40);  // Y flip: the odd tile on top
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 3u);
    drawLine(8);
    EXPECT_EQ(pixel(0, 8), 2u);
}

TEST_F(SpriteFixture, TallSpriteYFlipMirrorsRowsWithinTheHalves) {
    lcd->spriteHeight = 16;
    // Tile 6 row 0 colour 1 only; tile 7 row 7 colour 1 only.
    memset(&lcd->videoRAM[16 * 6], 0, 32);
    lcd->videoRAM[16 * 6 + 0] = 0xFF;
    lcd->videoRAM[16 * 7 + 14] = 0xFF;
    sprite(0, 16, 8, 6, 0x40);
    // Flipped: line r shows sprite row 15 - r; row 15 is tile 7 row 7 -> line 0.
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 1u);
    drawLine(15);  // row 0 of tile 6
    EXPECT_EQ(pixel(0, 15), 1u);
    drawLine(7);
    EXPECT_EQ(pixel(0, 7), 0u);
}

TEST_F(SpriteFixture, BehindBackgroundOnlyOverColourZero) {
    lcd->videoRAM[0x1800 + 0] = 1;  // background tile column 0: colour 1
    sprite(0, 16, 8, 3, 0x80);      // over colour 1: hidden
    sprite(1, 16, 16, 3, 0x80);     // over colour 0: shown
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 1u);
    EXPECT_EQ(pixel(8, 0), 3u);
}

TEST_F(SpriteFixture, BehindRuleAppliesToEarlierSpritesToo) {
    sprite(0, 16, 8, 2, 0);     // drawn first, colour 2
    sprite(1, 16, 12, 3, 0x80); // later, behind: only where colour 0 remains
    drawLine(0);
    EXPECT_EQ(pixel(3, 0), 2u);
    EXPECT_EQ(pixel(4, 0), 2u);   // over sprite 0's colour 2: not drawn
    EXPECT_EQ(pixel(8, 0), 3u);   // past sprite 0: over background colour 0
    // A later sprite without the flag overwrites an earlier one.
    sprite(1, 16, 12, 3, 0);
    drawLine(0);
    EXPECT_EQ(pixel(4, 0), 3u);
}

TEST_F(SpriteFixture, TransparentColourZeroAndDisabledLayer) {
    lcd->videoRAM[0x1800 + 0] = 2;
    sprite(0, 16, 8, 0, 0);  // tile 0 is blank: fully transparent
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 2u);
    sprite(0, 16, 8, 3, 0);
    lcd->isOAMEnabled = false;
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 2u);
}

// Values only a damaged save state can hold must never draw outside the back buffer.
TEST_F(LCDFixture, DamagedRegistersStayInsideTheBuffers) {
    // Guard rows on both sides of the back buffer tell any stray write.
    identityPalettes();
    lcd->isBackgroundEnabled = true;
    lcd->isWindowEnabled = true;
    lcd->isOAMEnabled = true;
    for (int i = 0; i < 40; i++) sprite(i, 150 + (i % 8), 100 + i, 255, 0xF0);
    memset(lcd->videoRAM, 0xFF, sizeof lcd->videoRAM);
    lcd->backBuffer = lcd->backBufferStorage;
    memset(lcd->screenStorage, 0xAB, sizeof lcd->screenStorage);

    const uint8_t lys[] = {0, 143, 144, 153, 200, 255};
    const uint8_t maps[] = {0, 1, 2, 255};
    const int32_t heights[] = {8, 16, 0, -5, 1000};
    for (uint8_t ly : lys) {
        for (uint8_t map : maps) {
            for (int32_t height : heights) {
                lcd->backgroundTileMap = map;
                lcd->windowTileMap = map;
                lcd->backgroundTileSet = map;
                lcd->spriteHeight = height;
                lcd->wx = (uint8_t)(map * 50);
                lcd->wy = 0;
                lcd->scx = 255;
                lcd->scy = 255;
                drawLine(ly);
            }
        }
    }
    for (int i = 0; i < ScreenPixels; i++) ASSERT_EQ(lcd->screenStorage[i], 0xABABABABu) << i;
    for (int i = 0; i < ScreenPixels; i++) ASSERT_LE(lcd->backBufferStorage[i], 3u) << i;
    // Line 144 onwards were never drawn: a line beyond the screen has no row.
}

TEST_F(LCDFixture, WrongBackgroundMapDrawsFromTheFirstMap) {
    identityPalettes();
    lcd->isBackgroundEnabled = true;
    solidTile(16 * 1, 1);
    solidTile(16 * 2, 2);
    lcd->videoRAM[0x1800] = 1;
    lcd->videoRAM[0x1C00] = 2;
    lcd->backgroundTileMap = 9;
    testing::internal::CaptureStdout();
    drawLine(0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pixel(0, 0), 1u);
    EXPECT_NE(log.find("ERROR: Wrong tile map"), std::string::npos) << log;
}

TEST_F(LCDFixture, OtherTileSetValuesUseTheUnsignedSet) {
    identityPalettes();
    lcd->isBackgroundEnabled = true;
    solidTile(0x0000, 3);  // tile 0 of the unsigned set
    solidTile(0x1000, 1);  // tile 0 of the signed set
    lcd->videoRAM[0x1800] = 0;
    lcd->backgroundTileSet = 7;
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 3u);
}

TEST_F(LCDFixture, PaletteEntriesBeyondThreeAreKeptToShades) {
    lcd->isBackgroundEnabled = false;
    lcd->backgroundPalette[0] = 0xFFFFFFFE;
    drawLine(0);
    EXPECT_EQ(pixel(0, 0), 2u);
}

TEST_F(LCDFixture, DamagedModeResumesTheCycle) {
    lcd->mode = (LCDMode)9;
    lcd->modeClock = 0;
    lcd->ly = 10;
    int vblanks = 0, stats = 0;
    run(2 * CyclesPerFrame, &vblanks, &stats);
    EXPECT_EQ(vblanks, 2);
}

}  // namespace

// The byte-shuffle ways (16 bytes, and AVX2's wider one where present) of
// turning a line into shades must give the rows the pair table gives, for
// every line byte (each palette's four colours) under shade tables that
// differ per palette, and whichever table was in use before.
TEST(LineShades, ShuffleAndPairTableGiveTheSameRow) {
#if defined(__x86_64__)
    EXPECT_EQ(resolvesLinesByShuffle(), __builtin_cpu_supports("ssse3") != 0);
#endif
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int32_t round = 0; round < 200; ++round) {
        uint32_t shades[12];
        for (uint32_t& shade : shades) shade = (next() >> 16) & 3;
        uint8_t line[ScreenWidth];
        for (uint8_t& pixel : line) pixel = (uint8_t)((next() >> 16) % 12);
        if (round == 0) {
            for (int32_t x = 0; x < ScreenWidth; ++x) line[x] = (uint8_t)(x % 12);
        }
        uint32_t byPairs[ScreenWidth];
        uint32_t resolved[ScreenWidth];
        resolveLineByPairs(line, shades, byPairs);
        resolveLine(line, shades, resolved);
        for (int32_t x = 0; x < ScreenWidth; ++x) {
            ASSERT_EQ(byPairs[x], shades[line[x]]) << "round " << round << ", x " << x;
            ASSERT_EQ(resolved[x], byPairs[x]) << "round " << round << ", x " << x;
        }
#if defined(__x86_64__)
        // The narrower shuffle, which resolveLine skips where AVX2 is present.
        resolveLineBy16ByteShuffle(line, shades, resolved);
        for (int32_t x = 0; x < ScreenWidth; ++x) {
            ASSERT_EQ(resolved[x], byPairs[x]) << "16-byte shuffle, round " << round << ", x " << x;
        }
#endif
    }
}
