// The "Video Memory" window: the tile sheet of 0x8000-0x97FF, both tile maps
// as the layers that use them draw them, and the 40 OAM entries as pictures.
// The pictures are drawn here on the main thread, only where video memory,
// OAM or a register they depend on changed; the render thread uploads them.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "core/tile_row.h"
#include "debugger/inspection_views.h"
#include "debugger/widgets.h"

namespace {

// Also the window name under which the pictures are registered as inspection items, so both uses
// must stay the same string.
const char* const WindowName = "Video Memory";
// The four shades as RGBA bytes, the same greys as the tile pictures elsewhere.
const uint32_t Shades[4] = {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u};
// Alpha is 0 here, while the four shades are opaque, so a transparent pixel cannot be mistaken for
// white.
constexpr uint32_t Transparent = 0;
constexpr uint16_t MapOffset = 0x1800;  // 0x9800 in video memory
// Tiles per side of a map. At one byte each a map takes 32 * 32 = 0x400 bytes, the step between
// the two maps.
constexpr int MapSide = 32;
// In binary 11 10 01 00, so colour n gets shade n and the sheet shows the raw colour numbers.
constexpr uint8_t IdentityPalette = 0xE4;

// describeScroll calls these outlines "red" and "blue" in its text, so a change of colour needs a
// change there.
const ImU32 ScreenColour = IM_COL32(255, 40, 40, 255);
const ImU32 WindowColour = IM_COL32(40, 160, 255, 255);
const ImU32 SpriteBackdrop = IM_COL32(64, 112, 112, 255);

// A palette packs four 2-bit shades, with colour 0 in the lowest bits. Palette 0x1B, colour 0:
// 0x1B & 3 = 3, black. Colour 2: (0x1B >> 4) & 3 = 1, light grey.
uint32_t shade(uint8_t palette, int32_t colour) { return Shades[(palette >> (2 * colour)) & 3]; }

// Which of the 384 tiles a map byte names under the addressing LCDC bit 4 selects.
int32_t mapTileSlot(uint8_t lcdc, uint8_t number) { return (lcdc & 0x10) ? number : 256 + (int8_t)number; }

// Draws one 8 x 8 tile with its top-left corner at (x, y). Both coordinates and stride count
// pixels, not bytes. Nothing is clipped, so the caller must pass a position where the whole block
// fits in the picture.
void drawBlock(const uint8_t* videoRAM, int32_t tile, uint8_t palette, uint32_t* pixels, int32_t stride,
               int32_t x, int32_t y) {
    for (int32_t row = 0; row < 8; row++) {
        // A tile is 16 bytes, two per row, each holding one bit of every pixel's colour. Row 3 of
        // tile 1 is bytes 22 and 23.
        uint8_t low = videoRAM[16 * tile + 2 * row], high = videoRAM[16 * tile + 2 * row + 1];
        uint32_t* out = pixels + (y + row) * stride + x;
        for (int32_t column = 0; column < 8; column++) out[column] = shade(palette, tilePixel(low, high, column));
    }
}

// Sprite s in its 8 x 16 cell of the strip: flips over its whole height, colour 0 transparent.
void drawSprite(const uint8_t* videoRAM, const uint8_t* entry, int32_t height, uint8_t obp0, uint8_t obp1,
                uint32_t* pixels, int32_t s) {
    uint8_t flags = entry[3];
    uint8_t palette = (flags & 0x10) ? obp1 : obp0;
    // In 8 x 16 mode bit 0 of the tile number is ignored: both 0x14 and 0x15 show tile 0x14 above
    // tile 0x15.
    int32_t firstTile = height == 16 ? (entry[2] & 0xFE) : entry[2];
    for (int32_t row = 0; row < SpriteStripHeight; row++) {
        uint32_t* out = pixels + row * SpriteStripWidth + 8 * s;
        // Clears the lower half of the cell for 8 x 8 sprites. Otherwise the second tile of an
        // earlier 8 x 16 drawing would stay in the strip.
        if (row >= height) {
            for (int32_t column = 0; column < 8; column++) out[column] = Transparent;
            continue;
        }
        // Mirroring over the full height also swaps the two tiles of a tall sprite: row 0 of 16
        // reads source row 15, the last row of the second tile.
        int32_t sourceRow = (flags & 0x40) ? height - 1 - row : row;
        // First tile 0x14 and source row 15 give 16 * 0x15 + 2 * 7 = 350.
        int32_t address = 16 * (firstTile + sourceRow / 8) + 2 * (sourceRow % 8);
        uint8_t low = videoRAM[address], high = videoRAM[address + 1];
        for (int32_t column = 0; column < 8; column++) {
            int32_t colour = tilePixel(low, high, (flags & 0x20) ? 7 - column : column);
            // Transparency depends on the colour number before the palette is applied, so colours
            // 1 to 3 are opaque even where the palette makes them white.
            out[column] = colour == 0 ? Transparent : shade(palette, colour);
        }
    }
}

// A choice that names no register falls to the identity palette, which is how the "Colour numbers"
// entry works.
uint8_t sheetPaletteValue(int32_t choice, uint8_t bgp, uint8_t obp0, uint8_t obp1) {
    switch (choice) {
    case SheetBGP: return bgp;
    case SheetOBP0: return obp0;
    case SheetOBP1: return obp1;
    default: return IdentityPalette;
    }
}

uint16_t mapAddress(int32_t map) { return (uint16_t)(0x9800 + 0x400 * map); }

// "9800: background", "9C00: window (off)", "9800: background and window", "9C00: not used".
void mapLabel(int32_t map, uint8_t lcdc, char* text, size_t size) {
    // LCDC bit 3 selects the map of the background and bit 6 that of the window. Both can select
    // the same map, which leaves the other one unused.
    bool background = ((lcdc >> 3) & 1) == map;
    bool window = ((lcdc >> 6) & 1) == map;
    const char* backgroundState = (lcdc & 0x01) ? "" : " (off)";
    // The window needs its own bit 5 and also bit 0, which on the original Game Boy turns off both
    // layers. LCDC 0x91 has bit 0 but not bit 5, so map 0 reads "9800: background and window
    // (off)".
    const char* windowState = (lcdc & 0x21) == 0x21 ? "" : " (off)";
    if (background && window) {
        snprintf(text, size, "%04X: background%s and window%s", mapAddress(map), backgroundState, windowState);
    } else if (background) {
        snprintf(text, size, "%04X: background%s", mapAddress(map), backgroundState);
    } else if (window) {
        snprintf(text, size, "%04X: window%s", mapAddress(map), windowState);
    } else {
        snprintf(text, size, "%04X: not used", mapAddress(map));
    }
}

// A rectangle of the 256 x 256 map that wraps at its edges, in picture pixels.
void drawWrappedRectangle(ImDrawList* drawList, ImVec2 origin, float zoom, int32_t x, int32_t y, int32_t width,
                          int32_t height, ImU32 colour) {
    ImVec2 end(origin.x + MapPictureSize * zoom, origin.y + MapPictureSize * zoom);
    // The clip trims the copies to the map picture. Passing true also intersects with the current
    // clip, so outlines stay inside the window when it is scrolled.
    drawList->PushClipRect(origin, end, true);
    // Draws four copies, shifted by 0 or 256 pixels left and up, and lets the clip keep the
    // visible parts. With x 200 and width 160, the first copy covers 200 to 255 and the shifted
    // one, starting at -56, covers 0 to 103.
    for (int32_t dy = 0; dy <= MapPictureSize; dy += MapPictureSize) {
        for (int32_t dx = 0; dx <= MapPictureSize; dx += MapPictureSize) {
            ImVec2 min(origin.x + (float)(x - dx) * zoom, origin.y + (float)(y - dy) * zoom);
            ImVec2 max(min.x + (float)width * zoom, min.y + (float)height * zoom);
            drawList->AddRect(min, max, colour, 0.0f, 0, 2.0f);
        }
    }
    drawList->PopClipRect();
}

ImTextureID textureOf(const VideoMemoryViews* video, VideoPictureName name) {
    return (ImTextureID)(intptr_t)video->pictures[name].texture;
}

// The cell of a grid of cellSize-pixel cells under the mouse over the last item, or false.
bool hoveredCell(float cellSize, int32_t columns, int32_t rows, int32_t* column, int32_t* row) {
    // Works on the last submitted item, so it must be called before another widget follows the
    // picture. On false, *column and *row are not written.
    if (!ImGui::IsItemHovered()) return false;
    ImVec2 mouse = ImGui::GetIO().MousePos;
    ImVec2 min = ImGui::GetItemRectMin();
    // With zoom 2 a cell is 16 pixels wide, so a mouse 37 pixels from the left edge is in column
    // 2.
    int32_t c = (int32_t)((mouse.x - min.x) / cellSize), r = (int32_t)((mouse.y - min.y) / cellSize);
    if (c < 0 || r < 0 || c >= columns || r >= rows) return false;
    *column = c;
    *row = r;
    return true;
}

// The inverse of mapTileSlot. Tiles 128 to 255 can be reached in both modes under the same number.
// Tile 300 is reachable only with signed addressing, as 300 - 256 = $2C.
void showTileNumbers(int32_t tile) {
    if (tile < 128) {
        debugText("Number $%02X with 8000 addressing", tile);
    } else if (tile < 256) {
        debugText("Number $%02X with either addressing", tile);
    } else {
        debugText("Number $%02X with 8800 addressing", tile - 256);
    }
}

void showSheet(VideoMemoryViews* video, float zoom) {
    // The group makes caption and picture one item, so that the caller's SameLine puts the maps
    // beside the whole of it.
    ImGui::BeginGroup();
    debugText("Tiles 8000-97FF");
    ImGui::Image(textureOf(video, PictureTileSheet), ImVec2(TileSheetWidth * zoom, TileSheetHeight * zoom));
    registerInspectionItem(WindowName, "#tiles");
    int32_t column = 0, row = 0;
    if (hoveredCell(8 * zoom, TileSheetColumns, TileSheetTiles / TileSheetColumns, &column, &row)) {
        // Must follow the row-by-row layout in which refreshVideoPictures places the tiles, or the
        // tooltip would describe another tile.
        int32_t tile = row * TileSheetColumns + column;
        ImGui::BeginTooltip();
        debugText("Tile %03d at $%04X", tile, 0x8000 + 16 * tile);
        showTileNumbers(tile);
        debugText("Sheet column %d row %d", column, row);
        ImGui::EndTooltip();
    }
    ImGui::EndGroup();
}

void showMap(VideoMemoryViews* video, const MMU* mmu, int32_t map, uint8_t lcdc, float zoom) {
    const LCD* lcd = &mmu->lcd;
    ImGui::BeginGroup();
    char label[64];
    mapLabel(map, lcdc, label, sizeof label);
    debugText("%s", label);
    // Taken before the picture is submitted, because that moves the cursor. The outlines are
    // placed relative to this corner.
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Image(textureOf(video, map == 0 ? PictureMap9800 : PictureMap9C00),
                 ImVec2(MapPictureSize * zoom, MapPictureSize * zoom));
    registerInspectionItem(WindowName, map == 0 ? "#map9800" : "#map9C00");
    int32_t column = 0, row = 0;
    bool overCell = hoveredCell(8 * zoom, MapSide, MapSide, &column, &row);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    // WX holds the screen position plus 7, so windowX runs from -7 and WX 7 is the left screen
    // edge.
    int32_t windowX = lcd->wx - 7, windowY = lcd->wy;
    bool windowOnScreen = windowX < ScreenWidth && windowY < ScreenHeight;
    if (((lcdc >> 3) & 1) == map) {
        drawWrappedRectangle(drawList, origin, zoom, lcd->scx, lcd->scy, ScreenWidth, ScreenHeight, ScreenColour);
    }
    if (((lcdc >> 6) & 1) == map && windowOnScreen) {
        // The part of the window map the screen shows, from its top-left corner.
        int32_t left = windowX < 0 ? -windowX : 0;
        drawWrappedRectangle(drawList, origin, zoom, left, 0, ScreenWidth - windowX - left, ScreenHeight - windowY,
                             WindowColour);
    }
    if (overCell) {
        // Map 1, row 2, column 5 gives 0x9C00 + 64 + 5 = 0x9C45.
        uint16_t address = (uint16_t)(mapAddress(map) + row * MapSide + column);
        uint8_t number = mmu->lcd.videoRAM[address - 0x8000];
        // Uses the same rule as the drawing, so the tooltip names the tile in the picture. With
        // bit 4 of LCDC clear, number $05 is slot 261 at $9050.
        int32_t slot = mapTileSlot(lcdc, number);
        ImGui::BeginTooltip();
        debugText("Map %04X column %d row %d at $%04X", mapAddress(map), column, row, address);
        debugText("Tile number $%02X: tile %03d at $%04X", number, slot, 0x8000 + 16 * slot);
        debugText("Attributes: none on the original Game Boy");
        ImGui::EndTooltip();
    }
    ImGui::EndGroup();
}

void describeScroll(const MMU* mmu, uint8_t lcdc, uint8_t bgp, uint8_t obp0, uint8_t obp1) {
    const LCD* lcd = &mmu->lcd;
    debugText("LCDC $%02X: tiles %s, sprites %s %s", lcdc, (lcdc & 0x10) ? "8000 (unsigned)" : "8800 (signed)",
              (lcdc & 0x04) ? "8x16" : "8x8", (lcdc & 0x02) ? "on" : "off");
    debugText("Screen (red) at SCX $%02X SCY $%02X", lcd->scx, lcd->scy);
    // The test showMap makes, written for the raw registers: 167 is the screen width of 160 plus
    // the offset of 7 in WX.
    bool windowOnScreen = lcd->wx < 167 && lcd->wy < 144;
    if ((lcdc & 0x21) == 0x21 && windowOnScreen) {
        debugText("Window (blue) at WX $%02X WY $%02X: screen X %d Y %d", lcd->wx, lcd->wy, lcd->wx - 7, lcd->wy);
    } else {
        // Adds ", off" when LCDC disables the window. Without it, the position alone keeps the
        // window off the screen.
        debugText("Window not shown: WX $%02X WY $%02X%s", lcd->wx, lcd->wy, (lcdc & 0x21) == 0x21 ? "" : ", off");
    }
    debugText("BGP $%02X OBP0 $%02X OBP1 $%02X", bgp, obp0, obp1);
}

void spriteFlagWords(uint8_t flags, char* text, size_t size) {
    // The longest result, "OBP0 X-flip Y-flip behind BG", is 28 characters and fits the 48-byte
    // buffer showSprites passes.
    snprintf(text, size, "%s%s%s%s", (flags & 0x10) ? "OBP1" : "OBP0", (flags & 0x20) ? " X-flip" : "",
             (flags & 0x40) ? " Y-flip" : "", (flags & 0x80) ? " behind BG" : " above BG");
}

void showSprites(VideoMemoryViews* video, const MMU* mmu, uint8_t lcdc, float zoom) {
    int32_t height = (lcdc & 0x04) ? 16 : 8;
    float scale = 2 * zoom;
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    ImTextureID texture = textureOf(video, PictureSprites);
    // Room for the longest lines beside the picture.
    float cellWidth = ImGui::CalcTextSize("Tile $00 OBP1 X-flip Y-flip behind BG").x + 8 * scale + 24;
    for (int32_t s = 0; s < OamEntries; s++) {
        const uint8_t* entry = mmu->lcd.oam + 4 * s;
        // Odd entries go beside the even one before them, which makes two columns.
        if (s % 2 == 1) ImGui::SameLine(cellWidth + ImGui::GetStyle().WindowPadding.x);
        ImGui::BeginGroup();
        ImVec2 origin = ImGui::GetCursorScreenPos();
        // Painted before the picture, so the backdrop shows through the sprite's transparent
        // pixels and white pixels can be told from them.
        drawList->AddRectFilled(origin, ImVec2(origin.x + 8 * scale, origin.y + height * scale), SpriteBackdrop);
        // Picks cell s out of the shared strip texture. For 8 x 8 sprites the lower edge is set at
        // height / SpriteStripHeight, which leaves out the cleared rows.
        ImVec2 uvMin((float)s / OamEntries, 0.0f);
        ImVec2 uvMax((float)(s + 1) / OamEntries, (float)height / SpriteStripHeight);
        ImGui::Image(texture, ImVec2(8 * scale, height * scale), uvMin, uvMax);
        char label[16];
        snprintf(label, sizeof label, "#sprite%02d", s);
        registerInspectionItem(WindowName, label);
        // Stored now because the text and groups that follow replace the last item. The tooltip is
        // built after both groups are closed.
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::BeginGroup();
        uint16_t address = (uint16_t)(0xFE00 + 4 * s);
        // OAM keeps Y in byte 0 and X in byte 1, offset by 16 and 8 so that sprites can slide in
        // from the top and left. X 8, Y 16 is the top-left screen corner.
        debugText("%02d $%04X X %d Y %d (%d,%d)", s, address, entry[1], entry[0], entry[1] - 8, entry[0] - 16);
        char flags[48];
        spriteFlagWords(entry[3], flags, sizeof flags);
        debugText("Tile $%02X %s", entry[2], flags);
        ImGui::EndGroup();
        ImGui::EndGroup();
        if (hovered) {
            int32_t tile = height == 16 ? (entry[2] & 0xFE) : entry[2];
            ImGui::BeginTooltip();
            debugText("Sprite %02d at $%04X", s, address);
            debugText("X %d Y %d: screen X %d Y %d", entry[1], entry[0], entry[1] - 8, entry[0] - 16);
            debugText("Tile $%02X at $%04X, 8x%d", tile, 0x8000 + 16 * tile, height);
            debugText("Flags $%02X: %s", entry[3], flags);
            ImGui::EndTooltip();
        }
    }
}

}  // namespace

// Compares video memory, OAM and the registers with the copies kept from the last drawing and
// redraws only the blocks that differ. A picture is marked dirty when a block in it was drawn. The
// copies may be updated only after all three pictures are done, as the comparisons read them
// throughout.
void refreshVideoPictures(VideoMemoryViews* video, const MMU* mmu) {
    const uint8_t* videoRAM = mmu->lcd.videoRAM;
    const uint8_t* oam = mmu->lcd.oam;
    uint8_t lcdc = peekByte(0xFF40, mmu), bgp = peekByte(0xFF47, mmu);
    uint8_t obp0 = peekByte(0xFF48, mmu), obp1 = peekByte(0xFF49, mmu);
    // Before the first drawing the kept copies describe no picture, so comparing with them could
    // wrongly skip blocks.
    bool everything = !video->isDrawn;

    // Worked out once up front, since the sheet, the maps and the sprites all need to know which
    // tiles changed.
    bool tileChanged[TileSheetTiles];
    for (int32_t tile = 0; tile < TileSheetTiles; tile++) {
        tileChanged[tile] = everything || memcmp(videoRAM + 16 * tile, video->drawnVideoRAM + 16 * tile, 16) != 0;
    }

    // Joins the choice and its palette value, such as 2 and 0xE4 into 0x2E4. The sheet is redrawn
    // when either changes, but not when a register that is not selected does.
    int32_t sheetChoice = video->sheetPalette << 8 | sheetPaletteValue(video->sheetPalette, bgp, obp0, obp1);
    bool wholeSheet = everything || sheetChoice != video->drawnSheetPalette;
    uint8_t sheetPalette = (uint8_t)sheetChoice;
    for (int32_t tile = 0; tile < TileSheetTiles; tile++) {
        if (!wholeSheet && !tileChanged[tile]) continue;
        drawBlock(videoRAM, tile, sheetPalette, video->sheetPixels, TileSheetWidth, 8 * (tile % TileSheetColumns),
                  8 * (tile / TileSheetColumns));
        video->pictures[PictureTileSheet].dirty = true;
        video->blocksDrawn++;
    }

    // A change of LCDC bit 4 can make the same map bytes name other tiles, so comparing the bytes
    // is not enough.
    bool wholeMaps = everything || bgp != video->drawnBgp || ((lcdc ^ video->drawnLcdc) & 0x10);
    for (int32_t map = 0; map < 2; map++) {
        for (int32_t entry = 0; entry < MapSide * MapSide; entry++) {
            int32_t offset = MapOffset + 0x400 * map + entry;
            int32_t slot = mapTileSlot(lcdc, videoRAM[offset]);
            // An entry is skipped only if its number is unchanged and the tile it names is too.
            // Editing one tile therefore redraws every place in the maps that shows it.
            if (!wholeMaps && videoRAM[offset] == video->drawnVideoRAM[offset] && !tileChanged[slot]) continue;
            drawBlock(videoRAM, slot, bgp, video->mapPixels[map], MapPictureSize, 8 * (entry % MapSide),
                      8 * (entry / MapSide));
            // Relies on the picture of map 9C00 coming right after that of 9800 in
            // VideoPictureName.
            video->pictures[PictureMap9800 + map].dirty = true;
            video->blocksDrawn++;
        }
    }

    int32_t height = (lcdc & 0x04) ? 16 : 8;
    // Sprite size is LCDC bit 2. A change affects all cells, including the lower halves that
    // drawSprite has to clear.
    bool wholeStrip = everything || obp0 != video->drawnObp0 || obp1 != video->drawnObp1 ||
                      ((lcdc ^ video->drawnLcdc) & 0x04);
    for (int32_t s = 0; s < OamEntries; s++) {
        const uint8_t* entry = oam + 4 * s;
        int32_t firstTile = height == 16 ? (entry[2] & 0xFE) : entry[2];
        // A tall sprite depends on two tiles, so a change in either counts. The first number is
        // even there and at most 254, which keeps firstTile + 1 within the tiles.
        bool changed = wholeStrip || memcmp(entry, video->drawnOam + 4 * s, 4) != 0 || tileChanged[firstTile] ||
                       (height == 16 && tileChanged[firstTile + 1]);
        if (!changed) continue;
        drawSprite(videoRAM, entry, height, obp0, obp1, video->spritePixels, s);
        video->pictures[PictureSprites].dirty = true;
        video->blocksDrawn++;
    }

    // From here on the copies match what the pictures show, which the next refresh builds on.
    memcpy(video->drawnVideoRAM, videoRAM, sizeof video->drawnVideoRAM);
    memcpy(video->drawnOam, oam, sizeof video->drawnOam);
    video->drawnLcdc = lcdc;
    video->drawnBgp = bgp;
    video->drawnObp0 = obp0;
    video->drawnObp1 = obp1;
    video->drawnSheetPalette = sheetChoice;
    video->isDrawn = true;
}

void buildVideoMemoryWindow(DebugState* debug, CPU*, MMU* mmu, ProgramState* program) {
    VideoMemoryViews* video = &takeInspectionViews(program)->video;
    ImGui::SetNextWindowPos(ImVec2(60, 60), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(700, 720), ImGuiCond_FirstUseEver);
    if (!beginDebugWindow(WindowName, &debug->showVideoMemory, ImGuiWindowFlags_HorizontalScrollbar)) {
        endDebugWindow();
        return;
    }
    // Runs only when the window has contents to show. Changes made while it was closed are picked
    // up later, because the comparison is with the last drawing and not with the last frame.
    refreshVideoPictures(video, mmu);
    uint8_t lcdc = peekByte(0xFF40, mmu), bgp = peekByte(0xFF47, mmu);
    uint8_t obp0 = peekByte(0xFF48, mmu), obp1 = peekByte(0xFF49, mmu);

    ImGui::SetNextItemWidth(120);
    int zoom = video->zoom;
    // The value is clamped again because a Dear ImGui slider also accepts typed numbers, which can
    // lie outside its range.
    if (debugSliderInt("Zoom", &zoom, 1, 4, "%dx")) video->zoom = zoom < 1 ? 1 : zoom > 4 ? 4 : zoom;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    static const char* const sheetPalettes[] = {"Colour numbers", "BGP", "OBP0", "OBP1"};
    // The order of the names must match the choices sheetPaletteValue switches on. The pictures
    // are already refreshed at this point, so a new choice shows from the next refresh.
    debugCombo("Tile colours", &video->sheetPalette, sheetPalettes, 4);
    // Read after the slider, so a new zoom applies to the pictures in the same frame.
    float scale = (float)video->zoom;

    if (debugCollapsingHeader("Tiles and maps", ImGuiTreeNodeFlags_DefaultOpen)) {
        showSheet(video, scale);
        ImGui::SameLine();
        showMap(video, mmu, 0, lcdc, scale);
        ImGui::SameLine();
        showMap(video, mmu, 1, lcdc, scale);
        describeScroll(mmu, lcdc, bgp, obp0, obp1);
    }
    if (debugCollapsingHeader("Sprites", ImGuiTreeNodeFlags_DefaultOpen)) showSprites(video, mmu, lcdc, scale);
    endDebugWindow();
}
