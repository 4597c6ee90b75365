// Shared fixtures of the foundation tests: one reserved block per process,
// throw-away directories and forked children.
#pragma once
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/memory.h"
#include "foundation/report.h"

// Messages meant for a box go to standard error, where death tests look.
inline void messageToStderr(const char* text) {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

// The block is reserved once per test process with some room left after the
// two stacks, so tests may carve small stacks of their own.
inline MemoryStack* testFileMem() {
    static MemoryStack fileMem;
    if (!generalStack()) {
        if (!reserveMemory(TotalMemorySize + (1 << 20), GeneralStackSize)) abort();
        createMemoryStack(FileMemStackSize, "fileMem", &fileMem);
    }
    return &fileMem;
}

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/kaveo-foundation-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// Runs body in a forked child and returns its exit status (-1 when it did not exit).
template <typename Body>
int runInChild(Body body) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
