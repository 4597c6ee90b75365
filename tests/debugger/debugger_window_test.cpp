// The real program with the debugger window, under the suite's X server and
// Mesa's OpenGL: "-d" opens both windows paused, the debugger's picture, close
// and reopen with ShowDebugger, full screen, the end of the run, and the
// OpenGL failure path. Every run has its own HOME, KAVEO_HOME, cache and
// working directory ("layout.ini" is read from the working directory).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runs.h"

namespace {

using namespace program_runs;

const std::string TargetROM = KAVEO_ROM_DIR "/debugger_target.gb";

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

Geometry windowGeometry(const std::string& id) {
    Geometry g;
    std::string text = runTool({"xdotool", "getwindowgeometry", "--shell", id});
    size_t at;
    if ((at = text.find("X=")) != std::string::npos) g.x = atoi(text.c_str() + at + 2);
    if ((at = text.find("Y=")) != std::string::npos) g.y = atoi(text.c_str() + at + 2);
    if ((at = text.find("WIDTH=")) != std::string::npos) g.width = atoi(text.c_str() + at + 6);
    if ((at = text.find("HEIGHT=")) != std::string::npos) g.height = atoi(text.c_str() + at + 7);
    return g;
}

struct DebuggerProgramTest : ::testing::Test {
    std::string root, home, kaveoHome, work;
    std::vector<std::string> extraEnvironment;
    pid_t pid = -1;
    int runNumber = 0;

    void SetUp() override {
        // The suite runs inside an X server of its own: a missing display is a failure.
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "no X server: run the suite through ctest (tests/own_x_server.sh)";
        char pattern[] = "/tmp/kaveo-debugger-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        home = root + "/home";
        kaveoHome = root + "/kaveo home";
        work = root + "/work";
        for (const std::string& d : {home, kaveoHome, work, root + "/cache"}) mkdir(d.c_str(), 0755);
        writeFile(kaveoHome + "/config.txt",
                  "Up = Key w\nDown = Key s\nLeft = Key a\nRight = Key d\nStart = Key Enter\nSelect = Key \\\n"
                  "A = Key /\nB = Key .\nRewind = Key Left\nDebuggerStep = Key n\nDebuggerContinue = Key c\n"
                  "Mute = Key Ctrl-u\nPause = Key Ctrl-p\nReset = Key Ctrl-r\nShowDebugger = Key Ctrl-b\n"
                  "FullScreen = Key Ctrl-f\nShowHomePath = Key h\nShowControls = Key Ctrl-n\nScreenScale = 2\n");
    }
    void TearDown() override {
        if (HasFailure()) describeScene();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (HasFailure()) {
            for (int run = 1; run <= runNumber; run++) {
                std::string path = root + "/out" + std::to_string(run) + ".txt";
                fprintf(stderr, "run %d standard output:\n%s\nstandard error:\n%s\n", run, readFile(path).c_str(),
                        readFile(path + ".err").c_str());
            }
        }
        if (!root.empty()) system(("rm -rf '" + root + "'").c_str());
    }

    // What a missed wait leaves to go on: the windows the suite's X server
    // holds and where each of the program's threads is.
    void describeScene() {
        fprintf(stderr, "display %s, windows:\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(none)");
        std::string ids = runTool({"xdotool", "search", "--name", "."});
        for (size_t at = 0, end; at < ids.size(); at = end + 1) {
            end = ids.find('\n', at);
            if (end == std::string::npos) end = ids.size();
            std::string id = ids.substr(at, end - at);
            if (!id.empty()) fprintf(stderr, "  %s \"%s\"\n", id.c_str(), windowName(id).c_str());
        }
        if (pid <= 0) return;
        fprintf(stderr, "program threads (state, kernel wait):\n");
        std::string tasks = runTool({"ls", "/proc/" + std::to_string(pid) + "/task"});
        for (size_t at = 0, end; at < tasks.size(); at = end + 1) {
            end = tasks.find('\n', at);
            if (end == std::string::npos) end = tasks.size();
            std::string task = "/proc/" + std::to_string(pid) + "/task/" + tasks.substr(at, end - at);
            if (end == at) continue;
            std::string stat = trimLine(readFile(task + "/stat"));
            fprintf(stderr, "  %s | %s\n", stat.substr(0, 60).c_str(), readFile(task + "/wchan").c_str());
        }
    }

    std::string out() { return readFile(root + "/out" + std::to_string(runNumber) + ".txt"); }

    void start(const std::vector<std::string>& args) {
        runNumber++;
        std::vector<std::string> environment = {
            "HOME=" + home, "XDG_CACHE_HOME=" + root + "/cache", "SDL_AUDIODRIVER=dummy", "KAVEO_UNATTENDED=1",
            "SDL_VIDEODRIVER=x11",  // a refused X connection fails the run instead of running windowless
            "KAVEO_HOME=" + kaveoHome,
        };
        for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (getenv(name)) environment.push_back(std::string(name) + "=" + getenv(name));
        }
        for (const std::string& e : extraEnvironment) environment.push_back(e);
        std::vector<char*> argv = {(char*)KAVEO_PROGRAM_PATH};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back((char*)e.c_str());
        envp.push_back(nullptr);
        std::string outPath = root + "/out" + std::to_string(runNumber) + ".txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (outPath + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The working directory of the run holds its "layout.ini".
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(work.c_str()), 0);
        int spawned = posix_spawn(&pid, KAVEO_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data());
        ASSERT_EQ(chdir(previous), 0);
        ASSERT_EQ(spawned, 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    int waitExit(int timeoutMs = 40000) {
        int status = 0;
        bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Generous: a ThreadSanitizer build starts and runs many times slower.
    std::string waitForWindow(const std::string& title, int timeoutMs = 90000) {
        std::string id;
        waitUntil([&] { return !(id = findWindow(title)).empty(); }, timeoutMs);
        return id;
    }
    bool waitForNoWindow(const std::string& title, int timeoutMs = 10000) {
        return waitUntil([&] { return findWindow(title).empty(); }, timeoutMs);
    }
    std::string windowName(const std::string& id) { return trimLine(runTool({"xdotool", "getwindowname", id})); }

    // Holds keys over several passes: a press and release inside one pass is never seen.
    void pressKeys(const std::string& id, const std::string& keys) {
        runTool({"xdotool", "windowfocus", "--sync", id});
        sleepMilliseconds(300);
        runTool({"xdotool", "keydown", keys});
        sleepMilliseconds(300);
        runTool({"xdotool", "keyup", keys});
    }
};

// 20 pixels right of and below the game window, moved back just far enough
// to lie on the suite's 1280 x 1024 display.
void expectBesideTheGame(const Geometry& g, const Geometry& d) {
    EXPECT_EQ(d.x, std::min(g.x + 20, 1280 - d.width));
    EXPECT_EQ(d.y, std::min(g.y + 20, 1024 - d.height));
}

// The debugger's picture with the rows that change from run to run (the frame
// time and the mouse position) masked.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool capture(const std::string& id, const std::string& path, Picture* picture) {
    int status = -1;
    runTool({"import", "-window", id, path}, &status);
    if (status != 0) return false;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &picture->width, &picture->height, &channels, 3);
    if (!pixels) return false;
    picture->rgb.assign(pixels, pixels + picture->width * picture->height * 3);
    stbi_image_free(pixels);
    return true;
}

// "Frame time" and "Mouse X" are the first and third text rows of "Debug data".
bool isMaskedRow(int y) { return (y >= 20 && y < 40) || (y >= 56 && y < 76); }

}  // namespace


const std::string GameTitle = "DEBUGGER_TARGET";

TEST_F(DebuggerProgramTest, DashDOpensBothWindowsPausedAndTheEndJoinsTheRenderThread) {
    start({"-d", TargetROM});
    std::string game = waitForWindow(GameTitle + ".*");
    std::string debugger = waitForWindow("Debugger");
    ASSERT_FALSE(game.empty());
    ASSERT_FALSE(debugger.empty());
    EXPECT_TRUE(waitUntil([&] { return windowName(game) == GameTitle + "  -- Paused"; }, 5000)) << windowName(game);
    Geometry g = windowGeometry(game), d = windowGeometry(debugger);
    expectBesideTheGame(g, d);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 800);
    kill(pid, SIGTERM);  // the main loop ends cleanly, with status 128 + SIGTERM
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
    // The current directory is the game's save directory by then.
    EXPECT_TRUE(exists(kaveoHome + "/" + GameTitle + "/layout.ini")) << "Dear ImGui's layout, written at the end";
}

// Paused from the start ("-d"), so that a slow (sanitized) build keeps up.
TEST_F(DebuggerProgramTest, ClosingAndShowDebuggerMakeAFreshWindowAtTheOffset) {
    start({"-d", TargetROM});
    std::string game = waitForWindow(GameTitle + ".*");
    ASSERT_FALSE(game.empty());
    for (int opening = 0; opening < 3; opening++) {
        std::string debugger = opening == 0 ? waitForWindow("Debugger") : "";
        for (int attempt = 0; attempt < 3 && debugger.empty(); attempt++) {
            pressKeys(game, "ctrl+b");
            debugger = waitForWindow("Debugger", 8000);
        }
        ASSERT_FALSE(debugger.empty()) << "opening " << opening;
        Geometry g = windowGeometry(game), d = windowGeometry(debugger);
        expectBesideTheGame(g, d);
        ASSERT_TRUE(sendCloseRequest(std::stoul(debugger)));
        EXPECT_TRUE(waitForNoWindow("Debugger")) << "opening " << opening;
        EXPECT_FALSE(findWindow(GameTitle + ".*").empty()) << "the game goes on";
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

TEST_F(DebuggerProgramTest, ShowDebuggerIsIgnoredInFullScreen) {
    start({"-d", TargetROM});
    std::string game = waitForWindow(GameTitle + ".*");
    std::string debugger = waitForWindow("Debugger");
    ASSERT_FALSE(game.empty());
    ASSERT_FALSE(debugger.empty());
    ASSERT_TRUE(sendCloseRequest(std::stoul(debugger)));
    ASSERT_TRUE(waitForNoWindow("Debugger"));
    // Without a window manager the X window keeps its size in full screen, so
    // the proof is the same key opening the debugger once full screen is left.
    sleepMilliseconds(2000);  // the closed window's thread joined and its events handled, even in slow builds
    pressKeys(game, "ctrl+f");
    sleepMilliseconds(1000);
    pressKeys(game, "ctrl+b");
    EXPECT_FALSE(waitUntil([&] { return !findWindow("Debugger").empty(); }, 3000)) << "opened in full screen";
    pressKeys(game, "ctrl+f");
    sleepMilliseconds(1000);
    std::string reopened;
    for (int attempt = 0; attempt < 3 && reopened.empty(); attempt++) {
        pressKeys(game, "ctrl+b");
        reopened = waitForWindow("Debugger", 8000);
    }
    EXPECT_FALSE(reopened.empty()) << "not opened after leaving full screen";
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

// A driver that offers less than the requested 4.1 core context.
TEST_F(DebuggerProgramTest, WithoutARecentEnoughOpenGLStartUpEndsAndRunTimeGoesOnWithoutTheDebugger) {
    extraEnvironment = {"MESA_GL_VERSION_OVERRIDE=2.1"};
    start({"-d", TargetROM});
    EXPECT_EQ(waitExit(), 1);
    EXPECT_EQ(out(), "Kaveo -- Version 0.0.3\nERROR: Cannot init gl3w.  Error num: -3\n"
                     "ERROR: Could not init debugger!\n");

    start({TargetROM});
    std::string game = waitForWindow(GameTitle + ".*");
    ASSERT_FALSE(game.empty());
    EXPECT_TRUE(waitUntil(
        [&] {
            pressKeys(game, "ctrl+b");
            return out().find("ERROR: Cannot init gl3w.  Error num: -3\n") != std::string::npos;
        },
        30000));
    EXPECT_TRUE(findWindow("Debugger").empty());
    EXPECT_FALSE(findWindow(GameTitle + ".*").empty());
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

// "<ROM>.sym" beside the ROM is read at start-up: a good one quietly, a damaged
// one refused with its message, and the game runs either way.
TEST_F(DebuggerProgramTest, TheSymbolFileBesideTheRomIsLoadedOrRefusedAndTheGameRuns) {
    struct Case {
        std::string symbols;
        std::string logged;  // after the version line
    };
    const std::string rom = root + "/game.gb";
    const Case cases[] = {
        {"00:0150 start\n00:0200 loop\n", ""},
        {std::string("00:0150 start\n\0\0", 16),
         "ERROR: Symbol file " + root + "/game.sym is damaged (byte 0x00 at offset 14 is not text); going on "
         "without labels.\n"},
    };
    runTool({"cp", TargetROM, rom});
    for (const Case& c : cases) {
        writeFile(root + "/game.sym", c.symbols);
        start({rom});
        std::string game = waitForWindow(GameTitle + ".*");
        ASSERT_FALSE(game.empty());
        kill(pid, SIGTERM);
        EXPECT_EQ(waitExit(), 128 + SIGTERM);
        EXPECT_EQ(out(), "Kaveo -- Version 0.0.3\n" + c.logged);
    }
}

// The debugger's picture, compared with a reviewed golden picture; the rows of
// the frame time and the mouse position change from run to run and are masked.
TEST_F(DebuggerProgramTest, TheDebuggerWindowShowsItsReviewedPicture) {
    start({"-d", TargetROM});
    std::string debugger = waitForWindow("Debugger");
    ASSERT_FALSE(debugger.empty());
    // Wholly on the screen, and the mouse outside both windows.
    runTool({"xdotool", "windowmove", "--sync", debugger, "0", "0"});
    runTool({"xdotool", "mousemove", "1279", "1023"});
    std::string golden = std::string(KAVEO_TEST_SOURCE_DIR) + "/golden/debugger_window.png";
    std::string shot = root + "/debugger.png";
    const char* write = getenv("KAVEO_WRITE_GOLDEN");
    if (write && write[0] == '1') {
        sleepMilliseconds(2000);
        Picture picture;
        ASSERT_TRUE(capture(debugger, shot, &picture));
        for (int y = 0; y < picture.height; y++) {
            if (!isMaskedRow(y)) continue;
            for (int x = 0; x < picture.width; x++) memset(&picture.rgb[(y * picture.width + x) * 3], 0, 3);
        }
        ASSERT_NE(stbi_write_png(golden.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                                 picture.width * 3),
                  0);
    } else {
        int width = 0, height = 0, channels = 0;
        unsigned char* expected = stbi_load(golden.c_str(), &width, &height, &channels, 3);
        ASSERT_NE(expected, nullptr) << golden;
        int wrong = -1;
        waitUntil(
            [&] {
                Picture picture;
                if (!capture(debugger, shot, &picture)) return false;
                if (picture.width != width || picture.height != height) return false;
                wrong = 0;
                for (int y = 0; y < height; y++) {
                    if (isMaskedRow(y)) continue;
                    wrong += memcmp(&picture.rgb[y * width * 3], expected + y * width * 3, (size_t)width * 3) != 0;
                }
                return wrong == 0;
            },
            30000);
        stbi_image_free(expected);
        EXPECT_EQ(wrong, 0) << "rows differing from " << golden << "; the last capture is " << shot;
        if (wrong != 0) runTool({"cp", shot, "/tmp/kaveo-debugger-last.png"});
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

// "kaveo -d games/tobu.gb": the symbol file is looked for beside the ROM as
// named from where the program started, not from the save directory it moves
// into (a damaged one's message shows it was found).
TEST_F(DebuggerProgramTest, TheSymbolFileBesideARelativelyNamedRomIsFound) {
    mkdir((work + "/games").c_str(), 0755);
    runTool({"cp", TargetROM, work + "/games/game.gb"});
    writeFile(work + "/games/game.sym", std::string("00:0150 start\n\0\0", 16));
    start({"games/game.gb"});
    std::string game = waitForWindow(GameTitle + ".*");
    ASSERT_FALSE(game.empty());
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
    char resolved[4096];
    ASSERT_NE(realpath(work.c_str(), resolved), nullptr);
    EXPECT_EQ(out(), "Kaveo -- Version 0.0.3\nERROR: Symbol file " + std::string(resolved) +
                         "/games/game.sym is damaged (byte 0x00 at offset 14 is not text); going on without labels.\n");
}

// Seen: after clicking a debugger field and then the game window, the game
// got no key. The debugger window's keys act too while no field is typed into.
TEST_F(DebuggerProgramTest, KeysActFromTheWindowTheyAreTypedIn) {
    start({"-d", TargetROM});
    std::string game = waitForWindow(GameTitle + ".*");
    std::string debugger = waitForWindow("Debugger");
    ASSERT_FALSE(game.empty());
    ASSERT_FALSE(debugger.empty());
    runTool({"xdotool", "windowmove", "--sync", debugger, "400", "0"});
    ASSERT_TRUE(waitUntil([&] { return windowName(game) == GameTitle + "  -- Paused"; }, 10000));
    // Pause from the debugger window resumes the game.
    runTool({"xdotool", "mousemove", "700", "700"});
    pressKeys(debugger, "ctrl+p");
    EXPECT_TRUE(waitUntil([&] { return windowName(game).find("Paused") == std::string::npos; }, 10000))
        << windowName(game);
    // Ctrl+click on the Volume slider makes it a text field.
    runTool({"xdotool", "mousemove", "510", "340"});
    sleepMilliseconds(300);
    runTool({"xdotool", "keydown", "ctrl"});
    sleepMilliseconds(300);
    runTool({"xdotool", "mousedown", "1"});
    sleepMilliseconds(300);
    runTool({"xdotool", "mouseup", "1"});
    sleepMilliseconds(300);
    runTool({"xdotool", "keyup", "ctrl"});
    sleepMilliseconds(500);
    // Then the game window: its Pause key pauses the game.
    Geometry g = windowGeometry(game);
    runTool({"xdotool", "mousemove", std::to_string(g.x + 10), std::to_string(g.y + g.height - 10)});
    pressKeys(game, "ctrl+p");
    EXPECT_TRUE(waitUntil([&] { return windowName(game) == GameTitle + "  -- Paused"; }, 10000)) << windowName(game);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

// The debugger window fits a display shorter than its 800 lines (a 768-line
// laptop screen), here an X server of 1024 x 600.
TEST_F(DebuggerProgramTest, TheDebuggerWindowFitsASmallDisplay) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x600x24", "-nolisten", "tcp", "-noreset",
               (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(got, 0);
    std::string display = ":" + std::to_string(atoi(number));
    std::string previous = getenv("DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    start({"-d", TargetROM});
    std::string debugger = waitForWindow("Debugger", 30000);
    Geometry d = windowGeometry(debugger);
    kill(pid, SIGTERM);
    int status = waitExit();
    setenv("DISPLAY", previous.c_str(), 1);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_FALSE(debugger.empty()) << "display " << display << " (the suite's " << previous << ")";
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(d.width, 800);
    EXPECT_LE(d.height, 600);
    EXPECT_GE(d.y, 0);
    EXPECT_LE(d.y + d.height, 600) << "reaches past the display's bottom";
}
