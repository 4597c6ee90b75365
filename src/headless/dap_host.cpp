/*
 * Runs one emulated machine under a debug adapter session, with two front ends that share the
 * DapRunner type and its callbacks. Over standard streams the client's launch request loads the
 * game through loadForClient. On a port the game is loaded first and runs with or without a
 * client. In both, bytes read go to dapReceive, dapRunSlice advances the machine, and dapWriteAll
 * sends what the session has queued. The file-level runner pointer lets the message and log
 * callbacks, which get no context argument, find the current session.
 */
#include "headless/dap_host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dap/session.h"
#include "dap/transport.h"
#include "debugger/symbols.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "frontend/battery_file.h"
#include "headless/machine.h"

namespace {

// 70224 / 4194304 is 0.0167427 seconds, rounded up to whole microseconds.
constexpr int64_t MicrosecondsPerFrame = 16743;  // 70224 cycles at 4194304 Hz

// The state of one adapter run. Each entry point keeps its own in a static, so it starts zeroed:
// no session, nothing loaded, no last message.
struct DapRunner {
    DapSession session;
    bool hasSession;
    HeadlessMachine machine;
    bool loaded;
    char lastMessage[DapErrorTextSize];
    char versionLine[64];  // each client's console shows it first
};

// Null until an entry point sets it, and both callbacks check for that. A message reported before
// then still reaches standard error.
DapRunner* runner;

// What would be a message box: standard error (its ERROR line reaches the client as a log line).
void reportToClient(const char* text) {
    fprintf(stderr, "%s\n", text);
    // Kept so that loadForClient can return the reason for a failed load in its error text. A
    // later message replaces an earlier one, and a long one is cut to the buffer.
    if (runner) snprintf(runner->lastMessage, sizeof(runner->lastMessage), "%s", text);
}

// Log lines (standard output is standard error by now) also go to the client's console.
void logToClient(const char* line) {
    if (runner && runner->hasSession) dapSendOutput(&runner->session, "stderr", line);
}

// Answers a launch by loading the ROM and attaching the session to the new machine. One game per
// run: a second load is refused before it touches the machine in use. After a failed load the
// loaded flag stays false, so the client may try another path.
bool loadForClient(void* context, const char* program, char* error, int32_t errorSize) {
    DapRunner* self = (DapRunner*)context;
    if (self->loaded) {
        snprintf(error, (size_t)errorSize, "a game is already loaded");
        return false;
    }
    // Without this, a load that fails silently would repeat the message of an earlier failure.
    self->lastMessage[0] = 0;
    // With no save directory, battery RAM is kept in memory and no save file is opened.
    if (!loadHeadlessMachine(&self->machine, program, nullptr)) {
        snprintf(error, (size_t)errorSize, "%s", self->lastMessage[0] ? self->lastMessage : "cannot load the ROM");
        return false;
    }
    self->loaded = true;
    dapUseMachine(&self->session, self->machine.cpu, self->machine.mmu, self->machine.debug, nullptr);
    // Its watches: "<save name>.watches" in the current directory.
    makeSaveName(self->machine.program->gameTitle, self->session.saveName);
    return true;
}

// The false turns off the LD B,B watch, so that instruction does not end a frame early here.
void runFrameForClient(void* context) { runHeadlessFrame(&((DapRunner*)context)->machine, false); }

// Starts a session whose host callbacks receive self as their context. The session keeps a pointer
// to versionLine, so the text has to live in the runner and not on this stack. hasSession is set
// last, which keeps log lines away from a session that is still being set up.
void beginClient(DapRunner* self, bool attachOnly) {
    DapHost host = {loadForClient, runFrameForClient, self};
    dapBeginSession(&self->session, &host, attachOnly, generalStack());
    dapVersionLine(self->versionLine, sizeof(self->versionLine));
    self->session.greeting = self->versionLine;
    self->hasSession = true;
}

}  // namespace

int runDapOverStandardStreams() {
    signal(SIGPIPE, SIG_IGN);
    static DapRunner self;
    runner = &self;
    setMessageCallback(reportToClient);
    setLogObserver(logToClient);
    // Protocol messages go to the returned descriptor, which keeps ordinary prints out of the
    // framed stream.
    int protocolFd = dapTakeStandardOutput();
    if (protocolFd < 0 || !initHeadlessMemory()) {
        fprintf(stderr, "kaveo-headless: cannot reserve the emulator's memory or standard output\n");
        return 1;
    }
    beginClient(&self, false);
    // The version line: standard error, and the client's console.
    fputs(self.versionLine, stderr);
    int status = 1;
    static char buffer[65536];
    for (;;) {
        // Queued replies go out before poll can block. Otherwise a paused session would wait for a
        // client that is itself waiting for its answer.
        if (!dapWriteAll(protocolFd, &self.session.output)) break;
        if (self.session.ended) {
            status = 0;
            break;
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        // A running game only glances at the input and goes on to its slice; a paused one sleeps
        // until the client sends something.
        int ready = poll(&input, 1, self.session.running ? 0 : -1);
        // An interrupted poll is no failure: ready is then negative, reading is skipped and the
        // turn goes on.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;  // the client went away
            if (!dapReceive(&self.session, buffer, count)) {
                // The session may have queued a last reply before it refused further input, so
                // that is sent before leaving the loop.
                dapWriteAll(protocolFd, &self.session.output);
                if (self.session.reader.broken) {
                    fprintf(stderr, "kaveo-headless: closing the connection: %s\n", self.session.reader.fault);
                } else if (self.session.ended) {
                    status = 0;
                }
                break;
            }
        }
        dapRunSlice(&self.session);
    }
    // Cleared before the session ends, so that lines logged during the teardown are not sent to
    // it.
    self.hasSession = false;
    dapEndSession(&self.session);
    if (self.loaded) releaseHeadlessMachine(&self.machine);
    runner = nullptr;
    return status;
}

int runDapOnPort(int port, const char* romPath, const char* symbolPath, const char* saveDirectory) {
    signal(SIGPIPE, SIG_IGN);
    static DapRunner self;
    runner = &self;
    setMessageCallback(reportToClient);
    setLogObserver(logToClient);
    int listener = dapOpenLoopbackListener(port);
    if (listener < 0) {
        fprintf(stderr, "kaveo-headless: cannot listen on 127.0.0.1 port %d: %s\n", port,
                errno == EADDRINUSE ? "the port is in use" : strerror(errno));
        return 1;
    }
    // Memory comes first, because loading takes its program state and its stacks from it.
    if (!initHeadlessMemory() || !loadHeadlessMachine(&self.machine, romPath, saveDirectory)) {
        fprintf(stderr, "kaveo-headless: cannot run %s\n", romPath);
        close(listener);
        return 1;
    }
    self.loaded = true;
    // Loaded once and passed to each client in turn, so it must outlive the sessions.
    SymbolTable symbols = {};
    char besideRom[1040 + 8];
    // A symbol file beside the ROM is tried when the caller named none, and used if it is
    // readable.
    if (!symbolPath && romSymbolPath(romPath, besideRom, sizeof besideRom) && access(besideRom, R_OK) == 0) {
        symbolPath = besideRom;
    }
    if (symbolPath) loadSymbolFile(symbolPath, generalStack(), &symbols);
    fprintf(stderr, "kaveo-headless: listening on 127.0.0.1 port %d\n", port);

    int client = -1;
    int64_t nextFrameAt = getMicroseconds();
    static char buffer[65536];
    for (;;) {
        bool machineRuns = client < 0 || self.session.running;
        // Whole milliseconds, rounded down: 5500 microseconds to go waits 5, and 900 waits 0, so
        // the last part of a millisecond is spent polling. With a paused client there is no frame
        // to wait for and -1 blocks until a socket is ready.
        int64_t wait = machineRuns ? (nextFrameAt - getMicroseconds()) / 1000 : -1;
        if (machineRuns && wait < 0) wait = 0;
        pollfd fds[2] = {{listener, POLLIN, 0}, {client, POLLIN, 0}};
        int ready = poll(fds, client >= 0 ? 2 : 1, (int)wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            int incoming = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (incoming >= 0 && client >= 0) {
                // One client at a time: a second is turned away while the first keeps its session.
                dapRefuseClient(incoming);
            } else if (incoming >= 0) {
                client = incoming;
                beginClient(&self, true);
                dapUseMachine(&self.session, self.machine.cpu, self.machine.mmu, self.machine.debug, &symbols);
                makeSaveName(self.machine.program->gameTitle, self.session.saveName);
            }
        }
        // For a client accepted in this same turn, poll was given one descriptor and
        // fds[1].revents is still 0, so its first read waits for the next turn.
        if (client >= 0 && ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t count = read(client, buffer, sizeof(buffer));
            bool open = count > 0 || (count < 0 && errno == EINTR);
            if (count > 0) open = dapReceive(&self.session, buffer, count);
            dapWriteAll(client, &self.session.output);
            if (!open) {
                // The game goes on; the next client may attach.
                self.hasSession = false;
                dapEndSession(&self.session);
                self.machine.cpu->isPaused = false;
                close(client);
                client = -1;
            }
        }
        if (getMicroseconds() >= nextFrameAt) {
            if (client < 0) {
                runHeadlessFrame(&self.machine, false);
            } else {
                dapRunSlice(&self.session);
            }
            // Counting from the planned time and not from now keeps small delays from adding up. A
            // lag of up to 100 frames, about 1.67 seconds, is made up by turns that do not wait;
            // after a longer one, such as a long pause, the schedule restarts at the present.
            nextFrameAt += MicrosecondsPerFrame;
            if (getMicroseconds() > nextFrameAt + 100 * MicrosecondsPerFrame) nextFrameAt = getMicroseconds();
        }
        if (client >= 0 && !dapWriteAll(client, &self.session.output)) {
            self.hasSession = false;
            dapEndSession(&self.session);
            close(client);
            client = -1;
        }
    }
    close(listener);
    return 1;
}
