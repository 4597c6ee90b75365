// A Debug Adapter Protocol session over one machine: requests in, responses
// and events out, as framed bytes. The program around it owns the transport
// and the machine; it feeds bytes, sends what the session wrote, and lets the
// machine run while the session says it runs.
#pragma once
#include <cstdint>

#include "core/debug_state.h"
#include "dap/framing.h"
#include "debugger/symbols.h"
#include "snapshots/program_state.h"

struct CPU;
struct MMU;
struct WatchList;

// What tells a file's new contents from its old: no file, or its inode,
// size and modification time.
struct DapFileStamp {
    bool read;    // the file was looked at since the session began
    bool exists;
    uint64_t inode;
    int64_t size;
    int64_t modifiedNanoseconds;
};

// What the program around the session does for it.
struct DapHost {
    // Loads program (the ROM's path) and sets the session's cpu, mmu and debug;
    // false with a message in error when it cannot.
    bool (*load)(void* context, const char* program, char* error, int32_t errorSize);
    // Runs the machine for about one frame (it stops early at a breakpoint).
    void (*runFrame)(void* context);
    void* context;
};

enum DapBreakpointGroup : uint8_t {
    DapGroupNone = 0,
    DapGroupFunction = 1,
    DapGroupInstruction = 2,
    DapGroupData = 3,
};

constexpr int32_t DapErrorTextSize = 256;

struct DapSession {
    DapReader reader;
    DapBytes output;  // framed messages waiting for the transport
    DapHost host;
    // Network clients may only attach: anyone on the machine can reach the port.
    bool attachOnly;
    CPU* cpu;
    MMU* mmu;
    DebugState* debug;
    SymbolTable symbols;
    // Set by the host: sent as a console output event once initialize is
    // answered (the version line, which standard output cannot carry).
    const char* greeting;
    // The game's save name, set by the host: its "<save name>.watches" in the
    // current directory (the one the Watches window keeps) is the Watches scope.
    char saveName[SaveNameSize];
    MemoryStack* symbolStack;  // where a launch loads the symbol file
    int64_t seq;
    bool initializeDone;
    bool started;       // launch or attach succeeded
    bool launched;      // by launch (disconnect then ends the process)
    bool configured;    // configurationDone came
    bool stopOnEntry;
    bool running;
    bool ended;         // disconnect answered: the transport is to be closed
    bool terminateProcess;  // ... and the process ended
    int32_t volume;
    int64_t messagesFollowed;  // LD D,D messages already sent as output
    uint8_t slotGroup[MaxBreakpoints];
    // The listing for disassemble requests, decoded anew each time.
    uint16_t* lineAddresses;
    char (*lineTexts)[32];
    // The Watches scope's list, read again only when its file changed (a
    // damaged file logs its ERROR line once, not at every request).
    WatchList* watches;
    DapFileStamp watchesStamp;
};

// attachOnly for a network listener. symbolStack holds a launch's symbol file.
void dapBeginSession(DapSession* session, const DapHost* host, bool attachOnly, MemoryStack* symbolStack);
// Gives the machine to a session that attaches to a running one.
void dapUseMachine(DapSession* session, CPU* cpu, MMU* mmu, DebugState* debug, const SymbolTable* symbols);
// Detaches from the machine (the breakpoints it set go) and frees the session's memory.
void dapEndSession(DapSession* session);

// Bytes from the transport: every whole message is handled. False when the
// connection is to be closed (a framing fault, or after disconnect).
bool dapReceive(DapSession* session, const char* data, int64_t count);
// One message body, unframed (for tests and the fuzz target).
void dapHandleMessage(DapSession* session, const char* body, int64_t size);
// While running: one frame of the machine, then the stop it reached, if any.
void dapRunSlice(DapSession* session);
// For a host whose own frame driver runs the machine (the desktop program):
// after each of its frames, a stop the machine reached (a breakpoint, a run
// control's end, a pause from the window) becomes a stopped event, and a
// continue from the window a continued event.
void dapNoteMachineState(DapSession* session);
// New LD D,D messages as output events (called after every run or step).
void dapSendNewMessages(DapSession* session);
// An output event: a log line, an ERROR line.
void dapSendOutput(DapSession* session, const char* category, const char* text);
