// What an editor's session costs while the game runs with no breakpoint and
// "record": false: emulated frames per second with and without an attached
// debug adapter session (which arms the machine as the shown debugger does),
// each frame run as kaveo-headless --dap runs it. On a bench ROM and a bench
// game (skipped with a message when ../shared/bench-games is absent).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bench_machine.h"
#include "core/debug_state.h"
#include "dap/session.h"
#include "headless/machine.h"

namespace {

constexpr double RealTimeFramesPerSecond = 59.7275;

const char* const Programs[] = {"rom:bench_gameplay", "game:tuff"};

std::string programPath(const char* program) {
    std::string name = strchr(program, ':') + 1;
    if (program[0] == 'r') return std::string(KAVEO_ROM_DIR) + "/" + name + ".gb";
    return std::string(KAVEO_BENCH_GAMES_DIR) + "/" + name + ".gb";
}

void runFrame(void* context) { runHeadlessFrame((HeadlessMachine*)context, false); }

void sendRequest(DapSession* session, const char* body) { dapHandleMessage(session, body, (int64_t)strlen(body)); }

void runWithSession(benchmark::State& state) {
    const char* program = Programs[state.range(0)];
    bool attached = state.range(1) != 0;
    std::string path = programPath(program);
    state.SetLabel(std::string(strchr(program, ':') + 1) + (attached ? ", session attached" : ", no session"));
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        state.SkipWithError(("not found: " + path + " (the bench games are not on this machine)").c_str());
        return;
    }
    HeadlessMachine machine;
    if (!loadBenchMachine(state, path.c_str(), &machine)) return;
    DapSession session;
    if (attached) {
        DapHost host = {nullptr, runFrame, &machine};
        dapBeginSession(&session, &host, false, nullptr);
        dapUseMachine(&session, machine.cpu, machine.mmu, machine.debug, nullptr);
        sendRequest(&session, "{\"seq\":1,\"type\":\"request\",\"command\":\"initialize\",\"arguments\":{}}");
        sendRequest(&session, "{\"seq\":2,\"type\":\"request\",\"command\":\"attach\",\"arguments\":{\"record\":false}}");
        sendRequest(&session, "{\"seq\":3,\"type\":\"request\",\"command\":\"configurationDone\"}");
        if (!session.running || !machine.debug->clientAttached) {
            state.SkipWithError("the session did not attach and run");
            dapEndSession(&session);
            releaseHeadlessMachine(&machine);
            return;
        }
    }
    // Past the program's set-up, so the figure is its steady state.
    for (int i = 0; i < 60; i++) runHeadlessFrame(&machine, false);
    for (auto _ : state) {
        if (attached) {
            dapRunSlice(&session);
            session.output.length = 0;  // what the transport would have sent
        } else {
            runHeadlessFrame(&machine, false);
        }
        benchmark::DoNotOptimize(machine.mmu);
    }
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / RealTimeFramesPerSecond, benchmark::Counter::kIsRate);
    if (attached) dapEndSession(&session);
    releaseHeadlessMachine(&machine);
}

}  // namespace

BENCHMARK(runWithSession)
    ->Name("DapSessionNoBreakpointNoRecording")
    ->ArgNames({"program", "session"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
