// The "OAM Debug" window: the sprites of OAM that can show on screen, each
// with its tile's picture.
#include <imgui.h>

#include <cstdint>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"

namespace {

constexpr uint16_t OamStart = 0xFE00;
constexpr int SpriteCount = 40;
constexpr float TilePictureSize = 32;

// Y = 0 or >= 160 and X = 0 or >= 168 place a sprite wholly off screen.
bool isOnScreen(uint8_t y, uint8_t x) { return y != 0 && y < 160 && x != 0 && x < 168; }

}  // namespace

void buildOamDebugWindow(DebugState* debug, CPU*, MMU* mmu, ProgramState*) {
    placeNewWindow("OAM Debug");
    if (!beginDebugWindow("OAM Debug", &debug->showOamDebug, ImGuiWindowFlags_AlwaysAutoResize)) {
        endDebugWindow();
        return;
    }
    bool anyListed = false;
    for (int sprite = 0; sprite < SpriteCount; sprite++) {
        uint16_t address = (uint16_t)(OamStart + sprite * 4);
        uint8_t y = peekByte(address, mmu);
        uint8_t x = peekByte((uint16_t)(address + 1), mmu);
        uint8_t tile = peekByte((uint16_t)(address + 2), mmu);
        uint8_t flags = peekByte((uint16_t)(address + 3), mmu);
        if (!isOnScreen(y, x)) continue;
        anyListed = true;
        debugText("OAM Addr: %zX, X: %u, Y: %u, Tile Ref: %d, Flags: %X", (size_t)address, x, y, tile, flags);
        ImGui::SameLine();
        ImTextureID picture = (ImTextureID)(intptr_t)debug->tileTextures[tile].tileTexture;
        ImGui::Image(picture, ImVec2(TilePictureSize, TilePictureSize));
    }
    if (!anyListed) debugText("No sprites to display");
    endDebugWindow();
}
