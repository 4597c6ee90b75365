// libFuzzer target: any bytes from a debug adapter client. The framing and
// every request handler must answer or close, never crash, read out of bounds
// or run away; whatever the session writes must be frames of JSON. The game is
// dap_target.gb with its labels; a launch request gets it whatever it names.
#include <jansson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "dap/session.h"
#include "debugger/symbols.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "headless/machine.h"
#include "snapshots/frame.h"

namespace {

HeadlessMachine machine;
SymbolTable labels;
DapSession* current;

void discardMessage(const char*) {}

bool loadTarget(void*, const char*, char*, int32_t) {
    resetMachine(machine.cpu, machine.mmu, machine.debug);
    dapUseMachine(current, machine.cpu, machine.mmu, machine.debug, &labels);
    return true;
}

void runFrame(void*) { runHeadlessFrame(&machine, false); }

// Every frame the session wrote parses as a JSON object.
void checkOutput(DapSession* session) {
    DapReader reader = {};
    dapFeed(&reader, session->output.data, session->output.length);
    const char* body = nullptr;
    int64_t size = 0;
    while (dapNextFrame(&reader, &body, &size) == DapFrameReady) {
        json_t* message = json_loadb(body, (size_t)size, 0, nullptr);
        if (!json_is_object(message)) abort();
        json_decref(message);
    }
    if (reader.broken || reader.pending.length != 0) abort();
    dapReleaseReader(&reader);
    session->output.length = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        setMessageCallback(discardMessage);
        if (!freopen("/dev/null", "w", stdout)) abort();
        if (!initHeadlessMemory() || !loadHeadlessMachine(&machine, KAVEO_ROM_DIR "/dap_target.gb", nullptr)) abort();
        if (loadSymbolFile(KAVEO_ROM_DIR "/dap_target.sym", generalStack(), &labels) != SymbolsLoaded) abort();
        return true;
    }();
    (void)ready;
    DapSession session;
    current = &session;
    DapHost host = {loadTarget, runFrame, nullptr};
    dapBeginSession(&session, &host, false, nullptr);
    // Two reads, split where the first byte says, as a pipe may deliver them.
    size_t split = size ? data[0] % (size + 1) : 0;
    bool open = dapReceive(&session, (const char*)data, (int64_t)split);
    checkOutput(&session);
    if (open) dapReceive(&session, (const char*)data + split, (int64_t)(size - split));
    checkOutput(&session);
    // A few frames of any run the requests started.
    for (int frame = 0; frame < 3 && session.running; frame++) {
        dapRunSlice(&session);
        checkOutput(&session);
    }
    dapEndSession(&session);
    current = nullptr;
    return 0;
}
