// A Debug Adapter Protocol session: messages in, each request handed to its
// handler (the *_requests.cpp files, by theme), the machine's stops out.
// Every value from the client is checked for its type before use; anything
// else gets an error response.
#include "dap/session.h"

#include <jansson.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include "core/cpu.h"
#include "core/io_names.h"
#include "core/register_table.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "core/step.h"
#include "dap/requests.h"
#include "debugger/address_parser.h"
#include "debugger/disassembler.h"
#include "debugger/watch_list.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"

using namespace dap;

namespace {

using Handler = void (*)(DapSession* session, const Request* request);

struct Command {
    const char* name;
    Handler handler;
    bool needsInitialize;
};

const Command Commands[] = {
    {"initialize", handleInitialize, false},
    {"launch", handleLaunch, true},
    {"attach", handleAttach, true},
    {"configurationDone", handleConfigurationDone, true},
    {"threads", handleThreads, true},
    {"stackTrace", handleStackTrace, true},
    {"scopes", handleScopes, true},
    {"variables", handleVariables, true},
    {"setVariable", handleSetVariable, true},
    {"evaluate", handleEvaluate, true},
    {"continue", handleContinue, true},
    {"pause", handlePause, true},
    {"next", handleNext, true},
    {"stepIn", handleStepIn, true},
    {"stepOut", handleStepOut, true},
    {"stepBack", handleStepBack, true},
    {"reverseContinue", handleReverseContinue, true},
    {"setBreakpoints", handleSetBreakpoints, true},
    {"setFunctionBreakpoints", handleSetFunctionBreakpoints, true},
    {"setInstructionBreakpoints", handleSetInstructionBreakpoints, true},
    {"dataBreakpointInfo", handleDataBreakpointInfo, true},
    {"setDataBreakpoints", handleSetDataBreakpoints, true},
    {"exceptionInfo", handleExceptionInfo, true},
    {"setExceptionBreakpoints", handleSetExceptionBreakpoints, true},
    {"restart", handleRestart, true},
    {"readMemory", handleReadMemory, true},
    {"writeMemory", handleWriteMemory, true},
    {"disassemble", handleDisassemble, true},
    {"disconnect", handleDisconnect, false},
    {"terminate", handleTerminate, true},
};

}  // namespace

void dapBeginSession(DapSession* session, const DapHost* host, bool attachOnly, MemoryStack* symbolStack) {
    *session = {};
    session->host = *host;
    session->attachOnly = attachOnly;
    session->symbolStack = symbolStack;
    session->volume = 50;
}

void dapUseMachine(DapSession* session, CPU* cpu, MMU* mmu, DebugState* debug, const SymbolTable* symbols) {
    session->cpu = cpu;
    session->mmu = mmu;
    session->debug = debug;
    session->symbols = symbols ? *symbols : SymbolTable{};
}

void dapEndSession(DapSession* session) {
    detach(session);
    dapReleaseReader(&session->reader);
    dapReleaseBytes(&session->output);
    free(session->lineAddresses);
    free(session->lineTexts);
    free(session->watches);
    session->lineAddresses = nullptr;
    session->lineTexts = nullptr;
    session->watches = nullptr;
}

void dapHandleMessage(DapSession* session, const char* body, int64_t size) {
    json_error_t error;
    json_t* root = json_loadb(body, (size_t)size, JSON_REJECT_DUPLICATES, &error);
    if (!root) {
        respondError(session, 0, "unknown", "The message is not JSON: %s (line %d).", error.text, error.line);
        return;
    }
    int64_t seq = 0;
    const char* type = stringArgument(root, "type");
    const char* command = stringArgument(root, "command");
    if (!json_is_object(root) || !integerArgument(root, "seq", &seq) || !type || strcmp(type, "request") != 0 ||
        !command) {
        respondError(session, seq, command ? command : "unknown",
                     "A request is an object with a whole-number \"seq\", \"type\": \"request\" and a \"command\".");
        json_decref(root);
        return;
    }
    json_t* arguments = json_object_get(root, "arguments");
    if (arguments && !json_is_object(arguments) && !json_is_null(arguments)) {
        respondError(session, seq, command, "\"arguments\" must be an object.");
        json_decref(root);
        return;
    }
    json_t* empty = json_object();
    Request request = {seq, command, json_is_object(arguments) ? arguments : empty};
    const Command* found = nullptr;
    for (const Command& candidate : Commands) {
        if (strcmp(candidate.name, command) == 0) found = &candidate;
    }
    if (!found) {
        respondError(session, seq, command, "Kaveo does not know the request '%s'.", command);
    } else if (found->needsInitialize && !session->initializeDone) {
        respondError(session, seq, command, "The first request must be initialize.");
    } else if (session->ended) {
        respondError(session, seq, command, "The session has ended.");
    } else {
        found->handler(session, &request);
    }
    json_decref(empty);
    json_decref(root);
}

bool dapReceive(DapSession* session, const char* data, int64_t count) {
    dapFeed(&session->reader, data, count);
    for (;;) {
        const char* body = nullptr;
        int64_t size = 0;
        DapFrameResult result = dapNextFrame(&session->reader, &body, &size);
        if (result == DapFrameBroken) return false;
        if (result == DapFrameIncomplete) return !session->ended;
        dapHandleMessage(session, body, size);
        if (session->ended) return false;
    }
}

void dapRunSlice(DapSession* session) {
    if (!session->running || !session->cpu) return;
    if (session->host.runFrame) {
        session->host.runFrame(session->host.context);
    } else {
        runInstructions(session->cpu, session->mmu, session->debug, session->volume, 70224);
    }
    dapSendNewMessages(session);
    if (reportStop(session)) session->cpu->isPaused = true;
}

void dapNoteMachineState(DapSession* session) {
    if (!session->started || !session->cpu) return;
    dapSendNewMessages(session);
    if (session->running && session->cpu->isPaused) {
        if (!reportStop(session)) sendStopped(session, "pause", nullptr, 0);
    } else if (!session->running && !session->cpu->isPaused && session->configured) {
        session->running = true;
        json_t* body = json_object();
        json_object_set_new(body, "threadId", json_integer(ThreadId));
        json_object_set_new(body, "allThreadsContinued", json_true());
        sendEvent(session, "continued", body);
    }
}

void dapSendNewMessages(DapSession* session) {
    if (!session->debug) return;
    const MessageLog* log = &session->debug->messages;
    int64_t fresh = log->total - session->messagesFollowed;
    if (fresh > log->count) fresh = log->count;
    for (int64_t i = fresh; i > 0; --i) {
        int32_t index = (int32_t)((log->writeIndex - i + MaxMessages) % MaxMessages);
        char line[MaxMessageLength + 2];
        snprintf(line, sizeof(line), "%s\n", log->text[index]);
        dapSendOutput(session, "stdout", line);
    }
    session->messagesFollowed = log->total;
}

void dapSendOutput(DapSession* session, const char* category, const char* text) {
    json_t* body = json_object();
    json_object_set_new(body, "category", jsonText(category));
    json_object_set_new(body, "output", jsonText(text));
    sendEvent(session, "output", body);
}
