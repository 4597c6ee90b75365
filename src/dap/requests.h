// The pieces of a debug adapter session shared by its request handlers:
// the envelopes of responses and events, argument readers, places in
// memory, stops and runs. Only src/dap includes it.
#pragma once
#include <jansson.h>

#include <cstddef>
#include <cstdint>

#include "dap/base64.h"
#include "dap/session.h"

namespace dap {

constexpr int32_t ThreadId = 1;
constexpr int64_t RegistersReference = 1;
constexpr int64_t FlagsReference = 2;
constexpr int64_t IORegistersReference = 3;
constexpr int64_t WatchesReference = 4;
constexpr int64_t MaxReadSize = 0x10000;
constexpr int32_t MaxDisassembleCount = 4096;
constexpr int32_t MaxStackFrames = MaxCallFrames + 1;

const char* const NoLineInformation =
    "Kaveo has no line information yet: set breakpoints on labels (function breakpoints) or on addresses "
    "(instruction breakpoints) instead.";
const char* const TableFull = "All 16 breakpoints are in use.";

// The request's seq and command, for its response.
struct Request {
    int64_t seq;
    const char* command;
    json_t* arguments;  // an object, possibly empty
};

void respondError(DapSession* session, int64_t seq, const char* command, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// ---- envelopes -------------------------------------------------------------

// A JSON string of any bytes: texts cut inside a UTF-8 sequence, or labels
// with bytes that are not UTF-8, have those bytes shown as '?'.
json_t* jsonText(const char* text);

void sendEvent(DapSession* session, const char* event, json_t* body);

void respond(DapSession* session, const Request* request, json_t* body);

// ---- arguments, places in memory -------------------------------------------

const char* stringArgument(const json_t* object, const char* key);

bool integerArgument(const json_t* object, const char* key, int64_t* out);

bool boolArgument(const json_t* object, const char* key, bool fallback);

bool hasArgument(const json_t* object, const char* key);

int32_t bankOfMapped(const DapSession* session, uint16_t address);

const Symbol* findLabel(const DapSession* session, const char* name);

// A place in memory as the client writes it (see parseAddress). The bank is
// AnyBank unless the text or the label names one in 0x4000-0x7FFF.
bool parseLocation(const DapSession* session, const char* text, uint16_t* address, int32_t* bank);

// "0xHHHH", or "BB:HHHH" for an address in the switchable ROM bank.
void formatReference(uint16_t address, int32_t bank, char* text, size_t size);

// The label at or before address (in the bank it is seen in), as
// "label" or "label+0xN"; the address alone without one.
void describeAddress(const DapSession* session, uint16_t address, char* text, size_t size);

// A value the user typed: 0x.., $.., or decimal.
bool parseValue(const char* text, uint32_t* out);

// ---- breakpoints -----------------------------------------------------------

void clearGroup(DapSession* session, DapBreakpointGroup group);

void handleSetBreakpoints(DapSession* session, const Request* request);

void handleSetFunctionBreakpoints(DapSession* session, const Request* request);

void handleSetInstructionBreakpoints(DapSession* session, const Request* request);

void handleDataBreakpointInfo(DapSession* session, const Request* request);

void handleSetDataBreakpoints(DapSession* session, const Request* request);

// No exception filters are declared; editors may send the request all the same.
void handleSetExceptionBreakpoints(DapSession* session, const Request* request);

// ---- stops and runs --------------------------------------------------------

void sendStopped(DapSession* session, const char* reason, const char* description, int32_t breakpointId);

// After a run or step: the stop it reached, if any. True when it stopped.
bool reportStop(DapSession* session);

void resume(DapSession* session);

// Begins running once both launch (or attach) and configurationDone came.
void startWhenReady(DapSession* session);

void armForClient(DapSession* session, bool record);

void handleContinue(DapSession* session, const Request* request);

void handlePause(DapSession* session, const Request* request);

void handleNext(DapSession* session, const Request* request);

void handleStepIn(DapSession* session, const Request* request);

void handleStepOut(DapSession* session, const Request* request);

void handleStepBack(DapSession* session, const Request* request);

// Back through the history to the latest earlier point where a breakpoint
// would have stopped the game, or to the history's start.
void handleReverseContinue(DapSession* session, const Request* request);

// ---- threads, stack, variables, evaluate -----------------------------------

void handleStackTrace(DapSession* session, const Request* request);

void handleScopes(DapSession* session, const Request* request);

void handleVariables(DapSession* session, const Request* request);

void handleSetVariable(DapSession* session, const Request* request);

void handleEvaluate(DapSession* session, const Request* request);

void handleExceptionInfo(DapSession* session, const Request* request);

// ---- memory and disassembly ------------------------------------------------

void handleReadMemory(DapSession* session, const Request* request);

void handleWriteMemory(DapSession* session, const Request* request);

// The listing decoded from address 0 and restarted at every label, so a line
// before the asked address is found by going back through known boundaries.
void handleDisassemble(DapSession* session, const Request* request);

// ---- the session itself ----------------------------------------------------

json_t* capabilities();

void handleInitialize(DapSession* session, const Request* request);

bool needsMachine(DapSession* session, const Request* request);

void handleLaunch(DapSession* session, const Request* request);

void handleAttach(DapSession* session, const Request* request);

void handleConfigurationDone(DapSession* session, const Request* request);

void handleThreads(DapSession* session, const Request* request);

void handleRestart(DapSession* session, const Request* request);

void detach(DapSession* session);

void handleDisconnect(DapSession* session, const Request* request);

void handleTerminate(DapSession* session, const Request* request);

}  // namespace dap
