// A cartridge whose header checksum does not match runs, and the real program
// says so once: a log line, and the notice in the window title for two seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/program_runs.h"

namespace {

using namespace program_runs;

// With no notice the window title is this name and one space. While a notice shows, it is the
// name, two spaces, "-- " and the notice.
const std::string Title = "FRONTEND_PICTUR";
const std::string Notice = "Header checksum does not match: a Game Boy would not start this cartridge";

struct CartridgeNotice : ::testing::Test {
    std::string root;
    // Above zero only while a started program has not been waited for. quit() puts it back to -1,
    // so TearDown never signals a process id the system may have given to another process.
    pid_t pid = -1;

    void SetUp() override {
        char pattern[] = "/tmp/kaveo-notice-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        mkdir((root + "/home").c_str(), 0755);
        mkdir((root + "/kaveo").c_str(), 0755);
        mkdir((root + "/cache").c_str(), 0755);
    }
    void TearDown() override {
        // Reached with a live program when an ASSERT ended the test early. Waiting after the kill
        // makes sure nothing still writes into the folder when it is removed.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::string command = "rm -rf '" + root + "'";
        system(command.c_str());
    }

    void start(const std::string& rom) {
        std::vector<std::string> environment = {"HOME=" + root + "/home", "XDG_CACHE_HOME=" + root + "/cache",
                                                "KAVEO_HOME=" + root + "/kaveo", "SDL_AUDIODRIVER=dummy",
                                                "KAVEO_UNATTENDED=1", "SDL_VIDEODRIVER=x11"};
        // The child gets only this list, not the test's whole environment, so what it needs to
        // reach the X server is copied here. Unset names are skipped, since a std::string cannot
        // be built from null.
        for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (getenv(name)) environment.push_back(std::string(name) + "=" + getenv(name));
        }
        std::vector<char*> envp;
        // These are pointers into the strings of environment, so nothing may be added to or
        // removed from it before the spawn.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv = {(char*)KAVEO_PROGRAM_PATH, (char*)rom.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = root + "/out.txt";
        std::string err = root + "/err.txt";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(posix_spawn(&pid, KAVEO_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    std::string windowName(const std::string& id) { return trimLine(runTool({"xdotool", "getwindowname", id})); }
    // Returns 143 both for a program killed by SIGTERM (128 + 15) and for one that exits with 143.
    // Returns -1 if it still runs after 30 seconds; pid then stays set and TearDown kills it.
    int quit() {
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000);
        if (!ended) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(CartridgeNotice, AHeaderChecksumThatDoesNotMatchIsSaidOnceAndTheGameRuns) {
    std::string rom = readFile(KAVEO_ROM_DIR "/frontend_picture.gb");
    ASSERT_GT(rom.size(), 0x150u);
    // The header checksum byte. XOR with a value other than zero changes any byte, so the sum
    // cannot match by chance if the ROM's own was right.
    rom[0x14D] = (char)(rom[0x14D] ^ 0x5A);
    rom[0x14E] = (char)(rom[0x14E] ^ 0x01);  // the global sum too: neither refuses
    std::string path = root + "/damaged.gb";
    writeFile(path, rom);
    start(path);

    std::string id;
    // The pattern fits the title with or without the notice, and the lambda's assignment leaves
    // the window's id for the checks below.
    ASSERT_TRUE(waitUntil([&] { return !(id = findWindow(Title + " .*")).empty(); }, 30000))
        << readFile(root + "/err.txt");
    EXPECT_TRUE(waitUntil([&] { return windowName(id) == Title + "  -- " + Notice; }, 5000)) << windowName(id);
    // Gone after its two seconds, and not said again.
    EXPECT_TRUE(waitUntil([&] { return windowName(id) == Title + " "; }, 6000)) << windowName(id);
    sleepMilliseconds(500);
    EXPECT_EQ(windowName(id), Title + " ");
    EXPECT_EQ(quit(), 128 + SIGTERM);

    std::string out = readFile(root + "/out.txt");
    size_t first = out.find(Notice + "\n");
    ASSERT_NE(first, std::string::npos) << out;
    // Searching from one past the first match finds any second copy of the notice.
    EXPECT_EQ(out.find(Notice, first + 1), std::string::npos) << out;
    EXPECT_EQ(readFile(root + "/err.txt").find(Notice), std::string::npos) << "no message box";
}

}  // namespace
