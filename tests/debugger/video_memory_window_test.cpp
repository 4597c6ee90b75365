// The Video Memory window over tests/roms/video_scene.s: each picture against a
// decode of video memory written here, as LCDC, the palettes, video memory and
// restores change it; what a frame redraws; the hover texts.
#include "snapshots/rewind.h"
#include "video_scene_support.h"

namespace {

// Shade s as RGBA bytes in one word (little-endian: red in the low byte).
uint32_t grey(int32_t shade) {
    // Shade 0 is the lightest: grey(0) is 0xFFFFFFFF, grey(1) 0xFFAAAAAA and grey(3) 0xFF000000.
    // Alpha is full in each, so no shade equals the 0 that marks a transparent sprite pixel.
    const uint32_t levels[4] = {255, 170, 85, 0};
    uint32_t level = levels[shade];
    return 0xFF000000u | level << 16 | level << 8 | level;
}

int32_t colourAt(const uint8_t* videoRAM, uint16_t rowAddress, int32_t x) {
    // A tile row is two bytes, the low bit plane first, with the leftmost pixel in bit 7. With low
    // 0x5A and high 0x00, x = 1 reads bit 6 and gives colour 1.
    uint8_t low = videoRAM[rowAddress - 0x8000], high = videoRAM[rowAddress - 0x8000 + 1];
    return ((high >> (7 - x)) & 1) << 1 | ((low >> (7 - x)) & 1);
}

// A palette holds two bits for each colour, colour 0 lowest. 0xE4 maps each colour to the shade of
// the same number; 0x1B reverses them, so colour 0 becomes shade 3.
uint32_t withPalette(uint8_t palette, int32_t colour) { return grey((palette >> (colour * 2)) & 3); }

// The picture a test expects, pixel by pixel.
struct Decode {
    // The pointers look into the machine's own memory while the registers below are copies, so a
    // Decode made before a register write is out of date after it.
    const uint8_t* videoRAM;
    const uint8_t* oam;
    uint8_t lcdc, bgp, obp0, obp1;

    uint32_t sheet(int32_t x, int32_t y, uint8_t palette) const {
        // The sheet has 16 tiles a row: pixel (10, 11) is in tile 1 * 16 + 1 = 17, and its row
        // starts at 0x8000 + 17 * 16 + 3 * 2 = 0x8116.
        int32_t tile = (y / 8) * 16 + x / 8;
        return withPalette(palette, colourAt(videoRAM, (uint16_t)(0x8000 + tile * 16 + (y % 8) * 2), x % 8));
    }

    uint32_t map(int32_t which, int32_t x, int32_t y) const {
        uint8_t number = videoRAM[(which ? 0x9C00 : 0x9800) - 0x8000 + (y / 8) * 32 + x / 8];
        // LCDC bit 4 chooses the addressing. Without it the number is signed around 0x9000: 0x7F
        // is at 0x97F0 and 0x80, which is -128, at 0x8800.
        uint16_t tileAddress = (lcdc & 0x10) ? (uint16_t)(0x8000 + number * 16) : (uint16_t)(0x9000 + (int8_t)number * 16);
        return withPalette(bgp, colourAt(videoRAM, (uint16_t)(tileAddress + (y % 8) * 2), x % 8));
    }

    uint32_t sprite(int32_t index, int32_t x, int32_t y) const {
        const uint8_t* entry = oam + index * 4;
        int32_t height = (lcdc & 0x04) ? 16 : 8;
        // The strip has the same height in both sprite sizes, so with 8x8 sprites the rows below
        // the eighth are expected to be empty.
        if (y >= height) return 0;
        int32_t line = (entry[3] & 0x40) ? height - 1 - y : y;
        int32_t column = (entry[3] & 0x20) ? 7 - x : x;
        uint8_t tile = height == 16 ? (uint8_t)(entry[2] & 0xFE) : entry[2];
        int32_t colour = colourAt(videoRAM, (uint16_t)(0x8000 + tile * 16 + line * 2), column);
        // Transparency is decided by the colour before the palette is applied; a palette may map
        // another colour to shade 0 and that pixel is still drawn.
        if (colour == 0) return 0;
        return withPalette((entry[3] & 0x10) ? obp1 : obp0, colour);
    }
};

}  // namespace

// The window's pictures are checked against a second decoder that shares no drawing code with
// them. A test changes video memory or a register, runs a frame so that the window redraws, and
// then calls expectPicturesMatch, or uses hover for the tooltips.
class VideoMemoryWindowTest : public VideoSceneTest {
protected:
    void SetUp() override {
        VideoSceneTest::SetUp();
        openWindow("Video Memory", ImVec2(60, 20), ImVec2(720, 760));
    }

    Decode decode() {
        return Decode{mmu()->lcd.videoRAM, mmu()->lcd.oam, peekByte(0xFF40, mmu()), peekByte(0xFF47, mmu()),
                      peekByte(0xFF48, mmu()), peekByte(0xFF49, mmu())};
    }

    // Every pixel of the four pictures; the first difference of each is reported.
    void expectPicturesMatch(const char* step, uint8_t sheetPalette = 0xE4) {
        SCOPED_TRACE(step);
        const VideoMemoryViews* video = &views()->video;
        // Made anew for each comparison, so it holds the registers as they are now.
        Decode expected = decode();
        int64_t differing = 0;
        for (int32_t y = 0; y < TileSheetHeight; y++) {
            for (int32_t x = 0; x < TileSheetWidth; x++) {
                uint32_t want = expected.sheet(x, y, sheetPalette), got = video->sheetPixels[y * TileSheetWidth + x];
                if (want != got && differing++ == 0) ADD_FAILURE() << "sheet " << x << "," << y;
            }
        }
        for (int32_t map = 0; map < 2; map++) {
            for (int32_t y = 0; y < MapPictureSize; y++) {
                for (int32_t x = 0; x < MapPictureSize; x++) {
                    uint32_t want = expected.map(map, x, y), got = video->mapPixels[map][y * MapPictureSize + x];
                    if (want != got && differing++ == 0) ADD_FAILURE() << "map " << map << " " << x << "," << y;
                }
            }
        }
        for (int32_t sprite = 0; sprite < OamEntries; sprite++) {
            for (int32_t y = 0; y < SpriteStripHeight; y++) {
                for (int32_t x = 0; x < 8; x++) {
                    uint32_t want = expected.sprite(sprite, x, y);
                    // The sprites stand side by side, eight pixels each: pixel (3, 5) of sprite 5
                    // is column 43 of row 5 in the strip.
                    uint32_t got = video->spritePixels[y * SpriteStripWidth + sprite * 8 + x];
                    if (want != got && differing++ == 0) ADD_FAILURE() << "sprite " << sprite << " " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }

    // Moves the mouse over the picture's pixel (x, y) and lets the tooltip show.
    void hover(const char* picture, int32_t x, int32_t y) {
        const RegisteredWidget* widget = findWidget("Video Memory", picture);
        ASSERT_NE(widget, nullptr) << picture << "\n" << registryDump();
        ASSERT_TRUE(widget->visible) << picture;
        float zoom = (float)views()->video.zoom;
        // The added half aims at the middle of the zoomed pixel, away from its edges: at zoom 2,
        // pixel 3 is hovered 7 screen pixels from the picture's left.
        moveMouse(ImVec2(widget->min.x + ((float)x + 0.5f) * zoom, widget->min.y + ((float)y + 0.5f) * zoom));
        frames(2);
    }

    void write(uint16_t address, uint8_t value) { writeByte(value, address, mmu(), debug()); }
};

TEST_F(VideoMemoryWindowTest, PicturesFollowLcdcPalettesAndTheTileColourChoice) {
    ASSERT_EQ(peekByte(0xFF40, mmu()), 0xE7) << "the scene is not set up";
    expectPicturesMatch("the scene: window on, 8x16 flipped sprites, signed tile addressing");
    struct Step {
        const char* name;
        uint16_t address;
        uint8_t value;
    };
    // The steps add up, since no register is put back. From 0xE7, 0xF7 sets bit 4, 0xF3 clears bit
    // 2 for 8x8 sprites, and 0xBB clears bit 6 and sets bit 3, which swaps the two maps.
    const Step steps[] = {
        {"unsigned tile addressing", 0xFF40, 0xF7}, {"another background palette", 0xFF47, 0x1B},
        {"8x8 sprites", 0xFF40, 0xF3},              {"other sprite palettes", 0xFF48, 0x6C},
        {"maps swapped between the layers", 0xFF40, 0xBB}, {"OBP1", 0xFF49, 0x93},
    };
    for (const Step& step : steps) {
        write(step.address, step.value);
        frame();
        expectPicturesMatch(step.name);
    }
    choose("Video Memory", "Tile colours", "OBP1");
    expectPicturesMatch("the sheet in OBP1", 0x93);
    // The choice in the window is not touched again, so the sheet must read the register anew
    // rather than keep the palette it had when chosen.
    write(0xFF49, 0x1E);
    frame();
    expectPicturesMatch("the sheet follows OBP1", 0x1E);
}

TEST_F(VideoMemoryWindowTest, AFrameRedrawsOnlyWhatChangedAndEveryRestoreIsFollowed) {
    frame();
    int64_t before = views()->video.blocksDrawn;
    frames(3);
    EXPECT_EQ(views()->video.blocksDrawn, before) << "nothing changed, nothing is drawn";

    pushSnapshot(cpu(), mmu(), debug());
    // A row of tile 143 (eight map entries name it) and a map byte.
    mmu()->lcd.videoRAM[0x08F0] = 0x5A;
    // Offset 0x1805 is address 0x9805, column 5 of the first row. Both bytes go straight into the
    // array, so the window has to notice the change without a bus write.
    mmu()->lcd.videoRAM[0x1805] = 0x81;
    frame();
    int64_t redrawn = views()->video.blocksDrawn - before;
    EXPECT_GT(redrawn, 0);
    EXPECT_LT(redrawn, 64) << "a tile and a map byte redraw their own blocks only";
    expectPicturesMatch("a tile row and a map byte written");

    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));
    frame();
    expectPicturesMatch("rewound");

    runFrames(1);
    // Byte 3 of sprite 7's entry holds its flags, and 0x60 toggles both flips.
    mmu()->lcd.oam[4 * 7 + 3] ^= 0x60;  // as a state load would: no bus write
    frame();
    expectPicturesMatch("OAM replaced");

    resetMachine(cpu(), mmu(), debug());
    frame();
    expectPicturesMatch("reset");
}

TEST_F(VideoMemoryWindowTest, HoveringTellsTheTileMapEntryAndSprite) {
    struct Case {
        const char* picture;
        // Pixels of the unzoomed picture, written as eight times the tile plus an offset. 8 * 3
        // and 8 * 20 point at tile 20 * 16 + 3 = 323, whose one-byte number is 323 - 256 = 67, or
        // $43.
        int32_t x, y;
        std::vector<std::string> texts;
    };
    // Map 0x9800 column 3 row 2 holds 0x43 + 0x98 = 0xDB: signed, tile 256 - 37 = 219 at 0x8DB0.
    // Sprite 5: Y 23, X 24, tile 15 (0x0E in 8x16), flags 0x50.
    const Case cases[] = {
        {"#tiles", 8 * 1 + 2, 8 * 1 + 3, {"Tile 017 at $8110", "Number $11 with 8000 addressing", "Sheet column 1 row 1"}},
        {"#tiles", 8 * 3, 8 * 20, {"Tile 323 at $9430", "Number $43 with 8800 addressing"}},
        {"#map9800", 8 * 3 + 1, 8 * 2 + 1,
         {"Map 9800 column 3 row 2 at $9843", "Tile number $DB: tile 219 at $8DB0"}},
        {"#map9C00", 8 * 31 + 7, 8 * 31 + 7, {"Map 9C00 column 31 row 31 at $9FFF", "Tile number $9E: tile 158 at $89E0"}},
        {"#sprite05", 3, 5,
         {"Sprite 05 at $FE14", "X 24 Y 23: screen X 16 Y 7", "Tile $0E at $80E0, 8x16", "Flags $50: OBP1 Y-flip above BG"}},
    };
    for (const Case& c : cases) {
        hover(c.picture, c.x, c.y);
        for (const std::string& text : c.texts) {
            EXPECT_TRUE(shows("Video Memory", text)) << c.picture << ": " << text << "\n" << registryDump();
        }
    }
}

TEST_F(VideoMemoryWindowTest, MapsAreLabelledWithTheirLayersAndZoomScalesThePictures) {
    // Screen positions take off the hardware's offsets: WX $57 is 87 - 7 = 80, and sprite 05 with
    // X 24 and Y 23 is at 24 - 8 = 16 and 23 - 16 = 7. The sprite list gives the stored tile
    // number, $0F, without clearing bit 0.
    for (const char* text : {"9800: background", "9C00: window", "LCDC $E7: tiles 8800 (signed), sprites 8x16 on",
                             "Screen (red) at SCX $C8 SCY $96", "Window (blue) at WX $57 WY $48: screen X 80 Y 72",
                             "BGP $E4 OBP0 $D2 OBP1 $27", "05 $FE14 X 24 Y 23 (16,7)", "Tile $0F OBP1 Y-flip above BG",
                             "39 $FE9C X 160 Y 125 (152,109)", "Tile $75 OBP1 X-flip Y-flip above BG",
                             "15 $FE3C X 64 Y 53 (56,37)", "Tile $2D OBP1 X-flip Y-flip behind BG"}) {
        EXPECT_TRUE(shows("Video Memory", text)) << text << "\n" << registryDump();
    }
    write(0xFF40, 0xCE);  // both layers on map 0x9C00, both off
    frame(0);
    EXPECT_TRUE(shows("Video Memory", "9800: not used"));
    EXPECT_TRUE(shows("Video Memory", "9C00: background (off) and window (off)")) << registryDump();

    const RegisteredWidget* map = findWidget("Video Memory", "#map9800");
    ASSERT_NE(map, nullptr);
    // A map is 32 tiles of 8 pixels, so 256 at zoom 1 and 512 at zoom 2.
    EXPECT_FLOAT_EQ(map->max.x - map->min.x, 256);
    views()->video.zoom = 2;
    frames(2);
    // Looked up again, because the earlier result describes the picture as drawn before the zoom
    // changed.
    map = findWidget("Video Memory", "#map9800");
    ASSERT_NE(map, nullptr);
    EXPECT_FLOAT_EQ(map->max.y - map->min.y, 512);
}
