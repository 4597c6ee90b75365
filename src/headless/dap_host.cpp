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
#include "debugger/symbols.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/version.h"
#include "frontend/battery_file.h"
#include "headless/machine.h"

namespace {

constexpr int64_t MicrosecondsPerFrame = 16743;  // 70224 cycles at 4194304 Hz

struct DapRunner {
    DapSession session;
    bool hasSession;
    HeadlessMachine machine;
    bool loaded;
    char lastMessage[DapErrorTextSize];
};

DapRunner* runner;

// What would be a message box: standard error (its ERROR line reaches the client as a log line).
void reportToClient(const char* text) {
    fprintf(stderr, "%s\n", text);
    if (runner) snprintf(runner->lastMessage, sizeof(runner->lastMessage), "%s", text);
}

// Log lines (standard output is standard error by now) also go to the client's console.
void logToClient(const char* line) {
    if (runner && runner->hasSession) dapSendOutput(&runner->session, "stderr", line);
}

// Standard output is the protocol's alone: printed lines go to standard error
// and the protocol writes to a copy of the real standard output.
int takeStandardOutput() {
    int fd = dup(STDOUT_FILENO);
    if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return -1;
    return fd;
}

bool loadForClient(void* context, const char* program, char* error, int32_t errorSize) {
    DapRunner* self = (DapRunner*)context;
    if (self->loaded) {
        snprintf(error, (size_t)errorSize, "a game is already loaded");
        return false;
    }
    self->lastMessage[0] = 0;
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

void runFrameForClient(void* context) { runHeadlessFrame(&((DapRunner*)context)->machine, false); }

// Everything the session wrote; false when the other end is gone.
bool flushOutput(int fd, DapBytes* output) {
    int64_t sent = 0;
    while (sent < output->length) {
        ssize_t count = write(fd, output->data + sent, (size_t)(output->length - sent));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += count;
    }
    output->length = 0;
    return true;
}

// The version line each client sees in its console.
const char* versionLine() {
    static char line[64];
    if (!line[0]) snprintf(line, sizeof(line), "Kaveo -- Version %s\n", KaveoVersion);
    return line;
}

void beginClient(DapRunner* self, bool attachOnly) {
    DapHost host = {loadForClient, runFrameForClient, self};
    dapBeginSession(&self->session, &host, attachOnly, generalStack());
    self->session.greeting = versionLine();
    self->hasSession = true;
}

}  // namespace

int runDapOverStandardStreams() {
    signal(SIGPIPE, SIG_IGN);
    static DapRunner self;
    runner = &self;
    setMessageCallback(reportToClient);
    setLogObserver(logToClient);
    int protocolFd = takeStandardOutput();
    if (protocolFd < 0 || !initHeadlessMemory()) {
        fprintf(stderr, "kaveo-headless: cannot reserve the emulator's memory or standard output\n");
        return 1;
    }
    beginClient(&self, false);
    // The version line: standard error, and the client's console.
    fputs(versionLine(), stderr);
    int status = 1;
    static char buffer[65536];
    for (;;) {
        if (!flushOutput(protocolFd, &self.session.output)) break;
        if (self.session.ended) {
            status = 0;
            break;
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, self.session.running ? 0 : -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;  // the client went away
            if (!dapReceive(&self.session, buffer, count)) {
                flushOutput(protocolFd, &self.session.output);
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
    self.hasSession = false;
    dapEndSession(&self.session);
    if (self.loaded) releaseHeadlessMachine(&self.machine);
    runner = nullptr;
    return status;
}

namespace {

int openListener(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
    if (bind(fd, (sockaddr*)&address, sizeof(address)) != 0 || listen(fd, 4) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void refuseClient(int fd) {
    static const char body[] =
        "{\"seq\":1,\"type\":\"event\",\"event\":\"output\",\"body\":{\"category\":\"console\",\"output\":"
        "\"Another client is attached to this Kaveo; this connection is refused.\\n\"}}";
    DapBytes frame = {};
    dapWriteFrame(&frame, body, (int64_t)sizeof(body) - 1);
    flushOutput(fd, &frame);
    dapReleaseBytes(&frame);
    close(fd);
}

}  // namespace

int runDapOnPort(int port, const char* romPath, const char* symbolPath, const char* saveDirectory) {
    signal(SIGPIPE, SIG_IGN);
    static DapRunner self;
    runner = &self;
    setMessageCallback(reportToClient);
    setLogObserver(logToClient);
    int listener = openListener(port);
    if (listener < 0) {
        fprintf(stderr, "kaveo-headless: cannot listen on 127.0.0.1 port %d: %s\n", port,
                errno == EADDRINUSE ? "the port is in use" : strerror(errno));
        return 1;
    }
    if (!initHeadlessMemory() || !loadHeadlessMachine(&self.machine, romPath, saveDirectory)) {
        fprintf(stderr, "kaveo-headless: cannot run %s\n", romPath);
        close(listener);
        return 1;
    }
    self.loaded = true;
    SymbolTable symbols = {};
    char besideRom[1040 + 8];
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
        int64_t wait = machineRuns ? (nextFrameAt - getMicroseconds()) / 1000 : -1;
        if (machineRuns && wait < 0) wait = 0;
        pollfd fds[2] = {{listener, POLLIN, 0}, {client, POLLIN, 0}};
        int ready = poll(fds, client >= 0 ? 2 : 1, (int)wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            int incoming = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (incoming >= 0 && client >= 0) {
                refuseClient(incoming);
            } else if (incoming >= 0) {
                client = incoming;
                beginClient(&self, true);
                dapUseMachine(&self.session, self.machine.cpu, self.machine.mmu, self.machine.debug, &symbols);
                makeSaveName(self.machine.program->gameTitle, self.session.saveName);
            }
        }
        if (client >= 0 && ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t count = read(client, buffer, sizeof(buffer));
            bool open = count > 0 || (count < 0 && errno == EINTR);
            if (count > 0) open = dapReceive(&self.session, buffer, count);
            flushOutput(client, &self.session.output);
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
            nextFrameAt += MicrosecondsPerFrame;
            if (getMicroseconds() > nextFrameAt + 100 * MicrosecondsPerFrame) nextFrameAt = getMicroseconds();
        }
        if (client >= 0 && !flushOutput(client, &self.session.output)) {
            self.hasSession = false;
            dapEndSession(&self.session);
            close(client);
            client = -1;
        }
    }
    close(listener);
    return 1;
}
