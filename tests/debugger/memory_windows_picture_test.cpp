// The Video Memory, Watches and Memory Search windows as the debugger window
// draws them over tests/roms/video_scene.s, against reviewed pictures.
#include <cstring>

#include "core/debug_state.h"
#include "debugger/debugger_interface.h"
#include "debugger/debugger_window.h"
#include "debugger/inspection_views.h"
#include "debugger/labels.h"
#include "foundation/threads.h"
#include "snapshots/snapshot_test_support.h"
#include "window_pictures.h"

// Compares each window with a stored picture after bringing the machine and the interface to a
// fixed state. SetUp runs the scene, pauses it and waits for the first frames to be drawn. A test
// then opens its window through a flag in the debug state, fills in what the window lists, and
// calls expectPicture, which places the window, lets it settle and compares. Frames are built here
// but drawn by a render thread, so ImGui and frameReady are touched under the debugger's lock.
class MemoryWindowPictures : public SnapshotTest {
protected:
    DebuggerWindow* debugger = nullptr;
    // A member, not a local of the test, because the interface is given its address and the
    // debugger window is destroyed only in TearDown.
    DebuggerLabels labels = {};
    SDL_Window* sdlWindow = nullptr;
    SymbolTable table = {};

    void SetUp() override {
        SnapshotTest::SetUp();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        build("video_scene");
        installDebuggerInterface(program());
        debugger = createDebuggerWindow(debug(), program(), &sdlWindow, 0, 0);
        ASSERT_NE(debugger, nullptr);
        debug()->debuggerShown = true;
        // The scene is set up within ten frames; then paused where it stands.
        frames(12);
        setPaused(true, program(), cpu());
        // The render thread has made the windows' textures.
        frames(1);
        waitUntilDrawn();
    }

    void TearDown() override {
        // Undoes SetUp in reverse, with the window gone before SDL quits. The pointer is null when
        // SetUp failed early, as TearDown runs even then.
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

    void waitUntilDrawn() {
        // The lock is let go before each sleep, since frameReady can only be cleared by another
        // thread.
        for (;;) {
            lockMutex(debugger->lock);
            bool drawn = !debugger->frameReady;
            unlockMutex(debugger->lock);
            if (drawn) return;
            SDL_Delay(1);
        }
    }

    // The window alone at the top left, at its size.
    void expectPicture(const char* windowName, ImVec2 size, const char* goldenName) {
        // ImGui places a window by name only once it exists, so it must have been built in a frame
        // before the calls below.
        frames(2);
        lockMutex(debugger->lock);
        ImGui::SetWindowPos(windowName, ImVec2(0, 0));
        ImGui::SetWindowSize(windowName, size);
        ImGui::SetWindowFocus(windowName);
        // Released before the frames and the wait, which need the lock to be free for the render
        // thread.
        unlockMutex(debugger->lock);
        frames(6);
        waitUntilDrawn();
        int x = 0, y = 0;
        // Asked of SDL at the time of the picture, since the desktop may put the window elsewhere
        // than requested.
        SDL_GetWindowPosition(sdlWindow, &x, &y);
        lockMutex(debugger->lock);
        expectWindowPicture(windowName, goldenName, x, y, directory);
        unlockMutex(debugger->lock);
    }
};

TEST_F(MemoryWindowPictures, VideoMemory) {
    debug()->showVideoMemory = true;
    expectPicture("Video Memory", ImVec2(720, 780), "debugger_video_memory.png");
}

TEST_F(MemoryWindowPictures, Watches) {
    const char* symbols = "00:C123 counter\n";
    ASSERT_EQ(parseSymbolText(symbols, (int64_t)strlen(symbols), "video_scene.sym", generalStack(), &table),
              SymbolsLoaded);
    ASSERT_TRUE(setDebuggerLabels(&labels, &table, generalStack()));
    setInterfaceLabels(program(), &labels);
    const char text[] = "Kaveo";
    // Five letters without a terminator, exactly the range C300-C304 watched as text below.
    for (int i = 0; i < 5; i++) writeByte((uint8_t)text[i], (uint16_t)(0xC300 + i), mmu(), debug());
    debug()->showWatches = true;
    frames(1);
    WatchList* list = &inspectionViews()->watchList;
    ASSERT_TRUE(addWatch(list, "counter", WatchByte));
    ASSERT_TRUE(addWatch(list, "C200-C201", WatchWord));
    ASSERT_TRUE(addWatch(list, "C200", WatchSigned));
    ASSERT_TRUE(addWatch(list, "C300-C304", WatchText));
    ASSERT_TRUE(addWatch(list, "FE00-FE07", WatchByte));
    // Not asserted, because the picture itself has to show the message below the five accepted
    // watches.
    addWatch(list, "nolabel", WatchByte);  // refused, with its message
    expectPicture("Watches", ImVec2(620, 260), "debugger_watches.png");
}

TEST_F(MemoryWindowPictures, MemorySearch) {
    debug()->showMemorySearch = true;
    frames(1);
    MemorySearch* search = &inspectionViews()->search;
    // As after a snapshot and one "Changed": the two counters.
    search->hasSnapshot = true;
    search->hasResults = true;
    search->results[0] = 0xC123;
    search->results[1] = 0xC200;
    // Must match the entries filled in above, as it says how many of them are valid.
    search->resultCount = 2;
    expectPicture("Memory Search", ImVec2(480, 300), "debugger_memory_search.png");
}
