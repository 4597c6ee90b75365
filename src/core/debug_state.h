// What the debugger keeps: breakpoints and their checks, window flags, the
// listing, the rewind and recording rings, tile pictures and the input hand-over.
// The checks live in the core because the bus, the processor and the step call them.
#pragma once
#include <cstdint>

#include "core/call_stack.h"
#include "core/change_log.h"
#include "core/history.h"
#include "core/cpu.h"
#include "core/mmu.h"

enum BreakpointType : int32_t {
    BreakpointPC = 0,
    BreakpointRegister = 1,
    BreakpointMemory = 2,
    // Stops outside the table: LD B,B in the program, and a run control's end.
    BreakpointSource = 3,
    BreakpointRunControlEnd = 4,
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

// What a memory breakpoint watches: writes (the first kind), data reads by
// instructions (never opcode fetches, OAM DMA or the debugger's peeks), or both.
enum MemoryAccess : int32_t {
    AccessWrite = 0,
    AccessRead = 1,
    AccessAny = 2,
};

enum StepSplit : int32_t {
    SplitNone = 0,
    SplitWake = 1,
    SplitDispatch = 2,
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
    int32_t value;  // 16 bits for the register pairs, SP and PC
    // Memory: the range target.address..lastAddress (equal for one address).
    uint16_t lastAddress;
    int32_t access;
    // Times the condition held since the breakpoint was added or the machine
    // reset; it stops the machine only from the fromHit-th (0 and 1: every one).
    int64_t hits;
    int64_t fromHit;
    // Address breakpoints in 0x4000-0x7FFF set from a banked listing line hit
    // only while that ROM bank is mapped; AnyBank everywhere else.
    int32_t bank;
};
constexpr int32_t AnyBank = -1;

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

// A temporary stop condition a run control sets; the run ends there, at a
// breakpoint, an undefined opcode or LD B,B, or when Pause cancels it.
enum RunControlKind : int32_t {
    RunControlNone = 0,
    RunControlStepOver = 1,   // back at returnAddress with SP at startSP
    RunControlStepOut = 2,    // the first RET/RETI that lifts SP above startSP
    RunControlRunToHere = 3,  // about to run the instruction at targetAddress
    RunControlStepFrame = 4,  // the start of the next VBlank, or cyclesLeft with the LCD off
};

struct RunControl {
    int32_t kind;
    uint16_t targetAddress;
    int32_t targetBank;  // Run to Here from a banked line: AnyBank or the bank that must be mapped
    uint16_t startSP;
    int64_t cyclesLeft;
    int64_t instructionsRun;
    bool reached;
};

// LD D,D messages: the newest last, oldest dropped.
constexpr int MaxMessages = 1000;
constexpr int MaxMessageLength = 255;
struct MessageLog {
    char text[MaxMessages][MaxMessageLength + 1];
    int32_t writeIndex;
    int32_t count;
    int64_t total;  // every message ever added, for readers that follow the log
};

// Sees each byte a program sends over the serial port.
using SerialObserver = void (*)(uint8_t byte, void* context);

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
    bool showCallStack, showMessages;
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
    // Counts rebuilds, so that what is kept beside the listing (its label
    // rows) can tell that the listing changed under it.
    uint64_t disassemblyGeneration;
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
    HistoryState history;                              // the last ten seconds, while recording
    bool replaying;  // a run through the history is under way: no stops of its own, no messages, no recording of it
    // A breakpoint at a wake from HALT without a dispatch, or at an interrupt's
    // vector, ends its step early (a wake's stop takes no time, a dispatch's
    // its own 20 cycles). The processor notes such a split step; a run through
    // the history asks for one where the recorded run had it.
    int32_t splitStep;
    int32_t replaySplit;
    TileTexture tileTextures[TileCount];
    char imguiTextInput[32];
    char* imguiTextCursor;
    int32_t imguiKey;
    bool imguiKeyDown, imguiShift, imguiCtrl, imguiAlt, imguiSuper;
    int32_t imguiMouseX, imguiMouseY;
    int32_t imguiMouseWheel;
    bool imguiMouseButtons[3];
    bool imguiMouseFocus;

    // Who watches the machine besides the shown debugger.
    bool clientAttached;  // an outside debugging client
    bool messagesWanted;  // the headless runner prints LD D,D messages
    bool ldBBIgnored;     // LD B,B stops the machine unless this is set
    bool keepCallStack;
    RunControl runControl;
    // What hitBreakpoint points to for stops that are not in the table.
    Breakpoint sourceStop;
    Breakpoint runControlStop;
    // The cached result of the arming rule, for the bus's one-flag test;
    // refreshed by every run and step and by changes to the table.
    bool perInstruction;
    int32_t readBreakpointCount;  // enabled or not, of the read and access kinds
    CallStack callStack;          // kept while keepCallStack and armed
    MessageLog messages;
    // The headless runner's: null in the desktop program.
    SerialObserver serialObserver;
    void* serialObserverContext;
};

// Someone looks at the machine: the debugger is shown, an outside client is
// attached, or the headless runner prints messages.
inline bool debugWatched(const DebugState* debug) {
    return debug->debuggerShown || debug->clientAttached || debug->messagesWanted || debug->replaying;
}

// The arming rule: the per-instruction path is taken when someone watches and
// something needs each instruction seen (breakpoints, recording, a run control
// or the call stack). Everything that decides between the paths asks this.
inline bool perInstructionPathTaken(const DebugState* debug) {
    return debug && debugWatched(debug) &&
           (debug->breakpointCount > 0 || debug->recordingEnabled || debug->runControl.kind != RunControlNone ||
            debug->keepCallStack);
}

// The rule, stored for the hot paths that test one flag.
inline bool refreshArming(DebugState* debug) {
    bool armed = perInstructionPathTaken(debug);
    if (debug) debug->perInstruction = armed;
    return armed;
}

// LD B,B stops and LD D,D messages: tested only when those opcodes run.
inline bool ldBBArmed(const DebugState* debug) {
    return debug && (debug->debuggerShown || debug->clientAttached) && !debug->ldBBIgnored;
}
inline bool messagesArmed(const DebugState* debug) { return debug && debugWatched(debug) && !debug->replaying; }

void addMessage(DebugState* debug, const char* text);

// The run controls. Each returns with the control set; the caller resumes the
// machine. startStepOver returns false for an instruction that is not a call
// (a taken CALL, conditional CALL or RST): that is one Step, the caller's.
bool startStepOver(const CPU* cpu, const MMU* mmu, DebugState* debug);
void startStepOut(const CPU* cpu, DebugState* debug);
void startRunToHere(DebugState* debug, uint16_t address, int32_t bank = AnyBank);
void startStepFrame(const MMU* mmu, DebugState* debug);
void cancelRunControl(DebugState* debug);
// After each step of the per-instruction path while a control runs: ends it
// with a stop when its condition is met.
void checkRunControl(uint16_t pcBefore, uint16_t spBefore, const CPU* cpu, const MMU* mmu, DebugState* debug);
// The opcode handlers of LD B,B and LD D,D call these while armed for them.
// stopAtSourceBreakpoint returns true when the caller must end a run under way
// (endRunAfterThisInstruction), false when a stop is already pending.
bool stopAtSourceBreakpoint(DebugState* debug);
void takeDebugMessage(uint16_t pc, const MMU* mmu, DebugState* debug);

void addBreakpoint(DebugState* debug, uint16_t address, const char* registerName, int32_t type,
                   int32_t condition, int32_t comparison, int32_t value);
void addPcBreakpoint(DebugState* debug, uint16_t address, int32_t comparison);
// An address breakpoint that needs `bank` mapped at 0x4000-0x7FFF (AnyBank, or
// an address outside that area, hits whatever is mapped).
Breakpoint* addBankedPcBreakpoint(DebugState* debug, int32_t bank, uint16_t address);
// True when the address, seen with the bank the machine maps now, is the one a banked target names.
inline bool bankMatches(int32_t bank, uint16_t address, const MMU* mmu) {
    return bank == AnyBank || address < 0x4000 || address > 0x7FFF || mmu->currentROMBank == bank;
}
void addMemoryBreakpoint(DebugState* debug, uint16_t address, int32_t condition, int32_t value);
void addRegisterBreakpoint(DebugState* debug, const char* registerName, int32_t condition, int32_t value);
// A memory breakpoint on reads, writes or both, over a range of addresses.
Breakpoint* addMemoryRangeBreakpoint(DebugState* debug, uint16_t first, uint16_t last, int32_t access,
                                     int32_t condition, int32_t value);
// Data reads of the instruction about to run, checked after it ran.
struct DataReads {
    uint16_t address[2];
    uint8_t value[2];
    int32_t count;
};
void findDataReads(const CPU* cpu, const MMU* mmu, DataReads* reads);
void checkReadBreakpoints(const DataReads* reads, DebugState* debug);
void resetBreakpointHits(DebugState* debug);
// What the instruction step notes for the call stack around one step.
struct CallStackStep {
    uint16_t pc, sp;
    uint8_t opcode;
    bool halted;
    int32_t dispatchVector;  // -1 when the step dispatches no interrupt
};
void beforeCallStackStep(const CPU* cpu, const MMU* mmu, CallStackStep* step);
void afterCallStackStep(const CallStackStep* step, const CPU* cpu, const MMU* mmu, DebugState* debug);
void deleteBreakpoint(Breakpoint* slot, DebugState* debug);
Breakpoint* findPcBreakpointAt(uint16_t address, DebugState* debug);
Breakpoint* findBankedPcBreakpointAt(int32_t bank, uint16_t address, DebugState* debug);
bool checkPcBreakpoint(uint16_t pc, const MMU* mmu, DebugState* debug, Breakpoint** outSlot);
void checkRegisterBreakpoints(const CPU* before, const CPU* after, DebugState* debug);
void checkMemoryBreakpoints(uint16_t address, uint8_t value, DebugState* debug, const MMU* mmu);
