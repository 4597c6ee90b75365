#include "debugger/debugger_interface.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/mmu.h"
#include "core/tile_row.h"
#include "debugger/disassembler.h"
#include "debugger/inspection_views.h"
#include "debugger/interface_data.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"
#include "snapshots/program_state.h"

namespace {

void refreshTilePictures(DebugState* debug, const MMU* mmu) {
    const uint8_t* videoRAM = mmu->lcd.videoRAM;
    uint8_t* decodedVideoRAM = currentInterfaceData()->decodedVideoRAM;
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

// Dear ImGui's key array: larger codes are not handed over.
constexpr int32_t KeyCodeLimit = 512;
constexpr int32_t QueuedKeyCapacity = 256;

struct QueuedKey {
    int16_t key;
    bool down;
    uint16_t modifiers;  // SDL's, of the key's own event
};

}  // namespace

// The hand-over's record, hung on the interface context (its user data) and
// touched only by the main thread: events add to it, the frame start empties it.
struct DebuggerInputQueue {
    uint32_t windowId;
    bool hasKeyboardFocus;
    bool focusLost;
    bool releaseAllKeys;  // the queue overflowed: every key goes up
    bool hasNewSize;
    int32_t width, height;
    int32_t keyCount;
    QueuedKey keys[QueuedKeyCapacity];
};

namespace {

// Through the context itself, not Dear ImGui's current one: events arrive while
// the render thread may hold the current context for drawing.
DebuggerInputQueue* inputQueueOf(const ProgramState* program) {
    const ImGuiContext* context = (const ImGuiContext*)program->imguiContext;
    const DebuggerInterfaceData* data = context ? (const DebuggerInterfaceData*)context->IO.UserData : nullptr;
    return data ? data->inputQueue : nullptr;
}

void setModifiers(ImGuiIO& io, uint16_t modifiers) {
    io.KeyShift = (modifiers & KMOD_SHIFT) != 0;
    io.KeyCtrl = (modifiers & KMOD_CTRL) != 0;
    io.KeyAlt = (modifiers & KMOD_ALT) != 0;
    io.KeySuper = (modifiers & KMOD_GUI) != 0;
}

// At most one transition per key this frame, in the order they came; the
// first key met a second time ends the frame's share, so no later event
// overtakes an earlier one.
void handOverKeys(DebuggerInputQueue* queue, ImGuiIO& io) {
    if (queue->releaseAllKeys) {
        for (bool& down : io.KeysDown) down = false;
        setModifiers(io, 0);
        queue->releaseAllKeys = false;
    }
    bool handed[KeyCodeLimit] = {};
    int32_t taken = 0;
    for (; taken < queue->keyCount; taken++) {
        const QueuedKey* key = &queue->keys[taken];
        if (handed[key->key]) break;
        handed[key->key] = true;
        io.KeysDown[key->key] = key->down;
        setModifiers(io, key->modifiers);
    }
    queue->keyCount -= taken;
    memmove(queue->keys, queue->keys + taken, (size_t)queue->keyCount * sizeof(QueuedKey));
}

// Where windows opened for the first time go: right of "Debug data", never
// over its Debug Controls, cascading down and right in the order they open.
constexpr float PlacementGap = 10;
constexpr float CascadeStepX = 12;
constexpr float CascadeStepY = 24;
// The inspection windows' first width (the Disassembler's is 370).
constexpr float UsualWindowWidth = 300;
// "Debug data" with its sections closed, until it has drawn once.
constexpr float DebugDataWidthBeforeDrawn = 420;

// Frames a newly placed window is watched for being off the display.
constexpr int32_t FramesToSettle = 3;

WindowPlacement* currentPlacement() { return &currentInterfaceData()->placement; }

}  // namespace

DebuggerInterfaceData* currentInterfaceData() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    return (DebuggerInterfaceData*)ImGui::GetIO().UserData;
}

DebuggerLabels* interfaceLabels() {
    DebuggerInterfaceData* data = currentInterfaceData();
    return data ? data->labels : nullptr;
}

void setInterfaceLabels(ProgramState* program, DebuggerLabels* labels) {
    const ImGuiContext* context = (const ImGuiContext*)program->imguiContext;
    DebuggerInterfaceData* data = context ? (DebuggerInterfaceData*)context->IO.UserData : nullptr;
    if (!data) return;
    data->labels = labels ? labels : &data->ownLabels;
    // A new interface lists the bus's bank first.
    setListingRomBank(data->labels, MappedRomBank);
}

void setInterfaceWindow(ProgramState* program, DebuggerWindow* window) {
    const ImGuiContext* context = (const ImGuiContext*)program->imguiContext;
    DebuggerInterfaceData* data = context ? (DebuggerInterfaceData*)context->IO.UserData : nullptr;
    if (data) data->window = window;
}

DebuggerWindow* interfaceWindow(const ProgramState* program) {
    const ImGuiContext* context = (const ImGuiContext*)program->imguiContext;
    const DebuggerInterfaceData* data = context ? (const DebuggerInterfaceData*)context->IO.UserData : nullptr;
    return data ? data->window : nullptr;
}

void resetWindowPlacement() { *currentPlacement() = {}; }

void noteDebugDataCorner(float right, float) { currentPlacement()->debugDataRight = right; }

void noteDebugControlsRight(float right) {
    WindowPlacement* placement = currentPlacement();
    if (right > placement->controlsRight) placement->controlsRight = right;
}

namespace {

// Moves a window placed below back onto the display, from its size in the
// frame before (before it begins, so the whole frame draws it there).
void settlePlacedWindow(const char* name, const ImGuiWindow* window) {
    WindowPlacement& placement = *currentPlacement();
    for (SettlingWindow& settling : placement.settling) {
        if (settling.framesLeft <= 0 || strcmp(settling.name, name) != 0) continue;
        settling.framesLeft--;
        float x = window->Pos.x;
        float fits = ImGui::GetIO().DisplaySize.x - window->Size.x;
        if (x > fits) x = fits;
        // Never over the Debug Controls' buttons, even if it reaches past the edge.
        float clear = (placement.controlsRight > 0 ? placement.controlsRight : DebugDataWidthBeforeDrawn / 2) +
                      PlacementGap;
        if (x < clear) x = clear;
        if (x != window->Pos.x) ImGui::SetNextWindowPos(ImVec2(x, window->Pos.y));
        return;
    }
}

}  // namespace

void placeNewWindow(const char* name) {
    // A window this interface has drawn before stays where it is; one with a
    // place in "layout.ini" goes there (the condition below).
    if (const ImGuiWindow* window = ImGui::FindWindowByName(name)) {
        settlePlacedWindow(name, window);
        return;
    }
    WindowPlacement& placement = *currentPlacement();
    float right = placement.debugDataRight > 0 ? placement.debugDataRight : DebugDataWidthBeforeDrawn;
    float left = right + PlacementGap;
    // The cascade steps right only while a window of the usual width still
    // fits the display; never left of the gap.
    float x = left + CascadeStepX * (float)placement.placedCount;
    float widest = ImGui::GetIO().DisplaySize.x - UsualWindowWidth;
    if (x > widest) x = widest > left ? widest : left;
    ImGui::SetNextWindowPos(ImVec2(x, CascadeStepY * (float)placement.placedCount), ImGuiCond_FirstUseEver);
    placement.placedCount++;
    // Only a window without a place in "layout.ini" takes the position above.
    if (ImGui::FindWindowSettings(ImHashStr(name))) return;
    for (SettlingWindow& window : placement.settling) {
        if (window.framesLeft > 0) continue;
        window = {name, FramesToSettle};
        break;
    }
}

void setDebuggerWindowId(ProgramState* program, uint32_t windowId) {
    if (DebuggerInputQueue* queue = inputQueueOf(program)) queue->windowId = windowId;
}

bool isDebuggerWindowEvent(const ProgramState* program, uint32_t windowId) {
    const DebuggerInputQueue* queue = inputQueueOf(program);
    return queue && queue->windowId != 0 && queue->windowId == windowId;
}

void queueDebuggerKey(ProgramState* program, int32_t key, bool down, uint16_t modifiers) {
    DebuggerInputQueue* queue = inputQueueOf(program);
    if (!queue || key < 0 || key >= KeyCodeLimit) return;
    if (queue->keyCount == QueuedKeyCapacity) {
        // Far more than any frame takes: the interface has stalled. Dropping
        // some transitions could leave a key down, so every key goes up.
        queue->keyCount = 0;
        queue->releaseAllKeys = true;
        return;
    }
    queue->keys[queue->keyCount++] = {(int16_t)key, down, modifiers};
}

void noteDebuggerFocus(ProgramState* program, bool focused) {
    DebuggerInputQueue* queue = inputQueueOf(program);
    if (!queue) return;
    queue->hasKeyboardFocus = focused;
    if (!focused) {
        queue->focusLost = true;
        queue->keyCount = 0;
    }
}

bool debuggerHasKeyboardFocus(const ProgramState* program) {
    const DebuggerInputQueue* queue = inputQueueOf(program);
    return queue && queue->hasKeyboardFocus;
}

void noteDebuggerResize(ProgramState* program, int32_t width, int32_t height) {
    DebuggerInputQueue* queue = inputQueueOf(program);
    if (!queue) return;
    queue->hasNewSize = true;
    queue->width = width;
    queue->height = height;
}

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
    DebuggerInputQueue* queue = (DebuggerInputQueue*)heapAllocOrExit(sizeof(DebuggerInputQueue));
    memset(queue, 0, sizeof *queue);
    DebuggerInterfaceData* data = (DebuggerInterfaceData*)heapAllocOrExit(sizeof(DebuggerInterfaceData));
    // Plain bytes: Dear ImGui's vectors only lack trivial constructors.
    memset((void*)data, 0, sizeof *data);
    data->inputQueue = queue;
    data->labels = &data->ownLabels;
    io.UserData = data;
    resetBreakpointsWindowInputs();
    resetInspectionWindowsState();
}

void destroyDebuggerInterfaceContext(ProgramState* program) {
    if (!program->imguiContext) return;
    ImGuiContext* context = (ImGuiContext*)program->imguiContext;
    releaseInspectionViews(context);
    free(inputQueueOf(program));
    free(context->IO.UserData);
    context->IO.UserData = nullptr;
    ImGui::DestroyContext((ImGuiContext*)program->imguiContext);
    program->imguiContext = nullptr;
}

void startDebuggerInterfaceFrame(DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds) {
    ImGui::SetCurrentContext((ImGuiContext*)program->imguiContext);
    ImGuiIO& io = ImGui::GetIO();
    // Dear ImGui refuses a zero delta.
    io.DeltaTime = elapsedMicroseconds > 0 ? (float)((double)elapsedMicroseconds / 1000000.0) : 1.0f / 1000000.0f;
    DebuggerInputQueue* queue = inputQueueOf(program);
    if (queue->hasNewSize) {
        io.DisplaySize = ImVec2((float)queue->width, (float)queue->height);
        queue->hasNewSize = false;
    }
    if (queue->focusLost) {
        // Releases every key Dear ImGui holds down.
        io.AddFocusEvent(false);
        queue->focusLost = false;
    }
    handOverKeys(queue, io);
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

    buildDebugDataWindow(debug, mmu, cpu, program, elapsedMicroseconds);

    if (debug->showBreakpoints) {
        placeNewWindow("Breakpoints");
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
    if (debug->showCallStack) {
        buildCallStackWindow(debug, cpu, mmu, program);
    } else {
        noteCallStackWindowClosed(debug);
    }
    if (debug->showMessages) buildMessagesWindow(debug, cpu, mmu, program);

    // Whatever changed the table this frame (a window, a load) is kept for the next run.
    if (InspectionViews* views = inspectionViews()) saveBreakpointsWhenChanged(&views->breakpointFile, debug);

    // Keys typed into a field of the focused debugger act on nothing else (the
    // event pass and the frame driver ask). A field is active when this frame
    // drew it so; the capture outlasts the Enter that ends an entry until
    // Enter is released.
    bool typing = ImGui::GetCurrentContext()->WantTextInputNextFrame == 1 && debuggerHasKeyboardFocus(program);
    if (!(debug->debuggerCapturesKeyboard && program->input.thisFrame.enterPressed)) {
        debug->debuggerCapturesKeyboard = typing;
    }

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

void installDebuggerInterface(ProgramState* program) {
    setDebuggerInterfaceBuilder(program, buildDebuggerInterface);
}
