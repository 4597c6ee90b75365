#include "debugger/debugger_interface.h"

#include <imgui.h>

#include <cfloat>
#include <cstring>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/mmu.h"
#include "core/tile_row.h"
#include "debugger/inspection_views.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"
#include "snapshots/frame.h"
#include "snapshots/program_state.h"

namespace {

// The video memory each tile picture was last decoded from. Restores (rewind,
// Back, Continue, state loads, reset) replace video memory without the bus, so
// a tile whose bytes changed is decoded again whatever changed them.
uint8_t decodedVideoRAM[TileCount * 16];

void refreshTilePictures(DebugState* debug, const MMU* mmu) {
    const uint8_t* videoRAM = mmu->lcd.videoRAM;
    for (int32_t tile = 0; tile < TileCount; tile++) {
        TileTexture* texture = &debug->tileTextures[tile];
        uint8_t* decoded = decodedVideoRAM + 16 * tile;
        if (!texture->tileDirty && memcmp(decoded, videoRAM + 16 * tile, 16) == 0) continue;
        decodeTile(videoRAM, tile, texture->tilePixels);
        memcpy(decoded, videoRAM + 16 * tile, 16);
        // The render thread uploads the picture and clears the flag.
        texture->tileDirty = true;
    }
}

}  // namespace

void createDebuggerInterfaceContext(ProgramState* program, const char* settingsFile) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    program->imguiContext = context;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 800);
    io.IniFilename = settingsFile;
    // SDL key codes with the scancode bit removed, as the input hand-over gives them.
    io.KeyMap[ImGuiKey_Tab] = 9;
    io.KeyMap[ImGuiKey_LeftArrow] = 80;
    io.KeyMap[ImGuiKey_RightArrow] = 79;
    io.KeyMap[ImGuiKey_UpArrow] = 82;
    io.KeyMap[ImGuiKey_DownArrow] = 81;
    io.KeyMap[ImGuiKey_PageUp] = 75;
    io.KeyMap[ImGuiKey_PageDown] = 78;
    io.KeyMap[ImGuiKey_Home] = 74;
    io.KeyMap[ImGuiKey_End] = 77;
    io.KeyMap[ImGuiKey_Delete] = 127;
    io.KeyMap[ImGuiKey_Backspace] = 8;
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeyMap[ImGuiKey_Escape] = 27;
    io.KeyMap[ImGuiKey_A] = 97;
    io.KeyMap[ImGuiKey_C] = 99;
    io.KeyMap[ImGuiKey_V] = 118;
    io.KeyMap[ImGuiKey_X] = 120;
    io.KeyMap[ImGuiKey_Y] = 121;
    io.KeyMap[ImGuiKey_Z] = 122;
    // Insert and space stay unmapped (Dear ImGui's -1).
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    resetBreakpointsWindowInputs();
}

void destroyDebuggerInterfaceContext(ProgramState* program) {
    if (!program->imguiContext) return;
    releaseInspectionViews((ImGuiContext*)program->imguiContext);
    ImGui::DestroyContext((ImGuiContext*)program->imguiContext);
    program->imguiContext = nullptr;
}

void startDebuggerInterfaceFrame(DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds) {
    ImGui::SetCurrentContext((ImGuiContext*)program->imguiContext);
    ImGuiIO& io = ImGui::GetIO();
    // Dear ImGui refuses a zero delta.
    io.DeltaTime = elapsedMicroseconds > 0 ? (float)((double)elapsedMicroseconds / 1000000.0) : 1.0f / 1000000.0f;
    if (debug->imguiKey >= 0 && debug->imguiKey < 512) io.KeysDown[debug->imguiKey] = debug->imguiKeyDown;
    io.KeyShift = debug->imguiShift;
    io.KeyCtrl = debug->imguiCtrl;
    io.KeyAlt = debug->imguiAlt;
    io.KeySuper = debug->imguiSuper;
    if (debug->imguiMouseFocus) {
        for (int button = 0; button < 3; button++) io.MouseDown[button] = debug->imguiMouseButtons[button];
        io.MouseWheel = (float)debug->imguiMouseWheel;
        io.MousePos = ImVec2((float)debug->imguiMouseX, (float)debug->imguiMouseY);
    } else {
        // The position is that of the window with the mouse: with the game window
        // focused a click there must not press the widget at the same place here.
        for (int button = 0; button < 3; button++) io.MouseDown[button] = false;
        io.MouseWheel = 0;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    debug->imguiMouseWheel = 0;
    if (debug->imguiTextInput[0] != 0) {
        io.AddInputCharactersUTF8(debug->imguiTextInput);
        debug->imguiTextInput[0] = 0;
    }
    debug->imguiTextCursor = debug->imguiTextInput;
    clearWidgetRegistry();
    ImGui::NewFrame();
}

void buildDebuggerInterface(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                            uint64_t elapsedMicroseconds) {
    if (cpu->isPaused) {
        if (!debug->wasPaused) {
            debug->wasPaused = true;
            debug->refreshDisassembly = true;
        }
    } else {
        debug->wasPaused = false;
    }
    ImGui::SetCurrentContext((ImGuiContext*)program->imguiContext);

    refreshTilePictures(debug, mmu);

    // The capture outlasts the Enter that ends a text entry until Enter is released.
    if (!(debug->debuggerCapturesKeyboard && program->input.thisFrame.enterPressed)) {
        debug->debuggerCapturesKeyboard = ImGui::GetIO().WantCaptureKeyboard;
    }

    buildDebugDataWindow(debug, mmu, cpu, program, elapsedMicroseconds);

    if (debug->showBreakpoints) {
        ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_Once);
        drawBreakpointsWindow(debug, mmu, elapsedMicroseconds);
    }
    if (debug->showBackgroundTiles) buildBackgroundTilesWindow(debug, cpu, mmu, program);
    if (debug->showOamDebug) buildOamDebugWindow(debug, cpu, mmu, program);
    if (debug->showDisassembler) buildDisassemblerWindow(debug, cpu, mmu, program);
    if (debug->showSoundDebug) {
        ImGui::SetNextWindowSize(ImVec2(300, 300), ImGuiCond_Once);
        buildSoundDebugWindow(debug, cpu, mmu, program);
    }
    if (debug->showMemoryViewer) {
        ImGui::SetNextWindowSize(ImVec2(300, 300), ImGuiCond_Once);
        buildMemoryViewerWindow(debug, cpu, mmu, program);
    }
    buildInspectionViewWindows(debug, mmu, cpu, program);

    // After the windows: a window first created after an open modal in the same
    // frame (the first frame of a reopened debugger) trips Dear ImGui's check.
    if (cpu->didHitIllegalOpcode) ImGui::OpenPopup("Illegal Opcode");
    if (beginDebugModal("Illegal Opcode", ImGuiWindowFlags_AlwaysAutoResize)) {
        debugText("Illegal opcode hit");
        if (debugButton("OK")) {
            cpu->didHitIllegalOpcode = false;
            ImGui::CloseCurrentPopup();
        }
        endDebugModal();
    }

    ImGui::Render();
}

void installDebuggerInterface() { setDebuggerInterfaceBuilder(buildDebuggerInterface); }
