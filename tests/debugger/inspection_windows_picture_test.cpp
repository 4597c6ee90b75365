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

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The whole X screen through ImageMagick, as a person would take it.
bool captureScreen(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        execlp("import", "import", "-window", "root", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool loadPicture(const std::string& path, Picture* picture) {
    int channels = 0;
    uint8_t* pixels = stbi_load(path.c_str(), &picture->width, &picture->height, &channels, 3);
    if (!pixels) return false;
    picture->rgb.assign(pixels, pixels + (size_t)picture->width * picture->height * 3);
    stbi_image_free(pixels);
    return true;
}

Picture crop(const Picture& whole, int x, int y, int width, int height) {
    Picture part;
    part.width = width;
    part.height = height;
    part.rgb.resize((size_t)width * height * 3);
    for (int row = 0; row < height; row++) {
        for (int column = 0; column < width; column++) {
            int sx = x + column, sy = y + row;
            bool inside = sx >= 0 && sy >= 0 && sx < whole.width && sy < whole.height;
            for (int c = 0; c < 3; c++) {
                part.rgb[((size_t)row * width + column) * 3 + c] =
                    inside ? whole.rgb[((size_t)sy * whole.width + sx) * 3 + c] : 0;
            }
        }
    }
    return part;
}

// Pixels whose colour is off by more than a rounding step.
int64_t differingPixels(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return INT64_MAX;
    int64_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        for (int c = 0; c < 3; c++) {
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > 8) {
                count++;
                break;
            }
        }
    }
    return count;
}

}  // namespace

class InspectionWindowPictures : public SnapshotTest {
protected:
    DebuggerWindow* debugger = nullptr;
    SDL_Window* sdlWindow = nullptr;

    void SetUp() override {
        SnapshotTest::SetUp();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        build("debugger_target");
        setPaused(true, program(), cpu());
        installDebuggerInterface();
        debugger = createDebuggerWindow(debug(), program(), &sdlWindow, 0, 0);
        ASSERT_NE(debugger, nullptr);
        // Emptied (and the record freed) when the window goes.
        debugger->holder = &debugger;
        debug()->debuggerShown = true;
    }

    void TearDown() override {
        if (debugger) destroyDebuggerWindow(debugger);
        clearDebuggerLabels();
        setDebuggerInterfaceBuilder(nullptr);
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
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        ASSERT_NE(window, nullptr) << windowName;
        int windowX = 0, windowY = 0;
        SDL_GetWindowPosition(sdlWindow, &windowX, &windowY);
        std::string shotPath = directory + "/screen.png";
        ASSERT_TRUE(captureScreen(shotPath));
        Picture screen;
        ASSERT_TRUE(loadPicture(shotPath, &screen));
        Picture shown = crop(screen, windowX + (int)window->Pos.x, windowY + (int)window->Pos.y,
                             (int)window->Size.x, (int)window->Size.y);
        std::string goldenPath = std::string(KAVEO_TEST_SOURCE_DIR) + "/golden/" + goldenName;
        const char* write = getenv("KAVEO_WRITE_GOLDEN");
        if (write && write[0] == '1') {
            ASSERT_NE(stbi_write_png(goldenPath.c_str(), shown.width, shown.height, 3, shown.rgb.data(),
                                     shown.width * 3),
                      0);
            GTEST_SKIP() << "wrote " << goldenPath;
        }
        Picture golden;
        ASSERT_TRUE(loadPicture(goldenPath, &golden)) << goldenPath;
        int64_t differing = differingPixels(shown, golden);
        if (differing != 0) {
            std::string kept = std::string("/tmp/kaveo-last-") + goldenName;
            stbi_write_png(kept.c_str(), shown.width, shown.height, 3, shown.rgb.data(), shown.width * 3);
            ADD_FAILURE() << differing << " pixels differ from " << goldenPath << "; the capture is " << kept;
        }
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
    ASSERT_TRUE(setDebuggerLabels(&table, generalStack()));
    addPcBreakpoint(debug(), 0x0104, CompareEqual);
    debug()->showDisassembler = true;
    debug()->refreshDisassembly = true;
    frames(2);
    // The listing scrolled so that the label row of 0x100 is at its top.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* window : g.Windows) {
        if (strncmp(window->Name, "Disassembler/##disassembly_scrolling", 36) == 0) {
            int64_t row = instructionRowOfLine(debug(), findDisassemblyLine(debug(), 0x100)) - 1;
            ImGui::SetScrollY(window, (float)row * ImGui::GetFrameHeightWithSpacing());
        }
    }
    expectPicture("Disassembler", "debugger_disassembler_labels.png");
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
