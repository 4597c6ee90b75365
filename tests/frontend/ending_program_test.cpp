// The real kaveo program ended by SIGTERM, SIGINT and SIGHUP in every state,
// its boxes and dialogs really shown (not unattended); a run without a sound
// device; the demo ROM a new home directory gets; the open-file dialog's filters.
// Runs need an X server (the suite is started under Xvfb).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/program_runs.h"

namespace {

using namespace program_runs;

const std::string DemoROM = KAVEO_ROM_DIR "/demo.gb";
const std::string DemoTitle = "DEMO";
const std::string PictureROM = KAVEO_ROM_DIR "/frontend_picture.gb";
const std::string PictureTitle = "FRONTEND_PICTUR";
const std::string BatteryROM = KAVEO_ROM_DIR "/frontend_battery.gb";
const std::string BatteryTitle = "FRONTEND_BATTER";
const std::string NoSoundNotice = "Could not open sound device -- playing without sound";

// A run of its own: HOME, cache and (unless a test takes it away) KAVEO_HOME
// in a fresh folder. Boxes and dialogs wait for a person unless a test asks
// for the unattended switch.
struct EndingFixture : ::testing::Test {
    std::string root, home, kaveoHome;
    pid_t pid = -1;

    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "no X server: run the suite through ctest (tests/own_x_server.sh)";
        char pattern[] = "/tmp/kaveo-ending-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        home = root + "/home";
        kaveoHome = root + "/kaveo home";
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

    std::string out() { return readFile(root + "/out.txt"); }
    std::string err() { return readFile(root + "/err.txt"); }

    // environment: NAME=value entries that replace or add to the run's own;
    // "NAME=" alone removes NAME.
    void start(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        std::vector<std::string> entries = {
            "HOME=" + home, "XDG_CACHE_HOME=" + root + "/cache", "KAVEO_HOME=" + kaveoHome,
            "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11", "KAVEO_UNATTENDED=0",
        };
        for (const char* name : {"DISPLAY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (getenv(name)) entries.push_back(std::string(name) + "=" + getenv(name));
        }
        for (const std::string& e : environment) {
            std::string name = e.substr(0, e.find('=') + 1);
            for (std::string& existing : entries) {
                if (existing.rfind(name, 0) == 0) existing = "";
            }
            if (e != name) entries.push_back(e);
        }
        std::vector<char*> argv = {(char*)KAVEO_PROGRAM_PATH};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : entries) {
            if (!e.empty()) envp.push_back((char*)e.c_str());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (root + "/out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root + "/err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid, KAVEO_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit status (128 + the signal for a process the signal killed), or
    // -1 when the run was still there at the deadline and had to be killed.
    int waitExit(int timeoutMs) {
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
    int run(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        start(args, environment);
        return waitExit(30000);
    }
    std::string waitForWindow(const std::string& title, int timeoutMs = 30000) {
        std::string id;
        waitUntil([&] { return !(id = findWindow(title)).empty(); }, timeoutMs);
        return id;
    }
    // SDL's own message box has a UTF-8 title that xdotool cannot search for.
    bool waitForBox(const std::string& title, int timeoutMs = 30000) {
        return waitUntil(
            [&] { return runTool({"xwininfo", "-root", "-tree"}).find("\"" + title + "\"") != std::string::npos; },
            timeoutMs);
    }
    std::string windowName(const std::string& id) { return trimLine(runTool({"xdotool", "getwindowname", id})); }
    // Focuses the window and holds the keys over several passes until done() (a key sent with the focus change can be lost).
    bool pressKeysUntil(const std::string& id, const std::string& keys, const std::function<bool()>& done,
                        int attemptMs = 1500) {
        runTool({"xdotool", "windowfocus", "--sync", id});
        sleepMilliseconds(300);
        for (int attempt = 0; attempt < 3; attempt++) {
            // Held over several passes: a press and release inside one pass is never seen.
            runTool({"xdotool", "keydown", keys});
            sleepMilliseconds(120);
            runTool({"xdotool", "keyup", keys});
            if (waitUntil(done, attemptMs)) return true;
        }
        return false;
    }
    void writeConfiguration() {
        writeFile(kaveoHome + "/config.txt",
                  "Up = Key w\nDown = Key s\nLeft = Key a\nRight = Key d\nStart = Key Enter\nSelect = Key \\\n"
                  "A = Key /\nB = Key .\nRewind = Key Left\nDebuggerStep = Key n\nDebuggerContinue = Key c\n"
                  "Mute = Key Ctrl-u\nPause = Key Ctrl-p\nReset = Key Ctrl-r\nShowDebugger = Key Ctrl-b\n"
                  "FullScreen = Key Ctrl-f\nShowHomePath = Key h\nShowControls = Key Ctrl-n\nScreenScale = 2\n");
    }
    std::string savePath(const std::string& title) { return kaveoHome + "/" + title + "/" + title + ".sav"; }
};

// ---- signals ----

struct SignalCase {
    const char* state;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool writeConfiguration;
    // Brings the program into the state; false when it never got there.
    std::function<bool(EndingFixture*)> reach;
    int signal;
};

TEST_F(EndingFixture, ASignalEndsTheProgramInEveryStateWithStatus128PlusItsNumber) {
    ASSERT_FALSE(runTool({"sh", "-c", "command -v zenity"}).empty()) << "needs zenity";
    std::string notARom = root + "/not a rom.gb";
    writeFile(notARom, "too short to be a cartridge");
    auto window = [](const std::string& title) {
        return [title](EndingFixture* f) { return !f->waitForWindow(title).empty(); };
    };
    auto box = [](const std::string& title) { return [title](EndingFixture* f) { return f->waitForBox(title); }; };
    auto battery = [](EndingFixture* f) {
        return waitUntil(
            [&] {
                std::string bytes = readFile(f->savePath(BatteryTitle));
                return bytes.size() > 2 && bytes[0] == 1 && (unsigned char)bytes[1] == 0x5A;
            },
            30000);
    };
    // Ctrl+N in the game's window: the box comes up from inside the main loop.
    auto controlsFromTheGame = [](EndingFixture* f) {
        std::string id = f->waitForWindow(PictureTitle + " ");
        // The box is a zenity process, slow to come up.
        return !id.empty() &&
               f->pressKeysUntil(id, "ctrl+n", [&] { return f->waitForBox("Kaveo Controls", 0); }, 8000);
    };
    auto pausedByKey = [](EndingFixture* f) {
        std::string id = f->waitForWindow(PictureTitle + " ");
        return !id.empty() && f->pressKeysUntil(id, "ctrl+p", [&] { return f->windowName(id) == PictureTitle + "  -- Paused"; });
    };
    // The question's second button, Custom, brings up the folder dialog.
    auto folderDialog = [](EndingFixture* f) {
        std::string question = f->waitForWindow("Attention!");
        if (question.empty()) return false;
        runTool({"xdotool", "windowfocus", "--sync", question});
        sleepMilliseconds(300);
        runTool({"xdotool", "key", "Tab", "Return"});
        return !f->waitForWindow("Choose Kaveo Home Directory").empty();
    };
    const std::vector<SignalCase> cases = {
        {"playing", {BatteryROM}, {}, true, battery, SIGTERM},
        {"playing", {PictureROM}, {}, true, window(PictureTitle + " "), SIGINT},
        {"playing", {PictureROM}, {}, true, window(PictureTitle + " "), SIGHUP},
        {"paused", {PictureROM}, {}, true, pausedByKey, SIGTERM},
        {"paused with the debugger open", {"-d", PictureROM}, {}, true, window("Debugger"), SIGINT},
        {"an error box", {notARom}, {}, true, box("Error"), SIGTERM},
        {"an error box", {notARom}, {}, true, box("Error"), SIGINT},
        {"the home-directory question", {PictureROM}, {"KAVEO_HOME="}, true, box("Attention!"), SIGTERM},
        {"the home-directory question", {PictureROM}, {"KAVEO_HOME="}, true, box("Attention!"), SIGHUP},
        {"the first run's controls help", {PictureROM}, {}, false, box("Kaveo Controls"), SIGTERM},
        {"the controls help during play", {PictureROM}, {}, true, controlsFromTheGame, SIGTERM},
        {"the controls help during play", {PictureROM}, {}, true, controlsFromTheGame, SIGINT},
        {"the open-file dialog", {}, {}, true, window("Open Game Boy ROM File"), SIGTERM},
        {"the open-file dialog", {}, {}, true, window("Open Game Boy ROM File"), SIGINT},
        {"the folder dialog", {PictureROM}, {"KAVEO_HOME="}, true, folderDialog, SIGTERM},
        {"the folder dialog", {PictureROM}, {"KAVEO_HOME="}, true, folderDialog, SIGINT},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(std::string(c.state) + ", " + strsignal(c.signal));
        unlink((kaveoHome + "/config.txt").c_str());
        unlink((home + "/kaveo_home_path.txt").c_str());
        if (c.writeConfiguration) writeConfiguration();
        start(c.args, c.environment);
        ASSERT_TRUE(c.reach(this)) << err();
        kill(pid, c.signal);
        // A person sees it end at once; a sanitized build on a busy machine may take longer.
        EXPECT_EQ(waitExit(10000), 128 + c.signal) << err();
        // Nothing of the run stays on the screen: no box, no dialog, no zenity.
        EXPECT_TRUE(waitUntil(
            [&] {
                std::string tree = runTool({"xwininfo", "-root", "-tree"});
                for (const char* title : {"\"Error\"", "\"Attention!\"", "\"Kaveo Controls\"",
                                          "\"Open Game Boy ROM File\"", "\"Choose Kaveo Home Directory\""}) {
                    if (tree.find(title) != std::string::npos) return false;
                }
                return true;
            },
            10000));
    }
    // What the game wrote before the signal is in its battery file.
    std::string bytes = readFile(savePath(BatteryTitle));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ((unsigned char)bytes[1], 0x5A);
}

// ---- no sound device ----

// SDL's disk driver cannot open a file in a folder that does not exist: the
// same failure as a machine without a sound card.
TEST_F(EndingFixture, WithoutASoundDeviceTheGamePlaysOnSilentAndTheTitleSaysSo) {
    writeConfiguration();
    start({DemoROM}, {"KAVEO_UNATTENDED=1", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + root + "/missing/audio.raw"});
    std::string id = waitForWindow(DemoTitle + "  -- " + NoSoundNotice);
    ASSERT_FALSE(id.empty()) << out() << err();
    // The notice goes after its time like any other.
    EXPECT_TRUE(waitUntil([&] { return windowName(id) == DemoTitle + " "; }, 10000)) << windowName(id);
    // The demo runs: its background scrolls.
    std::string first = root + "/first.png", second = root + "/second.png";
    runTool({"import", "-window", id, first});
    EXPECT_TRUE(waitUntil(
        [&] {
            runTool({"import", "-window", id, second});
            std::string a = readFile(first), b = readFile(second);
            return !a.empty() && !b.empty() && a != b;
        },
        5000));
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(10000), 128 + SIGTERM);
    // Logged as before, but no box.
    EXPECT_NE(out().find("\nERROR: Could not open sound device. Reason: "), std::string::npos) << out();
    EXPECT_EQ(err().find("Error: Could not open sound device"), std::string::npos) << err();
}

// ---- the first run ----

TEST_F(EndingFixture, ANewROMsFolderGetsTheDemoROMAndAnExistingOneIsLeftAlone) {
    writeConfiguration();
    std::string folder = kaveoHome + "/ROMs";
    std::string demo = folder + "/demo.gb";
    // The dialog is answered with the demo the run has just put there: it plays.
    start({}, {"KAVEO_UNATTENDED=1", "KAVEO_TEST_ROM_DIALOG=" + demo});
    EXPECT_FALSE(waitForWindow(DemoTitle + " ").empty()) << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(10000), 128 + SIGTERM);
    EXPECT_EQ(readFile(demo), readFile(DemoROM));

    // A folder that exists is the player's: nothing is added, nothing replaced.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
    };
    const Case cases[] = {
        {"the demo deleted", {}},
        {"a ROM of the player's", {{"mine.gb", "the player's bytes"}}},
        {"a file of the player's named as the demo", {{"demo.gb", "the player's own demo.gb"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system(("rm -rf '" + folder + "'").c_str());
        mkdir(folder.c_str(), 0755);
        for (const auto& file : c.files) writeFile(folder + "/" + file.first, file.second);
        EXPECT_EQ(run({}, {"KAVEO_UNATTENDED=1"}), 1);  // the dialog cancelled
        std::string listing = runTool({"ls", "-A", folder});
        std::string expected;
        for (const auto& file : c.files) {
            expected += file.first + "\n";
            EXPECT_EQ(readFile(folder + "/" + file.first), file.second);
        }
        EXPECT_EQ(listing, expected);
    }
}

// ---- the open-file dialog ----

// A stand-in for zenity on the path records how it was asked and cancels.
TEST_F(EndingFixture, TheOpenFileDialogOffersZipArchivesBesideROMs) {
    writeConfiguration();
    std::string bin = root + "/bin";
    mkdir(bin.c_str(), 0755);
    writeFile(bin + "/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + root +
                                   "/zenity-arguments'\nexit 1\n");
    chmod((bin + "/zenity").c_str(), 0755);
    EXPECT_EQ(run({}, {"PATH=" + bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}), 1);
    EXPECT_EQ(readFile(root + "/zenity-arguments"),
              "--file-selection\n--title=Open Game Boy ROM File\n--filename=" + kaveoHome +
                  "/ROMs/\n--file-filter=Game Boy ROMs | *.gb *.gbc *.sgb *.zip\n--file-filter=All Files | *\n");
}

}  // namespace
