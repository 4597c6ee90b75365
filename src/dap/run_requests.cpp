// Running and stopping: continue, pause, steps, steps back, and the stopped events.
#include "dap/requests.h"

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
#include "debugger/address_parser.h"
#include "debugger/disassembler.h"
#include "debugger/watch_list.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"

namespace dap {

// Drives the machine on the client's behalf and tells the client when it stops. Continue, step out
// and a step over that startStepOver accepts only set state through resume; the running happens
// elsewhere, and reportStop is called after it. A single step and the moves through history finish
// here and send their stopped event at once. sendStopped is the common exit: it clears
// session->running and flushes logged messages so that they arrive before the event. Handlers
// respond first and act afterwards, so the client sees the answer before the stop.
void sendStopped(DapSession* session, const char* reason, const char* description, int32_t breakpointId) {
    session->running = false;
    dapSendNewMessages(session);
    json_t* body = json_object();
    json_object_set_new(body, "reason", jsonText(reason));
    json_object_set_new(body, "threadId", json_integer(ThreadId));
    json_object_set_new(body, "allThreadsStopped", json_true());
    if (description) {
        json_object_set_new(body, "description", jsonText(description));
        json_object_set_new(body, "text", jsonText(description));
    }
    if (breakpointId > 0) {
        json_t* ids = json_array();
        json_array_append_new(ids, json_integer(breakpointId));
        json_object_set_new(body, "hitBreakpointIds", ids);
    }
    sendEvent(session, "stopped", body);
}

// After a run or step: the stop it reached, if any. True when it stopped.
bool reportStop(DapSession* session) {
    DebugState* debug = session->debug;
    const CPU* cpu = session->cpu;
    RunResult stop = stopReasonOf(cpu, debug);
    const Breakpoint* hit = stop.breakpoint;
    if (stop.reason == StopLdBB) {
        sendStopped(session, "breakpoint", "LD B,B in the program", 0);
        return true;
    }
    if (stop.reason == StopRunControlDone) {
        sendStopped(session, "step", nullptr, 0);
        return true;
    }
    // The stop's breakpoint need not point into the table, so an index is taken only after both
    // bounds are checked. The slot gives the group, and index + 1 is the id the client was given:
    // slot 0 is id 1.
    if (hit && hit >= debug->breakpoints && hit < debug->breakpoints + MaxBreakpoints) {
        int32_t index = (int32_t)(hit - debug->breakpoints);
        switch (session->slotGroup[index]) {
        case DapGroupFunction: sendStopped(session, "function breakpoint", nullptr, index + 1); break;
        case DapGroupData: {
            char text[96];
            snprintf(text, sizeof(text), "Memory 0x%04X accessed", hit->target.address);
            sendStopped(session, "data breakpoint", text, index + 1);
            break;
        }
        case DapGroupInstruction: sendStopped(session, "instruction breakpoint", nullptr, index + 1); break;
        default: sendStopped(session, "breakpoint", nullptr, index + 1); break;
        }
        return true;
    }
    if (stop.reason == StopIllegalOpcode) {
        char text[96];
        snprintf(text, sizeof(text), "Illegal opcode 0x%02X at 0x%04X", peekByte(cpu->PC, session->mmu), cpu->PC);
        sendStopped(session, "exception", text, 0);
        return true;
    }
    return false;
}

// Marks the machine as running; no instruction executes here. The old hit has to go, or the next
// reportStop could announce it again.
void resume(DapSession* session) {
    session->debug->hitBreakpoint = nullptr;
    session->cpu->isPaused = false;
    session->running = true;
    refreshArming(session->debug);
}

namespace {

// Runs one instruction and ends in one stopped event: the specific one from reportStop if the
// instruction hit something, otherwise a plain step. Clearing hitBreakpoint first keeps the stop
// the machine is standing on from being reported as a new one.
void stepOne(DapSession* session) {
    DebugState* debug = session->debug;
    debug->hitBreakpoint = nullptr;
    stepInstruction(session->cpu, session->mmu, debug, session->volume);
    dapSendNewMessages(session);
    if (!reportStop(session)) sendStopped(session, "step", nullptr, 0);
}

}  // namespace

// Begins running once both launch (or attach) and configurationDone came.
void startWhenReady(DapSession* session) {
    // Launch or attach and configurationDone may come in either order; whichever comes second
    // passes this test.
    if (!session->started || !session->configured) return;
    if (session->stopOnEntry) {
        session->cpu->isPaused = true;
        sendStopped(session, "entry", nullptr, 0);
    } else {
        resume(session);
    }
}

void armForClient(DapSession* session, bool record) {
    DebugState* debug = session->debug;
    debug->clientAttached = true;
    // Both need every instruction seen; without them a session with no
    // breakpoint runs the machine on its fast path (the stack then shows
    // only where the processor is).
    debug->keepCallStack = record;
    debug->callStack.depth = 0;  // calls made before the client came were not seen
    debug->recordingEnabled = record;
    refreshArming(debug);
    // Messages logged before this moment count as already sent, so the client gets the later ones
    // alone.
    session->messagesFollowed = debug->messages.total;
    // The answer to initialize has already promised supportsStepBack, before the client said
    // whether to record; this event takes the promise back.
    if (!record) {
        json_t* capabilities = json_object();
        json_object_set_new(capabilities, "supportsStepBack", json_false());
        json_t* body = json_object();
        json_object_set_new(body, "capabilities", capabilities);
        sendEvent(session, "capabilities", body);
    }
}

void handleContinue(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    json_t* body = json_object();
    json_object_set_new(body, "allThreadsContinued", json_true());
    respond(session, request, body);
    cancelRunControl(session->debug);
    resume(session);
}

void handlePause(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    // A pause while already stopped gets its response but no second stopped event.
    if (!session->running) return;
    cancelRunControl(session->debug);
    session->cpu->isPaused = true;
    sendStopped(session, "pause", nullptr, 0);
}

void handleNext(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    session->debug->hitBreakpoint = nullptr;
    // startStepOver tells whether the step needs a run. If so, the stop comes later through
    // reportStop as StopRunControlDone; otherwise one instruction is the whole step and stepOne
    // reports it now.
    if (startStepOver(session->cpu, session->mmu, session->debug)) {
        resume(session);
    } else {
        stepOne(session);
    }
}

void handleStepIn(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    stepOne(session);
}

void handleStepOut(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    startStepOut(session->cpu, session->debug);
    resume(session);
}

namespace {

// Gate shared by handleStepBack and handleReverseContinue. On false the error response has already
// gone out, so the caller returns without answering. The checks go from the session's state to the
// recorded history, and the client hears the first reason that applies.
bool canStepBack(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return false;
    if (session->running) {
        respondError(session, request->seq, request->command, "Pause the game before stepping back.");
        return false;
    }
    if (!session->debug->recordingEnabled) {
        respondError(session, request->seq, request->command,
                     "Stepping back needs the recording, which this session turned off.");
        return false;
    }
    if (!canStepBackInHistory(session->cpu, session->debug)) {
        respondError(session, request->seq, request->command,
                     "Nothing recorded to step back to (an edit, a reset or a rewind ends the recording).");
        return false;
    }
    return true;
}

// A run through the history that went otherwise than recorded leaves the
// machine where it was and ends the history: the client hears why.
void reportHistoryFailure(DapSession* session) {
    session->cpu->isPaused = true;
    sendStopped(session, "step", historyStartNotice(session->debug), 0);
}

}  // namespace

void handleStepBack(DapSession* session, const Request* request) {
    if (!canStepBack(session, request)) return;
    respond(session, request, nullptr);
    DebugState* debug = session->debug;
    debug->hitBreakpoint = nullptr;
    int32_t result = stepBackInHistory(session->cpu, session->mmu, debug, session->volume);
    // A failed replay sends its own stopped event, so the plain step below must not follow it.
    if (result == HistoryReplayFailed) {
        reportHistoryFailure(session);
        return;
    }
    session->cpu->isPaused = true;
    sendStopped(session, "step", nullptr, 0);
}

// Back through the history to the latest earlier point where a breakpoint
// would have stopped the game, or to the history's start.
void handleReverseContinue(DapSession* session, const Request* request) {
    if (!canStepBack(session, request)) return;
    respond(session, request, nullptr);
    DebugState* debug = session->debug;
    debug->hitBreakpoint = nullptr;
    int32_t slot = -1;
    int32_t result = reverseContinueInHistory(session->cpu, session->mmu, debug, session->volume, &slot);
    session->cpu->isPaused = true;
    if (result == HistoryReplayFailed) {
        reportHistoryFailure(session);
        return;
    }
    if (result == HistoryMoved) {
        // The slot that would have stopped the game comes back from the history; -1 after a move
        // stands for LD B,B, which has no table slot. Setting hitBreakpoint lets reportStop word
        // the stop as for a forward run.
        debug->hitBreakpoint = slot >= 0 ? &debug->breakpoints[slot] : &debug->sourceStop;
        if (reportStop(session)) return;
    }
    sendStopped(session, "step", "The start of the history: no breakpoint stops earlier in it.", 0);
}

}  // namespace dap
