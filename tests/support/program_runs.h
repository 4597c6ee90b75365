// Helpers for the suites that start the real program under their own X
// server: files, waiting with a deadline, running a tool such as xdotool, and
// the close request a window manager sends. Header only: each window suite
// is one executable of its own.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace program_runs {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
inline bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
inline void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls every 50 ms; the condition gets one last look at the deadline.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        sleepMilliseconds(50);
    }
    return condition();
}

inline std::string trimLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Runs a tool to completion (killed after ten seconds) and returns its
// standard output; its standard error is dropped.
inline std::string runTool(const std::vector<std::string>& args, int* status = nullptr) {
    char pattern[] = "/tmp/kaveo-tool-XXXXXX";
    int fd = mkstemp(pattern);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    pid_t pid;
    int result = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        bool ended = waitUntil([&] { return waitpid(pid, &result, WNOHANG) == pid; }, 10000);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &result, 0);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    std::string out = readFile(pattern);
    unlink(pattern);
    if (status) *status = result;
    return out;
}

// The first window whose whole title matches the pattern, or "".
inline std::string findWindow(const std::string& titlePattern) {
    std::string id = trimLine(runTool({"xdotool", "search", "--name", "^" + titlePattern + "$"}));
    return id.substr(0, id.find('\n'));
}

// WM_DELETE_WINDOW, as a window manager sends it for the close button. libX11
// is opened at run time so the suites need no X11 link of their own.
inline bool sendCloseRequest(unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using SendEvent = int (*)(void*, unsigned long, int, long, void*);
    using Flush = int (*)(void*);
    using CloseDisplay = int (*)(void*);
    auto openDisplay = (OpenDisplay)dlsym(x11, "XOpenDisplay");
    auto internAtom = (InternAtom)dlsym(x11, "XInternAtom");
    auto sendEvent = (SendEvent)dlsym(x11, "XSendEvent");
    auto flush = (Flush)dlsym(x11, "XFlush");
    auto closeDisplay = (CloseDisplay)dlsym(x11, "XCloseDisplay");
    void* display = openDisplay ? openDisplay(nullptr) : nullptr;
    if (!display) return false;
    // XClientMessageEvent laid out by hand: type, serial, send_event, display, window, message_type, format, data.
    struct {
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
    } event = {};
    event.type = 33;  // ClientMessage
    event.window = window;
    event.messageType = internAtom(display, "WM_PROTOCOLS", 0);
    event.format = 32;
    event.data[0] = (long)internAtom(display, "WM_DELETE_WINDOW", 0);
    long padded[24] = {};  // XEvent is 24 longs
    memcpy(padded, &event, sizeof(event));
    bool sent = sendEvent(display, window, 0, 0, padded) != 0;
    flush(display);
    closeDisplay(display);
    return sent;
}

}  // namespace program_runs
