#include "frontend/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

// Everything the handler reads is lock-free and set before it can be needed;
// the handler makes only system calls: msync, kill, alarm, open, read,
// getdents64, close and _exit.
namespace {

constexpr int SyncedMappingSlots = 4;
// Long enough for a pass of a sanitized build and the shutdown after it.
constexpr unsigned LoopGraceSeconds = 3;

std::atomic<uint8_t*> mappedViews[SyncedMappingSlots];
std::atomic<int64_t> mappedSizes[SyncedMappingSlots];
std::atomic<pid_t> dialogChild;
std::atomic<bool> loopQuitsOnSignal;
std::atomic<int> blockingWaits;
volatile sig_atomic_t pendingSignal;

const int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Writes the decimal digits of value at out; returns the end.
char* putDecimal(char* out, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// The parent's process id from /proc/<pid>/stat ("pid (name) state ppid ..."),
// or -1. The name may hold spaces and parentheses, so the last ')' counts.
long parentOf(long pid) {
    char path[48] = "/proc/";
    char* end = putDecimal(path + 6, pid);
    const char tail[] = "/stat";
    for (const char* c = tail; *c; c++) *end++ = *c;
    *end = 0;
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    char text[512];
    ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0) return -1;
    text[length] = 0;
    char* nameEnd = nullptr;
    for (char* c = text; *c; c++) {
        if (*c == ')') nameEnd = c;
    }
    // ") S 1234"
    if (!nameEnd || nameEnd[1] != ' ' || nameEnd[2] == 0 || nameEnd[3] != ' ') return -1;
    long parent = 0;
    for (char* c = nameEnd + 4; *c >= '0' && *c <= '9'; c++) parent = parent * 10 + (*c - '0');
    return parent;
}

// SDL shows a box without a parent window through a zenity process of its
// own, whose id Kaveo never learns: every child process is ended.
void endChildProcesses() {
    long self = getpid();
    int directory = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    alignas(8) char entries[4096];
    for (;;) {
        long length = syscall(SYS_getdents64, directory, entries, sizeof(entries));
        if (length <= 0) break;
        for (long at = 0; at < length;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short recordLength;
            memcpy(&recordLength, entries + at + 16, sizeof(recordLength));
            const char* name = entries + at + 19;
            long pid = 0;
            const char* c = name;
            for (; *c >= '0' && *c <= '9'; c++) pid = pid * 10 + (*c - '0');
            if (*c == 0 && pid > 0 && pid != self && parentOf(pid) == self) kill((pid_t)pid, SIGTERM);
            at += recordLength;
        }
    }
    close(directory);
}

[[noreturn]] void endNow(int signalNumber) {
    for (int i = 0; i < SyncedMappingSlots; i++) {
        uint8_t* view = mappedViews[i].load();
        int64_t size = mappedSizes[i].load();
        if (view && size > 0) msync(view, (size_t)size, MS_SYNC);
    }
    pid_t child = dialogChild.load();
    if (child > 0) kill(child, SIGTERM);
    endChildProcesses();
    _exit(SignalExitBase + signalNumber);
}

void onEndingSignal(int signalNumber) {
    if (loopQuitsOnSignal.load() && blockingWaits.load() == 0 && pendingSignal == 0) {
        pendingSignal = signalNumber;
        alarm(LoopGraceSeconds);
        return;
    }
    // A second signal, or nothing that would see the first: end here.
    endNow(signalNumber);
}

// Armed only by a request the loop has not answered in time.
void onGraceOver(int) { endNow(pendingSignal ? pendingSignal : SIGTERM); }

void endingSignalSet(sigset_t* set) {
    sigemptyset(set);
    for (int signalNumber : EndingSignals) sigaddset(set, signalNumber);
}

}  // namespace

void installSignalEnding() {
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    // Blocking reads and waits go on; the loop sees the request on its next pass.
    action.sa_flags = SA_RESTART;
    endingSignalSet(&action.sa_mask);
    for (int signalNumber : EndingSignals) sigaction(signalNumber, &action, nullptr);
    action.sa_handler = onGraceOver;
    sigaction(SIGALRM, &action, nullptr);
}

void registerSyncedMapping(uint8_t* view, int64_t size) {
    // Only the main thread registers. The size goes first: the handler reads
    // a slot only once its view is set.
    for (int i = 0; i < SyncedMappingSlots; i++) {
        if (mappedViews[i].load() != nullptr) continue;
        mappedSizes[i].store(size);
        mappedViews[i].store(view);
        return;
    }
}

void unregisterSyncedMapping(uint8_t* view) {
    for (int i = 0; i < SyncedMappingSlots; i++) {
        if (view && mappedViews[i].load() == view) mappedViews[i].store(nullptr);
    }
}

void setDialogChild(pid_t child) { dialogChild.store(child); }

void holdEndingSignals() {
    sigset_t set;
    endingSignalSet(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseEndingSignals() {
    sigset_t set;
    endingSignalSet(&set);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void setLoopQuitsOnSignal(bool on) { loopQuitsOnSignal.store(on); }

void beginBlockingWait() {
    blockingWaits.fetch_add(1);
    // A request the loop has not taken yet would wait behind the box.
    if (pendingSignal != 0) endNow(pendingSignal);
}

void endBlockingWait() { blockingWaits.fetch_sub(1); }

int endingSignal() { return pendingSignal; }
