// What the debugger keeps: breakpoints and their checks, window flags, the
// listing, the rewind and recording rings, tile pictures and the input hand-over.
// The checks live in the core because the bus, the processor and the step call them.
#pragma once
#include <cstdint>

#include "core/change_log.h"
#include "core/cpu.h"
#include "core/mmu.h"

enum BreakpointType : int32_t {
    BreakpointPC = 0,
    BreakpointRegister = 1,
    BreakpointMemory = 2,
};

enum BreakpointComparison : int32_t {
    CompareEqual = 0,
    CompareLess = 1,
    CompareGreater = 2,
};

enum BreakpointCondition : int32_t {
    ConditionNone = 0,
    ConditionAnyValue = 1,
    ConditionCustomValue = 2,
    ConditionBitsSet = 3,
    ConditionBitsCleared = 4,
};

struct Breakpoint {
    int32_t breakpointType;
    bool active;
    bool disabled;
    int32_t comparison;
    union {
        uint16_t address;      // types 0 and 2
        char registerName[3];  // type 1: A..L, AF, BC, DE, HL, SP, PC
    } target;
    int32_t condition;
    uint16_t oldValue;
    uint16_t newValue;
    int32_t value;
};

// A full image of the machine: used by the rewind ring, and by the recording
// for an instruction whose changes outgrow its entry.
struct MachineImage {
    CPU cpu;
    MMU mmu;
};

struct TileTexture {
    bool tileDirty;
    int32_t tilePixels[64];
    uint32_t tileTexture;  // OpenGL texture name
};

constexpr int MaxBreakpoints = 16;
constexpr int RewindSlots = 60;
constexpr int RecordingSlots = 60;
constexpr int TileCount = 512;

struct DebugState {
    Breakpoint breakpoints[MaxBreakpoints];
    Breakpoint* hitBreakpoint;
    bool debuggerShown;
    bool debuggerCapturesKeyboard;
    bool showDisassembler, showMemoryViewer, showSoundDebug, showOamDebug, showBreakpoints, showBackgroundTiles;
    bool showVideoMemory, showWatches, showMemorySearch;
    // Another window asks the Memory Viewer to bring an address into view.
    bool memoryViewerJumpPending;
    uint16_t memoryViewerJumpAddress;
    bool disableSquare1, disableSquare2, disableWave, disableNoise;
    int64_t breakpointCount;
    uint16_t disassemblyLineAddresses[65536];
    char disassemblyText[65536][32];
    char searchText[32];
    bool searchFound;
    bool searchNotFound;
    int64_t searchLine;
    int64_t disassemblyLineCount;
    bool refreshDisassembly;
    bool wasPaused;
    int64_t rewindWriteIndex;
    int64_t rewindCount;
    int64_t microsecondsSinceSnapshot;
    double frameTimeMilliseconds;
    MachineImage rewindRing[RewindSlots];
    MachineImage recordingRing[RecordingSlots];
    int32_t recordingCount;
    int64_t recordingWriteIndex;
    bool recordingEnabled;
    RecordedInstruction recordingLog[RecordingSlots];  // by the same index as recordingRing
    CPU recordingEndCpu;                               // where the newest recorded instruction left the processor
    TileTexture tileTextures[TileCount];
    char imguiTextInput[32];
    char* imguiTextCursor;
    int32_t imguiKey;
    bool imguiKeyDown, imguiShift, imguiCtrl, imguiAlt, imguiSuper;
    int32_t imguiMouseX, imguiMouseY;
    int32_t imguiMouseWheel;
    bool imguiMouseButtons[3];
    bool imguiMouseFocus;
};

// The one cheap test every hook makes before doing any breakpoint work.
inline bool breakpointsArmed(const DebugState* debug) {
    return debug && debug->debuggerShown && debug->breakpointCount > 0;
}

void addBreakpoint(DebugState* debug, uint16_t address, const char* registerName, int32_t type,
                   int32_t condition, int32_t comparison, int32_t value);
void addPcBreakpoint(DebugState* debug, uint16_t address, int32_t comparison);
void addMemoryBreakpoint(DebugState* debug, uint16_t address, int32_t condition, int32_t value);
void addRegisterBreakpoint(DebugState* debug, const char* registerName, int32_t condition, int32_t value);
void deleteBreakpoint(Breakpoint* slot, DebugState* debug);
Breakpoint* findPcBreakpointAt(uint16_t address, DebugState* debug);
bool checkPcBreakpoint(uint16_t pc, DebugState* debug, Breakpoint** outSlot);
void checkRegisterBreakpoints(const CPU* before, const CPU* after, DebugState* debug);
void checkMemoryBreakpoints(uint16_t address, uint8_t value, DebugState* debug, const MMU* mmu);
