// How a signal ends the program, in a child process of the test: at once
// outside the main loop and while a box waits, as a request the loop polls
// while it runs, and by the grace alarm when the loop never gets to it. The
// child processes it started (dialogs) end with it, and what it wrote to its
// mapped battery file is there.
#include "frontend/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

extern char** environ;

namespace {

// A process that only waits, as a dialog does.
pid_t startWaitingChild() {
    const char* argv[] = {"sleep", "60", nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, "sleep", nullptr, nullptr, (char* const*)argv, environ) != 0) return -1;
    return child;
}

// Gone, or a zombie no one has reaped yet.
bool hasEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// What the child does after its set-up and before the signals.
enum class Scene {
    OutsideTheLoop,
    BoxInTheLoop,
    LoopPolls,
    LoopNeverPolls,
    BoxAfterTheRequest,
    SecondSignal,
};

struct Case {
    const char* name;
    Scene scene;
    int signal;
    int status;  // the child's exit status
};

// Exit status of a child whose loop saw the request and quit by itself.
constexpr int PolledStatus = 42;

struct Ending {
    int status = -1;
    pid_t dialog = -1;
    pid_t otherChild = -1;
};

Ending runScene(const Case& c, const std::string& batteryPath) {
    int pids[2];
    if (pipe(pids) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(pids[0]);
        installSignalEnding();
        int file = open(batteryPath.c_str(), O_RDWR);
        uint8_t* view = (uint8_t*)mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (view == MAP_FAILED) _exit(120);
        registerSyncedMapping(view, 4096);
        view[7] = 0x5A;
        // One child registered as the dialog, one not (as SDL's own zenity).
        pid_t children[2] = {startWaitingChild(), startWaitingChild()};
        setDialogChild(children[0]);
        if (write(pids[1], children, sizeof(children)) != sizeof(children)) _exit(121);
        close(pids[1]);
        bool inLoop = c.scene != Scene::OutsideTheLoop;
        setLoopQuitsOnSignal(inLoop);
        if (c.scene == Scene::BoxInTheLoop) beginBlockingWait();
        raise(c.signal);
        switch (c.scene) {
            case Scene::LoopPolls:
                _exit(endingSignal() == c.signal ? PolledStatus : 122);
            case Scene::BoxAfterTheRequest:
                beginBlockingWait();
                break;
            case Scene::SecondSignal:
                raise(SIGINT);
                break;
            default:
                break;
        }
        // Only the grace alarm ends this.
        for (int i = 0; i < 100; i++) sleep(1);
        _exit(123);
    }
    close(pids[1]);
    Ending ending;
    pid_t children[2] = {-1, -1};
    if (read(pids[0], children, sizeof(children)) == sizeof(children)) {
        ending.dialog = children[0];
        ending.otherChild = children[1];
    }
    close(pids[0]);
    int status = 0;
    bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return ending;
    }
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return ending;
}

TEST(SignalEnding, EndsWithStatus128PlusTheSignalAndTakesItsChildrenAlong) {
    char pattern[] = "/tmp/kaveo-signals-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    std::string battery = std::string(pattern) + "/GAME.sav";
    const Case cases[] = {
        {"outside the loop", Scene::OutsideTheLoop, SIGTERM, 128 + SIGTERM},
        {"outside the loop", Scene::OutsideTheLoop, SIGHUP, 128 + SIGHUP},
        {"a box up in the loop", Scene::BoxInTheLoop, SIGINT, 128 + SIGINT},
        {"the loop polls", Scene::LoopPolls, SIGHUP, PolledStatus},
        {"a loop that never polls: the grace alarm", Scene::LoopNeverPolls, SIGTERM, 128 + SIGTERM},
        {"a box opened before the loop took the request", Scene::BoxAfterTheRequest, SIGINT, 128 + SIGINT},
        {"a second signal", Scene::SecondSignal, SIGTERM, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(battery, std::ios::binary) << std::string(4096, '\0');
        Ending ending = runScene(c, battery);
        EXPECT_EQ(ending.status, c.status);
        ASSERT_GT(ending.dialog, 0);
        ASSERT_GT(ending.otherChild, 0);
        if (c.scene == Scene::LoopPolls) {
            // The loop quits cleanly; its own shutdown ends the rest.
            kill(ending.dialog, SIGKILL);
            kill(ending.otherChild, SIGKILL);
        }
        EXPECT_TRUE(waitUntil([&] { return hasEnded(ending.dialog) && hasEnded(ending.otherChild); }, 5000));
        std::ifstream in(battery, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes.size(), 4096u);
        EXPECT_EQ((uint8_t)bytes[7], 0x5A);
    }
    std::string command = std::string("rm -rf '") + pattern + "'";
    system(command.c_str());
}

}  // namespace
