// The real kaveo program end to end: command line, home directory, the window
// with its picture and title, quitting, and the battery file across runs.
// Runs need an X server (the suite is started under Xvfb); every run has its own
// HOME, KAVEO_HOME and cache, the dummy audio driver, KAVEO_UNATTENDED=1 and a
// deadline after which it is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runs.h"
#include "support/zip_archives.h"

namespace {

using namespace program_runs;

const std::string Version = "Kaveo -- Version 0.0.3\n";
const std::string PictureROM = KAVEO_ROM_DIR "/frontend_picture.gb";
const std::string BatteryROM = KAVEO_ROM_DIR "/frontend_battery.gb";
const std::string PictureTitle = "FRONTEND_PICTUR";
const std::string SoundROM = KAVEO_ROM_DIR "/frontend_sound.gb";
const std::string SoundTitle = "FRONTEND_SOUND";
const std::string BatteryTitle = "FRONTEND_BATTER";
constexpr int64_t BatteryFileSize = 8192 + 48;

struct ProgramFixture : ::testing::Test {
    std::string root, home, kaveoHome;
    std::vector<std::string> extraEnvironment;
    bool setKaveoHome = true;
    pid_t pid = -1;
    int runNumber = 0;

    void SetUp() override {
        char pattern[] = "/tmp/kaveo-program-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        home = root + "/home";
        kaveoHome = root + "/kaveo home";  // a space: paths are never split
        mkdir(home.c_str(), 0755);
        mkdir(kaveoHome.c_str(), 0755);
        mkdir((root + "/cache").c_str(), 0755);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::string command = "rm -rf '" + root + "'";
        system(command.c_str());
    }

    std::string outPath() { return root + "/out" + std::to_string(runNumber) + ".txt"; }
    std::string errPath() { return root + "/err" + std::to_string(runNumber) + ".txt"; }
    std::string out() { return readFile(outPath()); }
    std::string err() { return readFile(errPath()); }

    void start(const std::vector<std::string>& args) {
        runNumber++;
        std::vector<std::string> environment = {
            "HOME=" + home, "XDG_CACHE_HOME=" + root + "/cache", "SDL_AUDIODRIVER=dummy", "KAVEO_UNATTENDED=1",
            "SDL_VIDEODRIVER=x11",  // a refused X connection fails the run instead of running windowless
        };
        for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (getenv(name)) environment.push_back(std::string(name) + "=" + getenv(name));
        }
        if (setKaveoHome) environment.push_back("KAVEO_HOME=" + kaveoHome);
        // A test's own value replaces the one above (getenv would take the first).
        for (const std::string& e : extraEnvironment) {
            std::string name = e.substr(0, e.find('=') + 1);
            for (std::string& existing : environment) {
                if (existing.rfind(name, 0) == 0) existing = "";
            }
            environment.push_back(e);
        }

        std::vector<char*> argv = {(char*)KAVEO_PROGRAM_PATH};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) {
            if (!e.empty()) envp.push_back((char*)e.c_str());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        ASSERT_EQ(posix_spawn(&pid, KAVEO_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit status, or -1 when the run had to be killed at the deadline.
    int waitExit(int timeoutMs = 30000) {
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
    int run(const std::vector<std::string>& args) {
        start(args);
        return waitExit();
    }
    // The window whose whole title is exactly title, or "" after the deadline.
    std::string waitForWindow(const std::string& title, int timeoutMs = 30000) {
        std::string id;
        waitUntil([&] { return !(id = findWindow(title)).empty(); }, timeoutMs);
        return id;
    }
    // "X,Y WIDTHxHEIGHT" of the window on the screen.
    std::string windowGeometry(const std::string& id) {
        std::string shell = runTool({"xdotool", "getwindowgeometry", "--shell", id});
        auto field = [&](const std::string& name) {
            size_t at = shell.find(name + "=");
            if (at == std::string::npos) return std::string("?");
            at += name.size() + 1;
            return shell.substr(at, shell.find('\n', at) - at);
        };
        return field("X") + "," + field("Y") + " " + field("WIDTH") + "x" + field("HEIGHT");
    }
    std::string windowName(const std::string& id) { return trimLine(runTool({"xdotool", "getwindowname", id})); }
    bool waitForTitle(const std::string& id, const std::string& title, int timeoutMs = 5000) {
        return waitUntil([&] { return windowName(id) == title; }, timeoutMs);
    }
    void focus(const std::string& id) {
        runTool({"xdotool", "windowfocus", "--sync", id});
        sleepMilliseconds(300);  // SDL settles its keyboard state after the focus change
    }
    // Presses keys until the title reads title (a key sent with the focus change can be lost).
    bool pressKeysUntilTitle(const std::string& id, const std::string& keys, const std::string& title) {
        for (int attempt = 0; attempt < 3; attempt++) {
            // Held over several passes: a press and release inside one pass is never seen.
            runTool({"xdotool", "keydown", keys});
            sleepMilliseconds(120);
            runTool({"xdotool", "keyup", keys});
            if (waitForTitle(id, title, 1000)) return true;
        }
        return false;
    }
    struct Placement {
        int x, y, scale;
    };
    // Captures the window until it shows the golden picture at the placement
    // (white around it) and returns the number of wrong pixels at the deadline.
    int waitForPicture(const std::string& id, int expectedWidth, int expectedHeight, Placement at) {
        std::string golden = std::string(KAVEO_TEST_SOURCE_DIR) + "/golden/frontend_picture.png";
        int goldenWidth, goldenHeight, channels;
        unsigned char* expected = stbi_load(golden.c_str(), &goldenWidth, &goldenHeight, &channels, 3);
        if (!expected) return -1;
        std::string shot = root + "/shot.png";
        int wrong = -1;
        waitUntil(
            [&] {
                int status = -1, width = 0, height = 0;
                runTool({"import", "-window", id, shot}, &status);
                unsigned char* pixels = status == 0 ? stbi_load(shot.c_str(), &width, &height, &channels, 3) : nullptr;
                if (!pixels) return false;
                wrong = width == expectedWidth && height == expectedHeight ? 0 : width * height + 1;
                const unsigned char white[3] = {255, 255, 255};
                for (int y = 0; y < height && wrong == 0; y++) {
                    for (int x = 0; x < width; x++) {
                        int gx = (x - at.x) / at.scale, gy = (y - at.y) / at.scale;
                        bool inside = x >= at.x && y >= at.y && gx < goldenWidth && gy < goldenHeight;
                        const unsigned char* want = inside ? expected + (gy * goldenWidth + gx) * 3 : white;
                        if (memcmp(pixels + (y * width + x) * 3, want, 3) != 0) wrong++;
                    }
                }
                stbi_image_free(pixels);
                return wrong == 0;
            },
            8000);
        stbi_image_free(expected);
        return wrong;
    }
    // A configuration file in place, so that no first-run box is shown.
    void writeConfiguration(int scale) {
        writeFile(kaveoHome + "/config.txt",
                  "Up = Key w\nDown = Key s\nLeft = Key a\nRight = Key d\nStart = Key Enter\nSelect = Key \\\n"
                  "A = Key /\nB = Key .\nRewind = Key Left\nDebuggerStep = Key n\nDebuggerContinue = Key c\n"
                  "Mute = Key Ctrl-u\nPause = Key Ctrl-p\nReset = Key Ctrl-r\nShowDebugger = Key Ctrl-b\n"
                  "FullScreen = Key Ctrl-f\nShowHomePath = Key h\nShowControls = Key Ctrl-n\nScreenScale = " +
                      std::to_string(scale) + "\n");
    }
    std::string savePath(const std::string& title) { return kaveoHome + "/" + title + "/" + title + ".sav"; }
};

// Runs that open a window. The suite runs inside an X server of its own, so a
// missing display is a failure, never a reason to skip.
struct WindowProgram : ProgramFixture {
    void SetUp() override {
        ProgramFixture::SetUp();
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "no X server: run the suite through ctest (tests/own_x_server.sh)";
    }
};

// ---- command line and home directory: every run ends before a window opens ----

TEST_F(ProgramFixture, TheUsageIsPrintedForHelpAndForTooManyArguments) {
    const std::string usage = Version +
                              "Usage :kaveo -d path_to_ROM\n"
                              "\t-d -- Start with the debugger screen up and emulator paused\n"
                              "\t--dap -- Be a debug adapter: the Debug Adapter Protocol on standard input and output,\n"
                              "\t         the ROM named by the client's launch request\n"
                              "\t--dap-port N -- Let debug adapter clients attach on 127.0.0.1 port N (1-65535), one at a time\n";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, 0},
        {{"-h"}, 0},
        // Help wins wherever it stands, even among too many arguments.
        {{"-d", PictureROM, "--help"}, 0},
        {{"a", "-h", "c", "d"}, 0},
        {{"a", "b", "c", "d"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run(c.args), c.status);
        EXPECT_EQ(out(), usage);
        EXPECT_EQ(err(), "");
        // Ended before any other step: no home directory settled, no ROM folder made.
        EXPECT_FALSE(exists(kaveoHome + "/ROMs"));
        EXPECT_FALSE(exists(kaveoHome + "/config.txt"));
    }
}

TEST_F(ProgramFixture, HomeDirectoryFailuresEndWithStatusOne) {
    struct Case {
        const char* name;
        bool setHome;
        std::string kaveoHomeValue;
        bool writePointer;
        std::string pointer;
        std::string message;
    };
    std::string pointerFile = home + "/kaveo_home_path.txt";
    std::string environmentMessage =
        "The specified Kaveo home directory, " + root +
        "/missing, either does not exist or is not writable.\nPlease correct or unset the KAVEO_HOME environment "
        "variable and rerun Kaveo. Exiting...";
    auto pointerMessage = [&](const std::string& path) {
        return "The specified Kaveo home directory, " + path +
               ", either does not exist or is not writable.\nPlease correct the contents or delete the " +
               pointerFile + " file and rerun Kaveo. Exiting...";
    };
    const Case cases[] = {
        // KAVEO_HOME wins even over a valid pointer file.
        {"missing KAVEO_HOME", true, root + "/missing", true, kaveoHome, environmentMessage},
        {"pointer with a line break", false, "", true, kaveoHome + "\n", pointerMessage(kaveoHome + "\n")},
        {"empty pointer", false, "", true, "", pointerMessage("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(pointerFile.c_str());
        if (c.writePointer) writeFile(pointerFile, c.pointer);
        setKaveoHome = false;
        extraEnvironment.clear();
        if (c.setHome) extraEnvironment.push_back("KAVEO_HOME=" + c.kaveoHomeValue);
        EXPECT_EQ(run({PictureROM}), 1);
        EXPECT_EQ(out(), Version + "ERROR: " + c.message + "\n");
        EXPECT_EQ(err(), "Error: " + c.message + "\n");
    }
}

TEST_F(ProgramFixture, UnknownOptionAndCancelledROMDialog) {
    EXPECT_EQ(run({"-x"}), 1);
    std::string errors = err();
    EXPECT_EQ(errors.rfind("Unknown option -x\n", 0), 0u) << errors;
    const std::string cancelled = "Open Game Boy ROM File: cancelled\n";
    ASSERT_GE(errors.size(), cancelled.size());
    EXPECT_EQ(errors.substr(errors.size() - cancelled.size()), cancelled) << errors;
    EXPECT_EQ(out().rfind(Version, 0), 0u);
    // The ROM folder is made even though no ROM was chosen.
    EXPECT_TRUE(exists(kaveoHome + "/ROMs"));
}

TEST_F(ProgramFixture, TheHomeDirectoryChoiceIsAskedOnceAndRemembered) {
    setKaveoHome = false;
    std::string pointerFile = home + "/kaveo_home_path.txt";
    std::string defaultHome = home + "/kaveo_home";

    // Exit: nothing is written.
    // Without a pointer file its read logs the missing file.
    std::string missingPointer = Version + "ERROR: Error opening file: " + pointerFile + "\n";
    extraEnvironment = {"KAVEO_TEST_HOME_CHOICE=Exit"};
    EXPECT_EQ(run({PictureROM}), 1);
    EXPECT_EQ(out(), missingPointer);
    EXPECT_FALSE(exists(pointerFile));

    // Custom, then the picker cancelled: nothing is written either.
    extraEnvironment = {"KAVEO_TEST_HOME_CHOICE=Custom"};
    EXPECT_EQ(run({PictureROM}), 1);
    EXPECT_EQ(out(), missingPointer);
    EXPECT_FALSE(exists(pointerFile));

    // Custom with a folder that cannot be written: said, and (unattended, with
    // only one answer to give) the run ends instead of asking forever.
    extraEnvironment = {"KAVEO_TEST_HOME_CHOICE=Custom", "KAVEO_TEST_FOLDER_DIALOG=" + root + "/nowhere"};
    EXPECT_EQ(run({PictureROM}), 1);
    EXPECT_EQ(out(), missingPointer + "ERROR: Selected directory (" + root +
                         "/nowhere) is not writable.  Please choose a writable directory for the Kaveo home "
                         "directory.\n");
    EXPECT_FALSE(exists(pointerFile));

    // The unattended answer is the box's default button.
    extraEnvironment = {};
    EXPECT_EQ(run({}), 1);
    std::string expectedBox =
        "Attention!: Kaveo has no home directory set. This is a required directory that will be used for storage "
        "of ROMs, save states, and other files.\nTo set the Kaveo home directory, you have 3 options:\n\n1) "
        "'Default': Use and, if needed, create the default Kaveo home directory at " +
        defaultHome +
        ".\n2) 'Custom': Select a custom Kaveo home directory.\n3) 'Exit': Exit Kaveo and set the KAVEO_HOME "
        "environment variable to a directory of your choice.\n\nIf options 1) or 2) are selected, a small text "
        "file with the Kaveo home directory path will be created at " +
        pointerFile +
        ".\nThe path in this file can be changed at any time. You can avoid creation of this text file by choosing "
        "option 3).\n";
    EXPECT_EQ(err().rfind(expectedBox, 0), 0u) << err();
    EXPECT_EQ(readFile(pointerFile), defaultHome);  // no terminator, no line break
    EXPECT_TRUE(exists(defaultHome + "/ROMs"));

    // Remembered: not asked again.
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(err().find("Attention!"), std::string::npos);

    // A pointer file too long to be a path is ignored and the user is asked; Custom with a folder.
    writeFile(pointerFile, std::string(1041, 'x'));
    std::string custom = root + "/custom";
    mkdir(custom.c_str(), 0755);
    extraEnvironment = {"KAVEO_TEST_HOME_CHOICE=Custom", "KAVEO_TEST_FOLDER_DIALOG=" + custom};
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(err().rfind("Attention!: ", 0), 0u);
    EXPECT_EQ(readFile(pointerFile), custom);
    EXPECT_TRUE(exists(custom + "/ROMs"));
}

// ---- the window ----

TEST_F(WindowProgram, FailuresThatEndTheRunEndWithStatusOne) {
    std::string notAROM = root + "/not a rom.gb";
    writeFile(notAROM, "too short to be a cartridge");
    struct Case {
        const char* name;
        std::string rom;
        std::vector<std::string> environment;
        std::string message;  // the start of the reported text
    };
    const Case cases[] = {
        {"not a cartridge", notAROM, {}, ""},
        {"no such video driver", PictureROM, {"SDL_VIDEODRIVER=none of these"}, "Error initing the emulator!  Reason: "},
        // SDL would fall back to its offscreen driver and run the game unseen.
        {"no display that answers", PictureROM, {"SDL_VIDEODRIVER=", "DISPLAY=:9999", "WAYLAND_DISPLAY="},
         "Error initing the emulator!  Reason: no display to show the window on"},
        {"save directory taken by a file", PictureROM, {}, "A file already exists at " + kaveoHome + "/" + PictureTitle},
    };
    writeFile(kaveoHome + "/" + PictureTitle, "not a directory");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        extraEnvironment = c.environment;
        EXPECT_EQ(run({c.rom}), 1);
        EXPECT_NE(out().find("\nERROR: " + c.message), std::string::npos) << out();
        EXPECT_NE(err().find("Error: " + c.message), std::string::npos) << err();
    }
    // Nothing was made for a game that never ran.
    EXPECT_FALSE(exists(kaveoHome + "/untitled"));
}

TEST_F(WindowProgram, ShowsThePictureAndQuitsCleanlyOnSigterm) {
    start({"-x", PictureROM});
    std::string id = waitForWindow(PictureTitle + " ");
    ASSERT_FALSE(id.empty()) << err();
    // The first frames show white while the game sets up (and a fresh shader
    // cache is built), so the window is captured until the picture settles.
    EXPECT_EQ(waitForPicture(id, 640, 576, {0, 0, 4}), 0);

    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
    EXPECT_EQ(err().rfind("Unknown option -x\n", 0), 0u);
}

TEST_F(WindowProgram, AResizedWindowKeepsAnIntegerScaleCentred) {
    start({PictureROM});
    std::string id = waitForWindow(PictureTitle + " ");
    ASSERT_FALSE(id.empty()) << err();
    // At the screen's corner, so that the capture is never cut by the screen's edge.
    runTool({"xdotool", "windowmove", id, "0", "0"});
    runTool({"xdotool", "windowsize", id, "1000", "700"});
    EXPECT_EQ(waitForPicture(id, 1000, 700, {180, 62, 4}), 0);
    runTool({"xdotool", "windowsize", id, "500", "700"});
    EXPECT_EQ(waitForPicture(id, 500, 700, {10, 134, 3}), 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

// Scale 8 is 1280 by 1152: taller than the 1024 lines of the test display. A
// scale of 100 placed its window far off the top left before it was shrunk.
TEST_F(WindowProgram, AWindowTooBigForTheDisplayIsShrunkAndCentred) {
    for (int scale : {8, 100, 2147483647}) {
        SCOPED_TRACE(scale);
        writeConfiguration(scale);
        start({PictureROM});
        // The first, oversized window and its renderer take a while in a sanitized build.
        std::string id = waitForWindow(PictureTitle + " ", 30000);
        ASSERT_FALSE(id.empty()) << err();
        // 1120 by 1008 in the middle of the 1280 by 1024 screen: all of it visible.
        std::string geometry;
        waitUntil([&] { return (geometry = windowGeometry(id)) == "80,8 1120x1008"; }, 5000);
        EXPECT_EQ(geometry, "80,8 1120x1008");
        if (scale == 8) {
            runTool({"xdotool", "windowmove", id, "0", "0"});
            EXPECT_EQ(waitForPicture(id, 1120, 1008, {0, 0, 7}), 0);
        }
        kill(pid, SIGTERM);
        EXPECT_EQ(waitExit(), 128 + SIGTERM);
        // The scale config.txt asked for, even one too large to try.
        std::string message = "The Kaveo window is too big for your display.  We have shrank the window size from " +
                              std::to_string(scale) + " times to 7 times the scale of the GameBoy screen.";
        EXPECT_NE(out().find("ERROR: " + message + "\n"), std::string::npos) << out();
        EXPECT_NE(err().find("Error: " + message + "\n"), std::string::npos) << err();
    }
}

TEST_F(WindowProgram, TheOpenFileDialogOpensTheChosenROM) {
    ASSERT_FALSE(runTool({"sh", "-c", "command -v zenity"}).empty()) << "needs zenity";
    // The real dialog: not unattended, and nothing else that would show a box.
    writeConfiguration(4);
    extraEnvironment = {"KAVEO_UNATTENDED=0"};
    start({});
    std::string dialog = waitForWindow("Open Game Boy ROM File");
    ASSERT_FALSE(dialog.empty()) << err();
    // The dialog starts in the ROM folder; a path is typed after Ctrl+L.
    sleepMilliseconds(800);
    runTool({"xdotool", "windowfocus", "--sync", dialog});
    runTool({"xdotool", "key", "ctrl+l"});
    sleepMilliseconds(400);
    runTool({"xdotool", "type", PictureROM});
    sleepMilliseconds(400);
    runTool({"xdotool", "key", "Return"});
    EXPECT_FALSE(waitForWindow(PictureTitle + " ").empty()) << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

TEST_F(WindowProgram, TheCloseButtonQuitsCleanly) {
    start({PictureROM});
    std::string id = waitForWindow(PictureTitle + " ");
    ASSERT_FALSE(id.empty()) << err();
    ASSERT_TRUE(sendCloseRequest(std::stoul(id)));
    EXPECT_EQ(waitExit(5000), 0);
}

// A ROM inside a Zip archive plays under its header's title; an archive
// without a ROM ends the run as any refused ROM does, leaving nothing behind.
TEST_F(WindowProgram, AZippedROMPlaysAndAnArchiveWithoutOneEndsWithStatusOne) {
    std::string picture = readFile(PictureROM);
    ASSERT_FALSE(picture.empty());
    auto archive = [](const std::vector<zip_archives::Entry>& entries) {
        std::vector<uint8_t> bytes = zip_archives::makeArchive(entries);
        return std::string(bytes.begin(), bytes.end());
    };
    std::string zipped = root + "/picture.zip";
    writeFile(zipped, archive({{"frontend_picture.gb", std::vector<uint8_t>(picture.begin(), picture.end()), true}}));
    start({zipped});
    EXPECT_FALSE(waitForWindow(PictureTitle + " ").empty()) << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
    EXPECT_TRUE(exists(kaveoHome + "/" + PictureTitle));

    std::string notes = root + "/notes.zip";
    writeFile(notes, archive({{"a.txt", {'a'}}, {"b.txt", {'b'}}}));
    std::string message = "Could not open ROM: " + notes + ". The archive holds no Game Boy ROM.";
    EXPECT_EQ(run({notes}), 1);
    EXPECT_NE(out().find("\nERROR: " + message), std::string::npos) << out();
    EXPECT_NE(err().find("Error: " + message), std::string::npos) << err();
    EXPECT_FALSE(exists(kaveoHome + "/untitled"));
}

TEST_F(WindowProgram, NoticesAndSuffixesInTheTitle) {
    // "-d" without the debugger window still starts paused; the ROM comes from the dialog.
    extraEnvironment = {"KAVEO_TEST_ROM_DIALOG=" + PictureROM};
    start({"-d"});
    std::string id = waitForWindow(PictureTitle + "  -- Paused");
    ASSERT_FALSE(id.empty()) << err();

    focus(id);
    // Pause toggles: running again.
    ASSERT_TRUE(pressKeysUntilTitle(id, "ctrl+p", PictureTitle + " ")) << windowName(id);
    std::string notice = PictureTitle + "  -- Kaveo Home Directory: " + kaveoHome;
    ASSERT_TRUE(pressKeysUntilTitle(id, "h", notice)) << windowName(id);
    auto shown = std::chrono::steady_clock::now();
    // Mute: the suffix changes at once, the notice keeps its time.
    ASSERT_TRUE(pressKeysUntilTitle(id, "ctrl+u", PictureTitle + "  -- Muted -- Kaveo Home Directory: " + kaveoHome))
        << windowName(id);
    EXPECT_TRUE(waitForTitle(id, PictureTitle + "  -- Muted", 4000)) << windowName(id);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 3.5);

    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

// ---- sound ----

TEST_F(WindowProgram, SoundPlaysAndMuteSilencesIt) {
    // SDL's disk driver writes what the device plays, in real time, as raw S16LE stereo.
    std::string audio = root + "/audio.raw";
    extraEnvironment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio};
    start({SoundROM});
    std::string id = waitForWindow(SoundTitle + " ");
    ASSERT_FALSE(id.empty()) << err();
    focus(id);  // before the stretch that is checked: the focus change can hold up a pass
    sleepMilliseconds(4500);
    ASSERT_TRUE(pressKeysUntilTitle(id, "ctrl+u", SoundTitle + "  -- Muted")) << windowName(id);
    sleepMilliseconds(1000);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);

    std::string bytes = readFile(audio);
    std::vector<int16_t> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); i++) memcpy(&left[i], &bytes[i * 4], 2);
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < left.size(); i++) {
        if (left[i] != 0) {
            if (first < 0) first = (int64_t)i;
            last = (int64_t)i;
        }
    }
    ASSERT_GE(first, 0) << "no sound at all";
    // Muted: silence to the end (the device stops taking frames).
    EXPECT_GT((int64_t)left.size() - last, 44100 / 4);
    // Playing: after two seconds (start-up, with its slow first frames, fills
    // the queue) the wave plays on. A pass held up by more than 1000 frames'
    // worth (about 23 ms, easily reached on a loaded machine: 17% silence was
    // seen with two suites running on two busy cores) empties the queue by the
    // stall rule and leaves a gap, so only that the sound keeps playing is
    // checked here; the simulated hour checks the steady queue exactly.
    int64_t silent = 0, gap = 0, checked = 0;
    for (int64_t i = first + 2 * 44100; i < last - 4096; i++, checked++) {
        gap = left[i] == 0 ? gap + 1 : 0;
        if (gap > 100) silent++;  // longer than the wave's own half period
    }
    EXPECT_GT(checked, 44100 * 2);
    EXPECT_LT(silent, checked / 2);
}

// ---- battery files ----

struct ClockTail {
    int64_t counted;  // seconds the clock registers hold
    int64_t time;     // wall-clock time of the last update
};

ClockTail readClockTail(const std::string& bytes) {
    const unsigned char* tail = (const unsigned char*)bytes.data() + 8192;
    int64_t days = tail[12] + 256 * (tail[16] & 1);
    ClockTail clock;
    clock.counted = tail[0] + 60 * tail[4] + 3600 * tail[8] + 86400 * days;
    memcpy(&clock.time, tail + 40, 8);
    return clock;
}

TEST_F(WindowProgram, BatteryRAMSurvivesAKillAndARestartAndTheClockAdvances) {
    std::string save = savePath(BatteryTitle);
    auto counterIs = [&](int value) {
        std::string bytes = readFile(save);
        return (int64_t)bytes.size() == BatteryFileSize && bytes[0] == value && (unsigned char)bytes[1] == 0x5A;
    };
    start({BatteryROM});
    ASSERT_TRUE(waitUntil([&] { return counterIs(1); }, 10000)) << err();
    sleepMilliseconds(1200);  // the clock tail is brought up to date every frame
    kill(pid, SIGKILL);
    EXPECT_EQ(waitExit(), 128 + SIGKILL);
    // What the game wrote is on disk although the program never closed the file.
    ASSERT_TRUE(counterIs(1));
    ClockTail first = readClockTail(readFile(save));
    EXPECT_NEAR((double)first.time, (double)time(nullptr), 3.0);
    EXPECT_EQ(err().find("Invalid cart RAM file"), std::string::npos);

    sleepMilliseconds(2000);
    start({BatteryROM});
    ASSERT_TRUE(waitUntil([&] { return counterIs(2); }, 10000)) << err();
    sleepMilliseconds(300);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
    ClockTail second = readClockTail(readFile(save));
    // The clock counted the time the program was not running.
    EXPECT_GE(second.time - first.time, 2);
    EXPECT_GE(second.counted - first.counted, 2);
    EXPECT_LE(second.counted - first.counted, second.time - first.time + 1);

    start({BatteryROM});
    ASSERT_TRUE(waitUntil([&] { return counterIs(3); }, 10000)) << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);
}

TEST_F(WindowProgram, AWrongSizedSaveIsBackedUpAndReplaced) {
    std::string directory = kaveoHome + "/" + BatteryTitle;
    mkdir(directory.c_str(), 0755);
    writeFile(savePath(BatteryTitle), "ten bytes!");
    start({BatteryROM});
    ASSERT_TRUE(waitUntil(
        [&] {
            std::string bytes = readFile(savePath(BatteryTitle));
            return (int64_t)bytes.size() == BatteryFileSize && bytes[0] == 1;
        },
        10000))
        << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(), 128 + SIGTERM);

    std::string errors = err();
    std::string prefix = "Error: Invalid cart RAM file: " + directory + "/" + BatteryTitle +
                         ".sav! This file will be copied to " + directory + "/";
    size_t at = errors.find(prefix);
    ASSERT_NE(at, std::string::npos) << errors;
    std::string backupName = errors.substr(at + prefix.size(), errors.find(' ', at + prefix.size()) - at - prefix.size());
    EXPECT_EQ(backupName.size(), BatteryTitle.size() + 1 + 8 + 1 + 6 + 4) << backupName;  // _MMddyyyy_HHmmss.sav
    EXPECT_EQ(readFile(directory + "/" + backupName), "ten bytes!");
    EXPECT_NE(errors.find(" and a new file will be created.\n", at), std::string::npos);
}

}  // namespace
