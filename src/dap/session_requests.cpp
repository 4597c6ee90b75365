// The session itself: initialize, launch, attach, restart, disconnect, terminate.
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
#include "core/hardware_timing.h"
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

// Builds the body of the initialize response: 14 names, each set to true, plus an empty filter
// list. The _new calls hand their value's reference to the object, so nothing here is released
// separately.
json_t* capabilities() {
    json_t* body = json_object();
    const char* const supported[] = {
        "supportsConfigurationDoneRequest", "supportsFunctionBreakpoints", "supportsHitConditionalBreakpoints",
        "supportsEvaluateForHovers",        "supportsStepBack",            "supportsSetVariable",
        "supportsRestartRequest",           "supportsExceptionInfoRequest", "supportsTerminateRequest",
        "supportsDataBreakpoints",          "supportsReadMemoryRequest",   "supportsWriteMemoryRequest",
        "supportsDisassembleRequest",       "supportsInstructionBreakpoints",
    };
    for (const char* name : supported) json_object_set_new(body, name, json_true());
    json_object_set_new(body, "exceptionBreakpointFilters", json_array());
    return body;
}

// A repeated initialize is answered again in full, but the greeting goes out only after the first.
// It is queued behind the response, so the client has its answer before any output event.
void handleInitialize(DapSession* session, const Request* request) {
    bool first = !session->initializeDone;
    session->initializeDone = true;
    respond(session, request, capabilities());
    if (first && session->greeting) dapSendOutput(session, "console", session->greeting);
}

// On false the error response has already been sent, so the caller must return without responding
// again.
bool needsMachine(DapSession* session, const Request* request) {
    if (session->started && session->cpu) return true;
    respondError(session, request->seq, request->command, "No game is running: launch or attach first.");
    return false;
}

// The argument checks all come before the host is asked to load, so a refused argument leaves the
// session as it was and the client can send a corrected launch.
void handleLaunch(DapSession* session, const Request* request) {
    const json_t* arguments = request->arguments;
    if (session->attachOnly) {
        respondError(session, request->seq, request->command,
                     "This port only accepts attach: a network client cannot name a program to load.");
        return;
    }
    if (session->started) {
        respondError(session, request->seq, request->command, "A game is already running in this session.");
        return;
    }
    const char* program = stringArgument(arguments, "program");
    if (!program || !*program) {
        respondError(session, request->seq, request->command, "launch needs \"program\": the path of the ROM.");
        return;
    }
    // An argument that is present but yields no string is refused here; otherwise it would look
    // the same as a missing one and the .sym beside the ROM would be taken instead.
    if (hasArgument(arguments, "symbols") && !stringArgument(arguments, "symbols")) {
        respondError(session, request->seq, request->command, "\"symbols\" is the path of a symbol file.");
        return;
    }
    const char* timing = stringArgument(arguments, "timing");
    if (hasArgument(arguments, "timing") &&
        (!timing || (strcmp(timing, "specified") != 0 && strcmp(timing, "hardware") != 0))) {
        respondError(session, request->seq, request->command, "\"timing\" is \"specified\" or \"hardware\".");
        return;
    }
    // Starts empty so that a host which fails without writing a message still gets the fallback
    // text below.
    char error[DapErrorTextSize] = "";
    if (!session->host.load || !session->host.load(session->host.context, program, error, sizeof(error))) {
        respondError(session, request->seq, request->command, "Cannot run %s: %s", program,
                     error[0] ? error : "the ROM could not be loaded");
        return;
    }
    // The timing model, from power-on.
    if (timing && setTimingModel(session->mmu, strcmp(timing, "hardware") == 0 ? TimingHardware : TimingSpecified)) {
        resetMachine(session->cpu, session->mmu, session->debug);
    }
    // The symbol file: the one named, else the .sym beside the ROM if there is one.
    const char* symbols = stringArgument(arguments, "symbols");
    // Declared at function level because symbols may point into it until loadSymbolFile has run.
    char besideRom[1040 + 8];
    if (!symbols && romSymbolPath(program, besideRom, sizeof besideRom) && access(besideRom, R_OK) == 0) {
        symbols = besideRom;
    }
    // Without a stack the host gave the labels with the machine.
    if (session->symbolStack) {
        // Emptied before loading, so a missing or unusable file leaves the session with no labels
        // rather than with earlier ones. A bad symbol file does not fail the launch.
        session->symbols = {};
        if (symbols && loadSymbolFile(symbols, session->symbolStack, &session->symbols) != SymbolsLoaded) {
            dapSendOutput(session, "console", "The symbol file could not be used; going on without labels.\n");
        }
    }
    // Set only once the load has succeeded: a launch that failed can be tried again without
    // meeting the "already running" error.
    session->started = true;
    session->launched = true;
    session->stopOnEntry = boolArgument(arguments, "stopOnEntry", false);
    // Held paused while the client is told about the session; startWhenReady is called last, after
    // the response and the initialized event.
    session->cpu->isPaused = true;
    armForClient(session, boolArgument(arguments, "record", true));
    respond(session, request, nullptr);
    sendEvent(session, "initialized", nullptr);
    startWhenReady(session);
}

// Needs the machine to have been given to the session beforehand. Unlike launch it does not pause
// the cpu itself, and launched stays false, which makes a later disconnect detach instead of
// ending the process.
void handleAttach(DapSession* session, const Request* request) {
    const json_t* arguments = request->arguments;
    if (hasArgument(arguments, "program") || hasArgument(arguments, "symbols")) {
        respondError(session, request->seq, request->command,
                     "attach cannot name a program or symbol file: it debugs the game that is running.");
        return;
    }
    if (session->started) {
        respondError(session, request->seq, request->command, "This session is already attached.");
        return;
    }
    if (!session->cpu) {
        respondError(session, request->seq, request->command, "No game is running to attach to: use launch.");
        return;
    }
    session->started = true;
    session->stopOnEntry = boolArgument(arguments, "stopOnEntry", false);
    armForClient(session, boolArgument(arguments, "record", true));
    respond(session, request, nullptr);
    sendEvent(session, "initialized", nullptr);
    // If configurationDone came before attach, its one startWhenReady call is already spent, so
    // the start is made here. Otherwise handleConfigurationDone makes it.
    if (session->configured) startWhenReady(session);
}

void handleConfigurationDone(DapSession* session, const Request* request) {
    respond(session, request, nullptr);
    // Only the first configurationDone starts anything; a duplicate is just acknowledged.
    bool first = !session->configured;
    session->configured = true;
    if (first) startWhenReady(session);
}

// Reports a single fixed thread and does not call needsMachine, so it also answers before launch
// or attach.
void handleThreads(DapSession* session, const Request* request) {
    json_t* thread = json_object();
    json_object_set_new(thread, "id", json_integer(ThreadId));
    json_object_set_new(thread, "name", jsonText("Game Boy"));
    json_t* threads = json_array();
    json_array_append_new(threads, thread);
    json_t* body = json_object();
    json_object_set_new(body, "threads", threads);
    respond(session, request, body);
}

void handleRestart(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    // Read before anything below can change it: it decides whether the game goes on after the
    // reset. With stopOnEntry false, a running game resumes, while a stopped one stays paused and
    // reports "entry".
    bool wasRunning = session->running;
    resetMachine(session->cpu, session->mmu, session->debug);
    // The recorded calls belong to the run before the reset and have no callers in the new one.
    session->debug->callStack.depth = 0;
    if (session->stopOnEntry || !wasRunning) {
        session->cpu->isPaused = true;
        sendStopped(session, "entry", nullptr, 0);
    } else {
        resume(session);
    }
}

// Undoes what the client set up on the debug state, and does nothing when there is none. The loop
// covers groups 1 to 3 and leaves out DapGroupNone. refreshArming comes last so that it works from
// the cleared flags and breakpoints.
void detach(DapSession* session) {
    if (!session->debug) return;
    for (int32_t group = DapGroupFunction; group <= DapGroupData; group++) clearGroup(session, (DapBreakpointGroup)group);
    DebugState* debug = session->debug;
    cancelRunControl(debug);
    debug->clientAttached = false;
    debug->keepCallStack = false;
    debug->recordingEnabled = false;
    releaseHistory(debug);
    // It could otherwise still refer to a breakpoint that was just cleared.
    debug->hitBreakpoint = nullptr;
    refreshArming(debug);
}

// A launched game is not detached, since its process is to end; an attached one is detached and
// then unpaused, even if the client had stopped it. The response is written before ended is set.
void handleDisconnect(DapSession* session, const Request* request) {
    respond(session, request, nullptr);
    session->terminateProcess = session->launched;
    if (!session->launched && session->cpu) {
        // The game goes on without its debugger.
        detach(session);
        session->cpu->isPaused = false;
    }
    session->running = false;
    session->ended = true;
}

// Sends "exited" with code 0 only for a launched game, then "terminated" in either case. It sets
// neither ended nor terminateProcess and does not detach; those are left to handleDisconnect.
void handleTerminate(DapSession* session, const Request* request) {
    respond(session, request, nullptr);
    if (session->launched) {
        session->running = false;
        json_t* body = json_object();
        json_object_set_new(body, "exitCode", json_integer(0));
        sendEvent(session, "exited", body);
    }
    sendEvent(session, "terminated", nullptr);
}

}  // namespace dap
