// Shared fixtures of the configuration tests: the memory block, captured
// messages, a zeroed ProgramState whose binding maps are released afterwards,
// and throw-away directories.
#pragma once
#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/report.h"
#include "snapshots/program_state.h"

// Gives the tests one memory block, one list of messages, throw-away program state and the text a
// default config file should have. startCapturingMessages reserves the memory when needed, empties
// the list and routes messages into it. The list is shared by the whole process, so a test that
// loads several files clears it in between to count afresh. TestProgram and ConfigTempDir clean up
// in their destructors. defaultFileWith builds the expected file for a set of keys, and
// usDefaultFile fills it in for a US keyboard.
inline void ensureTestMemory() {
    // An existing general stack means the block is already reserved, so repeated calls do nothing;
    // without memory no test could run, hence the abort.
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
        // A slot points at the pairs, which follow an array header; the allocation starts at that
        // header, so free needs its address.
        if (slot) free(arrayHeaderOf(slot));
        slot = nullptr;
    }
}

struct TestProgram {
    ProgramState* state;
    // Zeroed memory makes the slots null, so the destructor can walk maps that never received a
    // binding.
    TestProgram() { state = (ProgramState*)calloc(1, sizeof(ProgramState)); }
    ~TestProgram() {
        freeBindingMap(&state->input.keyBindings);
        freeBindingMap(&state->input.ctrlKeyBindings);
        freeBindingMap(&state->input.gamepadBindings);
        free(state);
    }
    // A copy would share the pointer, and both destructors would free the same maps and state.
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;
};

struct ConfigTempDir {
    std::string path;
    ConfigTempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kaveo-config-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ConfigTempDir() {
        // FTW_DEPTH visits the contents before their directory, since remove fails on a directory
        // that is not empty; FTW_PHYS keeps the walk from following symbolic links.
        nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// The keys go by position: 0 to 3 are Up, Down, Left and Right, 4 is Select, 5 and 6 are A and B,
// and the rest follow in file order. Enter for Start and Left for Rewind are fixed.
inline std::string defaultFileWith(const char* const keys[19]) {
    return std::string("//See README.md for more about config.txt\r\n//Control Mappings\r\n\r\n") + "Up = Key " +
           keys[0] + ", Gamepad Up\r\nDown = Key " + keys[1] + ",  Gamepad Down\r\nLeft = Key " + keys[2] +
           ", Gamepad Left\r\nRight = Key " + keys[3] + ", Gamepad Right\r\n\r\nStart = Key Enter, Gamepad Start\r\n" +
           "Select = Key " + keys[4] + ", Gamepad Back\r\n\r\nA = Key " + keys[5] + ", Gamepad A\r\nB = Key " +
           keys[6] + ", Gamepad B\r\n\r\nRewind = Key Left, Gamepad LeftBumper\r\nDebuggerStep = Key " + keys[7] +
           "\r\nDebuggerContinue = Key " + keys[8] + "\r\n\r\nMute = Key Ctrl-" + keys[9] + "\r\nPause = Key Ctrl-" +
           keys[10] + "\r\nReset = Key Ctrl-" + keys[11] + "\r\nShowDebugger = Key Ctrl-" + keys[12] +
           "\r\nFullScreen = Key Ctrl-" + keys[13] + "\r\nShowHomePath = Key " + keys[14] +
           "\r\nShowControls = Key Ctrl-" + keys[15] + "\r\nDebuggerStepOver = Key " + keys[16] +
           "\r\nDebuggerStepOut = Key " + keys[17] + "\r\nDebuggerStepFrame = Key " + keys[18] +
           "\r\n\r\n//Misc\r\nScreenScale = 4\r\nTiming = Specified";
}


inline std::string usDefaultFile() {
    const char* const us[19] = {"w", "s", "a", "d", "\\", "/", ".", "n", "c", "u",
                                "p", "r", "b", "f", "h", "n", "o", "t", "v"};
    return defaultFileWith(us);
}
