// What the history costs while a game plays: a debug adapter session attached
// with recording on (an attach's default) and one instruction breakpoint at an
// address the program never runs, each frame run as kaveo-headless --dap runs
// it. Emulated frames per second, the multiple of real time, and the process's
// peak resident memory. The history keeps the last 10 seconds, so 11 seconds
// are played before the timing: the figures are those of a full history. On
// the gameplay bench ROM and the eight real games with their button scripts
// (skipped with a message where ../shared/bench-games is absent).
// The peak is the whole process's so far: run one entry alone
// (--benchmark_filter=History/tuff) for that entry's own figure.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "bench_machine.h"
#include "core/debug_state.h"
#include "dap/session.h"
#include "game_scripts.h"
#include "headless/machine.h"

namespace {

constexpr double RealTimeFramesPerSecond = 59.7275;
// 11 seconds of emulated time: more than the history keeps.
constexpr int64_t FillFrames = 660;
// Each run fills the history anew, so every entry is run once, for a fixed
// 10 seconds of emulated time.
constexpr int64_t TimedFrames = 600;
// The RST 38 vector: none of these programs runs it (a stop there skips the
// entry with a message), so the breakpoint arms the machine and never stops it.
constexpr const char* UnrunAddress = "0x0038";

struct HistoryProgram {
    std::string name;
    std::string path;
    GameScript script;  // no presses for the bench ROM
};

void runFrame(void* context) { runHeadlessFrame((HeadlessMachine*)context, false); }

void sendRequest(DapSession* session, const std::string& body) {
    dapHandleMessage(session, body.c_str(), (int64_t)body.size());
}

double peakResidentMegabytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return (double)usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// False (and the entry skipped with the reason) when the session did not
// attach with recording on and the one breakpoint set.
bool attachRecording(benchmark::State& state, DapSession* session, HeadlessMachine* machine) {
    DapHost host = {nullptr, runFrame, machine};
    dapBeginSession(session, &host, false, nullptr);
    dapUseMachine(session, machine->cpu, machine->mmu, machine->debug, nullptr);
    sendRequest(session, R"({"seq":1,"type":"request","command":"initialize","arguments":{}})");
    sendRequest(session, R"({"seq":2,"type":"request","command":"attach","arguments":{}})");
    sendRequest(session, std::string(R"({"seq":3,"type":"request","command":"setInstructionBreakpoints",)") +
                             R"("arguments":{"breakpoints":[{"instructionReference":")" + UnrunAddress + "\"}]}}");
    sendRequest(session, R"({"seq":4,"type":"request","command":"configurationDone"})");
    session->output.length = 0;
    const DebugState* debug = machine->debug;
    if (session->running && debug->clientAttached && debug->recordingEnabled && debug->breakpointCount == 1) {
        return true;
    }
    state.SkipWithError("the session did not attach with recording on, one breakpoint set, and run");
    return false;
}

void runWithHistory(benchmark::State& state, const HistoryProgram& program) {
    state.SetLabel(program.name + ", recording, one breakpoint");
    struct stat info;
    if (stat(program.path.c_str(), &info) != 0) {
        state.SkipWithError(("not found: " + program.path + " (the bench games are not on this machine)").c_str());
        return;
    }
    HeadlessMachine machine;
    if (!loadBenchMachine(state, program.path.c_str(), &machine)) return;
    DapSession session;
    if (!attachRecording(state, &session, &machine)) {
        dapEndSession(&session);
        releaseHeadlessMachine(&machine);
        return;
    }
    // The presses of the whole run, worked out outside the timing.
    std::vector<uint8_t> held((size_t)(FillFrames + TimedFrames));
    for (size_t frame = 0; frame < held.size(); frame++) held[frame] = heldButtons(program.script, (int64_t)frame);
    size_t frame = 0;
    auto playFrame = [&]() {
        for (int b = 0; b < HeadlessButtonCount; b++) {
            setHeadlessButton(&machine, (HeadlessButton)b, frame < held.size() && ((held[frame] >> b) & 1));
        }
        dapRunSlice(&session);
        session.output.length = 0;  // what the transport would have sent
        frame++;
    };
    while (frame < (size_t)FillFrames) playFrame();
    for (auto _ : state) playFrame();
    if (!session.running) {
        state.SkipWithError((program.name + " stopped at " + UnrunAddress + ": pick an address it never runs").c_str());
    }
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / RealTimeFramesPerSecond, benchmark::Counter::kIsRate);
    state.counters["peak MB"] = peakResidentMegabytes();
    dapEndSession(&session);
    releaseHeadlessMachine(&machine);
}

// The bench ROM and one entry per line of games.txt; a file that cannot be
// read gives an entry that says so when run.
int registerHistoryEntries() {
    static std::vector<HistoryProgram> programs;
    programs.push_back({"bench_gameplay", std::string(KAVEO_ROM_DIR) + "/bench_gameplay.gb", {}});
    std::vector<GameScript> scripts;
    std::string problem;
    readGameScripts(KAVEO_BENCH_GAME_SCRIPTS, &scripts, &problem);
    for (const GameScript& script : scripts) {
        std::string name = script.file.substr(0, script.file.rfind(".gb"));
        programs.push_back({name, std::string(KAVEO_BENCH_GAMES_DIR) + "/" + script.file, script});
    }
    for (const HistoryProgram& program : programs) {
        benchmark::RegisterBenchmark(("History/" + program.name).c_str(),
                                     [&program](benchmark::State& state) { runWithHistory(state, program); })
            ->Iterations(TimedFrames)
            ->Unit(benchmark::kMicrosecond);
    }
    if (!problem.empty()) {
        benchmark::RegisterBenchmark("History/scripts", [problem](benchmark::State& state) {
            state.SkipWithError(problem.c_str());
            for (auto _ : state) {
            }
        });
    }
    return (int)programs.size();
}

const int registeredHistoryEntries = registerHistoryEntries();

}  // namespace
