#include "frontend/dap_link.h"

#include <jansson.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "dap/session.h"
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
    DapBytes* output = &self->session.output;
    int64_t sent = 0;
    while (sent < output->length) {
        ssize_t count = write(self->outputFd, output->data + sent, (size_t)(output->length - sent));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            self->ending = true;
            break;
        }
        sent += count;
    }
    output->length = 0;
}

// Messages that would be boxes: standard error (their ERROR lines reach the client as log lines).
void reportToClient(const char* text) { fprintf(stderr, "%s\n", text); }

// Log lines (standard output is standard error by now) also go to the client's console.
// Only the main thread's: the session is the main thread's alone.
void logToClient(const char* line) {
    if (activeLink && pthread_equal(pthread_self(), activeLink->mainThread)) {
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

bool beginDapLink(char* romPath, int32_t romPathSize) {
    static DapLink self;
    activeLink = &self;
    self.outputFd = dup(STDOUT_FILENO);
    if (self.outputFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return false;
    setMessageCallback(reportToClient);
    self.mainThread = pthread_self();
    setLogObserver(logToClient);
    self.lock = createMutex();
    DapHost host = {useRunningMachine, nullptr, &self};
    // The memory block is reserved later: the symbol file's stack is named at the first pass.
    dapBeginSession(&self.session, &host, false, nullptr);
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
            const char* program = message ? launchProgram(message) : nullptr;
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

bool dapPass(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState*, bool afterFrame) {
    DapLink* self = activeLink;
    if (!self) return true;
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
