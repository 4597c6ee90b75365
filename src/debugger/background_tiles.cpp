// The "Background Tiles" window: the background map entries that cover the
// screen, each with its tile's picture.
#include <imgui.h>

#include <cstdint>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"
#include "foundation/report.h"

namespace {

constexpr int MapSize = 32;  // tiles a side; the screen wraps around the map
constexpr int VisibleRows = 18;
constexpr int VisibleColumns = 20;
constexpr float TilePictureSize = 32;

struct MapEntry {
    uint16_t address;
    uint8_t tileNumber;
    int32_t column, row;
    int32_t slot;  // index into tileTextures
};

uint16_t backgroundMapStart(const LCD* lcd) {
    switch (lcd->backgroundTileMap) {
    case 0: return 0x9800;
    case 1: return 0x9C00;
    default: logError("ERROR: Wrong tile map\n"); return 0x9800;
    }
}

// Tile data addressed as the LCD does: unsigned from 0x8000 or signed from 0x9000.
int32_t tileSlot(const LCD* lcd, uint8_t tileNumber) {
    switch (lcd->backgroundTileSet) {
    case 1: return tileNumber;
    case 0: return 256 + (int8_t)tileNumber;
    default: logError("ERROR: Wrong tile set\n"); return 0;
    }
}

// Entry i of the 18 x 20 on screen, in row order.
MapEntry visibleEntry(const MMU* mmu, uint16_t mapStart, int index) {
    const LCD* lcd = &mmu->lcd;
    MapEntry entry;
    entry.row = (lcd->scy / 8 + index / VisibleColumns) % MapSize;
    entry.column = (lcd->scx / 8 + index % VisibleColumns) % MapSize;
    entry.address = (uint16_t)(mapStart + entry.row * MapSize + entry.column);
    entry.tileNumber = peekByte(entry.address, mmu);
    entry.slot = tileSlot(lcd, entry.tileNumber);
    return entry;
}

}  // namespace

void buildBackgroundTilesWindow(DebugState* debug, CPU*, MMU* mmu, ProgramState*) {
    placeNewWindow("Background Tiles");
    if (!beginDebugWindow("Background Tiles", &debug->showBackgroundTiles, ImGuiWindowFlags_AlwaysAutoResize)) {
        endDebugWindow();
        return;
    }
    uint16_t mapStart = backgroundMapStart(&mmu->lcd);
    ImGuiListClipper clipper;
    clipper.Begin(VisibleRows * VisibleColumns);
    while (clipper.Step()) {
        for (int index = clipper.DisplayStart; index < clipper.DisplayEnd; index++) {
            MapEntry entry = visibleEntry(mmu, mapStart, index);
            debugText("Tile Ref addr: %X Tile: %X, X: %d, Y: %d", entry.address, entry.tileNumber, entry.column,
                      entry.row);
            ImGui::SameLine();
            ImTextureID picture = (ImTextureID)(intptr_t)debug->tileTextures[entry.slot].tileTexture;
            ImGui::Image(picture, ImVec2(TilePictureSize, TilePictureSize));
        }
    }
    clipper.End();
    endDebugWindow();
}
