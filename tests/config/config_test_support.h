// Shared fixtures of the configuration tests: the memory block, captured
// messages, a zeroed ProgramState whose binding maps are released afterwards,
// and throw-away directories.
#pragma once
#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/report.h"
#include "snapshots/program_state.h"

inline void ensureTestMemory() {
    if (!generalStack() && !reserveMemory(TotalMemorySize, GeneralStackSize)) abort();
}

// Every text that would reach a message box, in order.
inline std::vector<std::string>& capturedMessages() {
    static std::vector<std::string> messages;
    return messages;
}

inline void captureMessage(const char* text) { capturedMessages().push_back(text); }

inline void startCapturingMessages() {
    ensureTestMemory();
    capturedMessages().clear();
    setMessageCallback(captureMessage);
}

inline void freeBindingMap(BindingMap* map) {
    for (BindingPair*& slot : map->slots) {
        if (slot) free(arrayHeaderOf(slot));
        slot = nullptr;
    }
}

struct TestProgram {
    ProgramState* state;
    TestProgram() { state = (ProgramState*)calloc(1, sizeof(ProgramState)); }
    ~TestProgram() {
        freeBindingMap(&state->input.keyBindings);
        freeBindingMap(&state->input.ctrlKeyBindings);
        freeBindingMap(&state->input.gamepadBindings);
        free(state);
    }
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;
};

struct ConfigTempDir {
    std::string path;
    ConfigTempDir() {
        char pattern[] = "/tmp/kaveo-config-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ConfigTempDir() {
        nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};
