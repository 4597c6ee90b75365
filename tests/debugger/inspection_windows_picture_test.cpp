// Each inspection window as the debugger window draws it (real OpenGL under the
// suite's X server), compared with a reviewed picture in tests/golden.
// KAVEO_WRITE_GOLDEN=1 writes the pictures instead (look at them before committing).
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/debug_state.h"
#include "debugger/disassembler.h"
#include "debugger/labels.h"
#include "debugger/debugger_interface.h"
#include "debugger/debugger_window.h"
#include "foundation/threads.h"
#include "snapshots/snapshot_test_support.h"
#include "window_pictures.h"

class InspectionWindowPictures : public SnapshotTest {
protected:
    DebuggerWindow* debugger = nullptr;
    DebuggerLabels labels = {};
    SDL_Window* sdlWindow = nullptr;

    void SetUp() override {
        SnapshotTest::SetUp();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        build("debugger_target");
        setPaused(true, program(), cpu());
        installDebuggerInterface(program());
        debugger = createDebuggerWindow(debug(), program(), &sdlWindow, 0, 0);
        ASSERT_NE(debugger, nullptr);
        // Emptied (and the record freed) when the window goes.
        debugger->holder = &debugger;
        debug()->debuggerShown = true;
    }

    void TearDown() override {
        if (debugger) destroyDebuggerWindow(debugger);
        setDebuggerInterfaceBuilder(program(), nullptr);
        SDL_Quit();
        SnapshotTest::TearDown();
    }

    void frames(int count) {
        for (int i = 0; i < count; i++) {
            beginDebuggerFrame(debugger, 16667);
            runPass(&machine, 16667);
            endDebuggerFrame(debugger);
        }
    }

    // The render thread has drawn and shown the last frame handed over.
    void waitUntilDrawn() {
        for (;;) {
            lockMutex(debugger->lock);
            bool drawn = !debugger->frameReady;
            unlockMutex(debugger->lock);
            if (drawn) return;
            SDL_Delay(1);
        }
    }

    // The named Dear ImGui window as the screen shows it.
    void expectPicture(const char* windowName, const char* goldenName) {
        // Windows with automatic resizing settle over their first frames.
        frames(8);
        waitUntilDrawn();
        int windowX = 0, windowY = 0;
        SDL_GetWindowPosition(sdlWindow, &windowX, &windowY);
        expectWindowPicture(windowName, goldenName, windowX, windowY, directory);
    }
};

// Tile 1 in stripes of the four shades, as the bus would mark it after writes.
void drawTestTile(DebugState* debug, MMU* mmu) {
    const uint8_t rows[8][2] = {{0xFF, 0x00}, {0x00, 0xFF}, {0xFF, 0xFF}, {0x00, 0x00},
                                {0x0F, 0x33}, {0xF0, 0xCC}, {0x81, 0x81}, {0x7E, 0x00}};
    memcpy(&mmu->lcd.videoRAM[0x10], rows, sizeof(rows));
    debug->tileTextures[1].tileDirty = true;
}

// The machine stands paused at 0x100 after power-on; each window is shown
// alone, with a little of everything it can show.
TEST_F(InspectionWindowPictures, Disassembler) {
    addPcBreakpoint(debug(), 0x0104, CompareEqual);
    debug()->showDisassembler = true;
    debug()->refreshDisassembly = true;
    frames(2);
    snprintf(debug()->searchText, sizeof(debug()->searchText), "jp");
    searchDisassembly(debug(), true);  // JP $150 at 0x101, the found line
    debug()->searchNotFound = true;
    // The listing scrolled so that 0x100 is at its top.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* window : g.Windows) {
        if (strncmp(window->Name, "Disassembler/##disassembly_scrolling", 36) == 0) {
            ImGui::SetScrollY(window, (float)findDisassemblyLine(debug(), 0x100) * ImGui::GetFrameHeightWithSpacing());
        }
    }
    expectPicture("Disassembler", "debugger_disassembler.png");
}

// The same with a symbol file's labels: label rows in their colour before
// their lines, and the jump's target label beside its text.
TEST_F(InspectionWindowPictures, DisassemblerWithLabels) {
    const char* symbols = "00:0100 Boot\n00:0150 start\n00:0200 loop\n";
    SymbolTable table;
    ASSERT_EQ(parseSymbolText(symbols, (int64_t)strlen(symbols), "debugger_target.sym", generalStack(), &table),
              SymbolsLoaded);
    ASSERT_TRUE(setDebuggerLabels(&labels, &table, generalStack()));
    setInterfaceLabels(program(), &labels);
    addPcBreakpoint(debug(), 0x0104, CompareEqual);
    debug()->showDisassembler = true;
    debug()->refreshDisassembly = true;
    frames(2);
    // The listing scrolled so that the label row of 0x100 is at its top.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* window : g.Windows) {
        if (strncmp(window->Name, "Disassembler/##disassembly_scrolling", 36) == 0) {
            int64_t row = instructionRowOfLine(&labels, debug(), findDisassemblyLine(debug(), 0x100)) - 1;
            ImGui::SetScrollY(window, (float)row * ImGui::GetFrameHeightWithSpacing());
        }
    }
    expectPicture("Disassembler", "debugger_disassembler_labels.png");
}

// Two calls deep with labels, and an interrupt's frame on top.
TEST_F(InspectionWindowPictures, CallStack) {
    const char* symbols = "00:0150 start\n00:0200 outer\n00:0240 inner\n";
    SymbolTable table;
    ASSERT_EQ(parseSymbolText(symbols, (int64_t)strlen(symbols), "debugger_target.sym", generalStack(), &table),
              SymbolsLoaded);
    ASSERT_TRUE(setDebuggerLabels(&labels, &table, generalStack()));
    setInterfaceLabels(program(), &labels);
    debug()->showCallStack = true;
    frames(2);
    CallStack* stack = &debug()->callStack;
    stack->frames[0] = {0x0183, 0x0200, 0xDFEE, false};
    stack->frames[1] = {0x0203, 0x0240, 0xDFEC, false};
    stack->frames[2] = {0x0246, 0x0040, 0xDFEA, true};
    stack->depth = 3;
    expectPicture("Call Stack", "debugger_call_stack.png");
}

// One breakpoint of each kind the access section and a banked line add, with hits counted.
TEST_F(InspectionWindowPictures, BreakpointKinds) {
    addPcBreakpoint(debug(), 0x0203, CompareEqual);
    addBankedPcBreakpoint(debug(), 2, 0x4000);
    addMemoryRangeBreakpoint(debug(), 0xFF44, 0xFF44, AccessRead, ConditionAnyValue, 0);
    Breakpoint* range = addMemoryRangeBreakpoint(debug(), 0xDFE0, 0xDFEF, AccessAny, ConditionAnyValue, 0);
    range->fromHit = 3;
    range->hits = 2;
    addRegisterBreakpoint(debug(), "SP", ConditionCustomValue, 0xDFEC);
    debug()->showBreakpoints = true;
    expectPicture("Breakpoints", "debugger_breakpoint_kinds.png");
}

TEST_F(InspectionWindowPictures, Messages) {
    debug()->showMessages = true;
    addMessage(debug(), "Hello %r1% from Kaveo");
    addMessage(debug(), "level 2 loaded");
    addMessage(debug(), ".tab");
    expectPicture("Messages", "debugger_messages.png");
}

TEST_F(InspectionWindowPictures, MemoryViewer) {
    addPcBreakpoint(debug(), 0x0003, CompareEqual);
    debug()->showMemoryViewer = true;
    expectPicture("Memory Viewer", "debugger_memory_viewer.png");
}

TEST_F(InspectionWindowPictures, BackgroundTiles) {
    drawTestTile(debug(), mmu());
    mmu()->lcd.scx = 248;
    mmu()->lcd.videoRAM[0x1800 + 31] = 1;
    mmu()->lcd.videoRAM[0x1800 + 1] = 1;
    debug()->showBackgroundTiles = true;
    expectPicture("Background Tiles", "debugger_background_tiles.png");
}

TEST_F(InspectionWindowPictures, OamDebug) {
    drawTestTile(debug(), mmu());
    const uint8_t sprites[][4] = {{16, 8, 1, 0x00}, {0, 40, 1, 0}, {100, 90, 0, 0x80}};
    memcpy(mmu()->lcd.oam, sprites, sizeof(sprites));
    debug()->showOamDebug = true;
    expectPicture("OAM Debug", "debugger_oam_debug.png");
}

TEST_F(InspectionWindowPictures, SoundDebug) {
    debug()->disableWave = true;
    debug()->showSoundDebug = true;
    expectPicture("Sound Debug", "debugger_sound_debug.png");
}

// Closing the window frees its record and empties where the caller kept it,
// so a second close finds nothing (each reopening once leaked the record).
TEST_F(InspectionWindowPictures, ClosingFreesTheRecordAndEmptiesItsHolders) {
    frames(2);
    destroyDebuggerWindow(debugger);
    EXPECT_EQ(debugger, nullptr);
    EXPECT_EQ(sdlWindow, nullptr);
    EXPECT_FALSE(debug()->debuggerShown);
    destroyDebuggerWindow(debugger);  // the second close: nothing left to do
}
