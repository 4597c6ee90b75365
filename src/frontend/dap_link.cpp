#include "frontend/dap_link.h"

#include <arpa/inet.h>
#include <jansson.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "dap/session.h"
#include "dap/transport.h"
#include "debugger/symbols.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/threads.h"

namespace {

struct DapLink {
    DapSession session;
    int outputFd;        // the real standard output
    Mutex* lock;         // guards incoming and closed, shared with the reader
    DapBytes incoming;   // bytes read, not yet handled
    bool closed;         // the reader saw the end of the input
    DapBytes carried;    // the launch request and what followed it
    CPU* cpu;
    MMU* mmu;
    DebugState* debug;
    bool ending;
    pthread_t mainThread;
    // --dap-port: clients attach one at a time over the loopback address.
    bool portMode;
    int listener;
    int clientFd;      // guarded by lock; the main thread closes it once clientGone
    bool clientGone;   // guarded by lock: the reader saw its end
    bool newClient;    // guarded by lock: a client arrived, its session not begun
    bool hasSession;
    char versionLine[64];  // each client's console shows it first
};

DapLink* activeLink;

void readInput(void* argument) {
    DapLink* self = (DapLink*)argument;
    static char buffer[65536];
    for (;;) {
        ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        lockMutex(self->lock);
        if (count <= 0) {
            self->closed = true;
            unlockMutex(self->lock);
            return;
        }
        dapAppendBytes(&self->incoming, buffer, count);
        unlockMutex(self->lock);
    }
}

// Bytes the reader collected; false once the input has ended and all is taken.
bool takeInput(DapLink* self, DapBytes* into) {
    lockMutex(self->lock);
    dapAppendBytes(into, self->incoming.data, self->incoming.length);
    self->incoming.length = 0;
    bool open = !self->closed;
    unlockMutex(self->lock);
    return open || into->length > 0;
}

void flush(DapLink* self) {
    if (!dapWriteAll(self->outputFd, &self->session.output) && !self->portMode) self->ending = true;
}

// Messages that would be boxes: standard error (their ERROR lines reach the client as log lines).
void reportToClient(const char* text) { fprintf(stderr, "%s\n", text); }

// Log lines (standard output is standard error by now) also go to the client's console.
// Only the main thread's: the session is the main thread's alone.
void logToClient(const char* line) {
    if (activeLink && pthread_equal(pthread_self(), activeLink->mainThread) &&
        (!activeLink->portMode || activeLink->hasSession)) {
        dapSendOutput(&activeLink->session, "stderr", line);
    }
}

bool useRunningMachine(void* context, const char* program, char* error, int32_t errorSize) {
    DapLink* self = (DapLink*)context;
    if (!self->cpu) {
        // Still waiting for the window: only a ROM that opens is taken.
        FILE* file = fopen(program, "rb");
        if (file) fclose(file);
        snprintf(error, (size_t)errorSize, "%s", file ? "the game is starting" : strerror(errno));
        return false;
    }
    dapUseMachine(&self->session, self->cpu, self->mmu, self->debug, nullptr);
    return true;
}

// The launch request's program when it names a file that opens, else null.
const char* launchProgram(json_t* message) {
    const char* command = json_string_value(json_object_get(message, "command"));
    if (!command || strcmp(command, "launch") != 0) return nullptr;
    const char* program = json_string_value(json_object_get(json_object_get(message, "arguments"), "program"));
    if (!program || !*program) return nullptr;
    FILE* file = fopen(program, "rb");
    if (!file) return nullptr;
    fclose(file);
    return program;
}

}  // namespace

bool beginDapLink(char* romPath, int32_t romPathSize, const char* greeting) {
    static DapLink self;
    activeLink = &self;
    signal(SIGPIPE, SIG_IGN);
    self.outputFd = dapTakeStandardOutput();
    if (self.outputFd < 0) return false;
    setMessageCallback(reportToClient);
    self.mainThread = pthread_self();
    setLogObserver(logToClient);
    self.lock = createMutex();
    DapHost host = {useRunningMachine, nullptr, &self};
    // The memory block is reserved later: the symbol file's stack is named at the first pass.
    dapBeginSession(&self.session, &host, false, nullptr);
    self.session.greeting = greeting;
    createThread(readInput, &self);

    DapReader reader = {};
    for (;;) {
        DapBytes fresh = {};
        bool open = takeInput(&self, &fresh);
        dapFeed(&reader, fresh.data, fresh.length);
        dapReleaseBytes(&fresh);
        const char* body = nullptr;
        int64_t size = 0;
        DapFrameResult result;
        while ((result = dapNextFrame(&reader, &body, &size)) == DapFrameReady) {
            json_t* message = json_loadb(body, (size_t)size, 0, nullptr);
            // A launch before initialize is the session's to refuse.
            const char* program = message && self.session.initializeDone ? launchProgram(message) : nullptr;
            if (program && (int32_t)strlen(program) < romPathSize) {
                snprintf(romPath, (size_t)romPathSize, "%s", program);
                json_decref(message);
                // The launch is answered once the machine runs; it and what came after wait.
                dapWriteFrame(&self.carried, body, size);
                DapBytes* pending = &reader.pending;
                dapAppendBytes(&self.carried, pending->data + reader.consumed, pending->length - reader.consumed);
                dapReleaseReader(&reader);
                flush(&self);
                return true;
            }
            json_decref(message);
            dapHandleMessage(&self.session, body, size);
            flush(&self);
            if (self.session.ended) {
                dapReleaseReader(&reader);
                return false;
            }
        }
        if (result == DapFrameBroken || !open) {
            if (reader.fault) fprintf(stderr, "kaveo: closing the connection: %s\n", reader.fault);
            dapReleaseReader(&reader);
            return false;
        }
        usleep(5000);
    }
}

namespace {

// The port's reader thread: accepts one client at a time (refusing others
// while one is attached) and collects its bytes. It never closes the client's
// socket; the main thread does, once the reader has marked it gone.
void servePort(void* argument) {
    DapLink* self = (DapLink*)argument;
    static char buffer[65536];
    for (;;) {
        lockMutex(self->lock);
        int client = self->clientGone ? -1 : self->clientFd;
        unlockMutex(self->lock);
        pollfd fds[2] = {{self->listener, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(fds, 2, 200) <= 0) continue;  // wakes now and then to see a closed client's slot free
        if (fds[0].revents & POLLIN) {
            int incoming = accept4(self->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (incoming >= 0) {
                lockMutex(self->lock);
                bool free = self->clientFd < 0;
                if (free) {
                    self->clientFd = incoming;
                    self->clientGone = false;
                    self->newClient = true;
                    self->incoming.length = 0;
                }
                unlockMutex(self->lock);
                if (!free) dapRefuseClient(incoming);
            }
        }
        if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t count = read(client, buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR) continue;
            lockMutex(self->lock);
            if (count <= 0) self->clientGone = true;
            else dapAppendBytes(&self->incoming, buffer, count);
            unlockMutex(self->lock);
        }
    }
}

// A pass in port mode: sessions begin and end with their clients; the game
// plays on between them.
void portPass(DapLink* self, CPU* cpu, MMU* mmu, DebugState* debug, const SymbolTable* labels) {
    DapBytes fresh = {};
    lockMutex(self->lock);
    int client = self->clientFd;
    bool gone = self->clientGone;
    bool arrived = self->newClient;
    self->newClient = false;
    dapAppendBytes(&fresh, self->incoming.data, self->incoming.length);
    self->incoming.length = 0;
    unlockMutex(self->lock);
    if (arrived) {
        DapHost host = {nullptr, nullptr, self};
        dapBeginSession(&self->session, &host, true, nullptr);
        dapVersionLine(self->versionLine, sizeof(self->versionLine));
        self->session.greeting = self->versionLine;
        dapUseMachine(&self->session, cpu, mmu, debug, labels);
        self->outputFd = client;
        self->hasSession = true;
    }
    if (self->hasSession && !gone) {
        bool keep = dapReceive(&self->session, fresh.data, fresh.length);
        if (!dapWriteAll(client, &self->session.output) || !keep) shutdown(client, SHUT_RDWR);
    }
    dapReleaseBytes(&fresh);
    if (gone && client >= 0) {
        if (self->hasSession) {
            bool attached = self->session.started;
            dapEndSession(&self->session);
            if (attached) cpu->isPaused = false;  // the game goes on without its debugger
        }
        self->hasSession = false;
        lockMutex(self->lock);
        close(client);
        self->clientFd = -1;
        unlockMutex(self->lock);
    }
}

}  // namespace

bool beginDapPortLink(int port) {
    static DapLink self;
    activeLink = &self;
    self.portMode = true;
    self.clientFd = -1;
    self.mainThread = pthread_self();
    signal(SIGPIPE, SIG_IGN);
    self.listener = dapOpenLoopbackListener(port);
    if (self.listener < 0) {
        fprintf(stderr, "kaveo: cannot listen on 127.0.0.1 port %d: %s\n", port,
                errno == EADDRINUSE ? "the port is in use" : strerror(errno));
        return false;
    }
    setLogObserver(logToClient);
    self.lock = createMutex();
    createThread(servePort, &self);
    fprintf(stderr, "kaveo: listening on 127.0.0.1 port %d\n", port);
    return true;
}

bool dapPass(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, const SymbolTable* labels,
             bool afterFrame) {
    DapLink* self = activeLink;
    if (!self) return true;
    // The Watches scope reads the file the Watches window keeps for this game.
    if (program) memcpy(self->session.saveName, program->saveName, sizeof(self->session.saveName));
    if (self->portMode) {
        if (!afterFrame) {
            portPass(self, cpu, mmu, debug, labels);
            if (program) memcpy(self->session.saveName, program->saveName, sizeof(self->session.saveName));
        } else if (self->hasSession) {
            dapNoteMachineState(&self->session);
            if (!dapWriteAll(self->outputFd, &self->session.output)) shutdown(self->outputFd, SHUT_RDWR);
        }
        return true;
    }
    if (afterFrame) {
        dapNoteMachineState(&self->session);
        flush(self);
        return !self->ending;
    }
    self->cpu = cpu;
    self->mmu = mmu;
    self->debug = debug;
    self->session.symbolStack = generalStack();
    DapBytes fresh = self->carried;
    self->carried = {};
    bool open = takeInput(self, &fresh);
    bool keep = dapReceive(&self->session, fresh.data, fresh.length);
    dapReleaseBytes(&fresh);
    flush(self);
    if (!keep) {
        if (self->session.reader.broken) fprintf(stderr, "kaveo: closing the connection: %s\n", self->session.reader.fault);
        self->ending = true;
    }
    if (!open) self->ending = true;
    return !self->ending;
}
