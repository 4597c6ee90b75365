// Real games' speed: each of the games in the shared bench-games folder run
// from power-on for 3600 frames with its button script (bench/games.txt), the
// sound generated and drained after every frame as kaveo-headless does. The
// games are never copied into the project: without the folder the entries
// are skipped with a message.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "game_scripts.h"
#include "headless/machine.h"

namespace {

constexpr double EmulatedFramesPerSecond = 59.7275;
constexpr int64_t GameFrames = 3600;

void runGame(benchmark::State& state, const GameScript& script) {
    std::string path = std::string(KAVEO_BENCH_GAMES_DIR) + "/" + script.file;
    FILE* probe = fopen(path.c_str(), "rb");
    if (!probe) {
        std::string reason = "no " + path + ": the real games are not on this machine (see ../shared/bench-games)";
        state.SkipWithError(reason.c_str());
        return;
    }
    fclose(probe);
    // Which buttons are held in each frame, worked out once outside the timing.
    std::vector<uint8_t> held((size_t)GameFrames);
    for (int64_t frame = 0; frame < GameFrames; frame++) held[(size_t)frame] = heldButtons(script, frame);
    int64_t frames = 0;
    int64_t soundFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HeadlessMachine machine;
        if (!loadBenchMachine(state, path.c_str(), &machine)) return;
        state.ResumeTiming();
        for (int64_t frame = 0; frame < GameFrames; frame++) {
            for (int b = 0; b < HeadlessButtonCount; b++) {
                setHeadlessButton(&machine, (HeadlessButton)b, (held[(size_t)frame] >> b) & 1);
            }
            if (runHeadlessFrame(&machine, false) != FrameCompleted) {
                state.SkipWithError((script.file + " stopped at an illegal opcode").c_str());
                releaseHeadlessMachine(&machine);
                return;
            }
            soundFrames += machine.soundFrameCount;
        }
        frames += GameFrames;
        state.PauseTiming();
        releaseHeadlessMachine(&machine);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(soundFrames);
    state.counters["frames/s"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter((double)frames / EmulatedFramesPerSecond, benchmark::Counter::kIsRate);
    state.counters["soundframes/frame"] = frames > 0 ? (double)soundFrames / (double)frames : 0;
}

std::string entryName(const std::string& file) {
    std::string name = "Game/" + file;
    size_t dot = name.rfind(".gb");
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// One entry per line of games.txt; a file that cannot be read or a word that
// is no press gives an entry that says so when run.
int registerGames() {
    static std::vector<GameScript> scripts;
    std::string problem;
    readGameScripts(KAVEO_BENCH_GAME_SCRIPTS, &scripts, &problem);
    if (!problem.empty()) {
        benchmark::RegisterBenchmark("Game/scripts", [problem](benchmark::State& state) {
            state.SkipWithError(problem.c_str());
            for (auto _ : state) {
            }
        });
        return 0;
    }
    for (const GameScript& script : scripts) {
        benchmark::RegisterBenchmark(entryName(script.file).c_str(),
                                     [&script](benchmark::State& state) { runGame(state, script); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    return (int)scripts.size();
}

const int registeredGames = registerGames();

}  // namespace
