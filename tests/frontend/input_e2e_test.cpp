// Input end to end: the real program under Xvfb with the default config.txt of
// its first run, keys sent from outside with xdotool, the demo cartridge's
// smiley found in screenshots of the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

const char* const DemoROM = KAVEO_ROM_DIR "/demo.gb";
const std::string DemoTitle = "DEMO";

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        sleepMs(50);
    }
    return condition();
}

// Standard output of a fixed command line, trailing line breaks removed.
std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Point {
    int x = -1;
    int y = -1;
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// The demo's smiley is the only black above the panel (the background is
// white and grey): its top-left black pixel, in Game Boy pixels at scale 4.
constexpr int PanelTop = 104;

Point findSmiley(const unsigned char* pixels, int width, int height) {
    if (width != 640 || height != 576) return {};
    Point found;
    for (int y = 0; y < PanelTop; y++) {
        for (int x = 0; x < 160; x++) {
            const unsigned char* p = pixels + ((y * 4 + 1) * width + (x * 4 + 1)) * 3;
            if (p[0] != 0 || p[1] != 0 || p[2] != 0) continue;
            if (found.y < 0) found.y = y;
            if (found.x < 0 || x < found.x) found.x = x;
        }
    }
    return found;
}

class InputEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // The suite runs inside an X server of its own: a missing display is a failure.
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "no X server: run the suite through ctest (tests/own_x_server.sh)";
        char pattern[] = "/tmp/kaveo-input-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        kaveoHome = root + "/home";
        mkdir(kaveoHome.c_str(), 0755);
        mkdir((root + "/user").c_str(), 0755);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!root.empty()) system(("rm -rf '" + root + "'").c_str());
    }

    void start() {
        pid = fork();
        if (pid == 0) {
            setenv("HOME", (root + "/user").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root + "/user").c_str(), 1);
            setenv("KAVEO_HOME", kaveoHome.c_str(), 1);
            setenv("KAVEO_UNATTENDED", "1", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (!freopen((root + "/out.txt").c_str(), "w", stdout)) _exit(126);
            if (!freopen((root + "/err.txt").c_str(), "w", stderr)) _exit(126);
            execl(KAVEO_PROGRAM_PATH, KAVEO_PROGRAM_PATH, DemoROM, (char*)nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }
    int stop() {
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string title() { return commandOutput("xdotool getwindowname " + window); }
    bool titleShows(const std::string& notice, int timeoutMs) {
        return waitFor([&] { return title().find(notice) != std::string::npos; }, timeoutMs);
    }
    // Holds the keys down until the title carries the notice. A press and
    // release inside one pass is never seen as a press, and a slow (sanitized)
    // build has long passes, so the keys stay down until the program answers.
    bool pressUntilNotice(const std::string& keys, const std::string& notice) {
        commandOutput("xdotool keydown " + keys);
        bool shown = titleShows(notice, 8000);
        commandOutput("xdotool keyup " + keys);
        return shown;
    }
    Point smiley() {
        std::string shot = root + "/shot.png";
        if (system(("import -window " + window + " '" + shot + "' 2>/dev/null").c_str()) != 0) return {};
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 3);
        if (!pixels) return {};
        Point found = findSmiley(pixels, width, height);
        stbi_image_free(pixels);
        return found;
    }
    // Taps a key until the smiley has moved, then returns where it rests. A
    // tap inside one pass is never seen and a loaded, sanitized build has long
    // passes, so each try holds the key twice as long as the one before.
    Point hold(const char* key, const Point& from) {
        Point now = from;
        double seconds = 0.1;
        for (int attempt = 0; attempt < 6 && now == from; attempt++, seconds *= 2) {
            std::string keys = key;
            commandOutput("xdotool keydown " + keys + " sleep " + std::to_string(seconds) + " keyup " + keys);
            Point last = smiley();
            waitFor([&] {
                now = smiley();
                bool still = now == last;
                last = now;
                return still;
            }, 5000);
        }
        return now;
    }

    std::string root, kaveoHome, window;
    pid_t pid = -1;
};

TEST_F(InputEndToEnd, DefaultKeysMoveTheSmileyAndSlotsSaveAndRestore) {
    start();
    ASSERT_TRUE(waitFor([&] {
        window = commandOutput("xdotool search --name '^" + DemoTitle + " '");
        window = window.substr(0, window.find('\n'));
        return !window.empty();
    }, 30000)) << fileText(root + "/err.txt");
    // First run: the default file was written and its controls help shown.
    EXPECT_NE(fileText(kaveoHome + "/config.txt").find("Up = Key w, Gamepad Up\r\n"), std::string::npos);
    EXPECT_EQ(fileText(root + "/err.txt").rfind("Kaveo Controls: Below are the keyboard and gamepad controls", 0),
              0u);

    commandOutput("xdotool windowfocus --sync " + window);
    sleepMs(300);
    Point start;
    ASSERT_TRUE(waitFor([&] { return (start = smiley()).x >= 0; }, 8000)) << "no smiley in the window";

    // The four default direction keys, held.
    Point right = hold("d", start);
    EXPECT_GT(right.x, start.x);
    EXPECT_EQ(right.y, start.y);
    Point up = hold("w", right);
    EXPECT_EQ(up.x, right.x);
    EXPECT_LT(up.y, right.y);
    Point left = hold("a", up);
    EXPECT_LT(left.x, up.x);
    EXPECT_EQ(left.y, up.y);
    Point down = hold("s", left);
    EXPECT_EQ(down.x, left.x);
    EXPECT_GT(down.y, left.y);

    // Ctrl+5 saves slot 5.
    std::string slotFile = kaveoHome + "/" + DemoTitle + "/" + DemoTitle + "_5.kvst";
    ASSERT_TRUE(pressUntilNotice("ctrl+5", "Saved state to slot 5!")) << title();
    struct stat info;
    EXPECT_EQ(stat(slotFile.c_str(), &info), 0);
    Point saved = smiley();
    EXPECT_EQ(saved, down);

    // Moving on and pressing 5 brings the saved position back.
    Point moved = hold("d", saved);
    EXPECT_GT(moved.x, saved.x);
    ASSERT_TRUE(pressUntilNotice("5", "Restored save state from slot 5!")) << title();
    Point restored;
    EXPECT_TRUE(waitFor([&] { return (restored = smiley()) == saved; }, 3000))
        << restored.x << "," << restored.y << " instead of " << saved.x << "," << saved.y;

    EXPECT_EQ(stop(), 128 + SIGTERM);
}

}  // namespace
