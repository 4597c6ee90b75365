// kaveo-headless --jobs: twenty ROMs run by one process two at a time against
// the same twenty one after another (--jobs 1), wall time of the whole run
// including each machine's set-up. On two free cores the first should take a
// little over half the second once machines run side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int RomCount = 20;
const char* const BenchRoms[] = {"bench_sound_cpu", "bench_noise_halt", "bench_high_pitch", "bench_sound_off",
                                 "bench_beep_end",  "bench_raster",     "bench_gameplay",   "demo"};

// False when the runner could not be started or did not finish with status 0.
bool runHeadless(const std::vector<std::string>& args) {
    std::vector<char*> argv = {(char*)KAVEO_HEADLESS_PATH};
    for (const std::string& arg : args) argv.push_back((char*)arg.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, KAVEO_HEADLESS_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void runTwentyRoms(benchmark::State& state) {
    const std::string jobs = std::to_string(state.range(0));
    std::vector<std::string> args = {"--jobs", jobs, "--frames", "300"};
    for (int i = 0; i < RomCount; i++) {
        args.push_back(std::string(KAVEO_ROM_DIR) + "/" + BenchRoms[i % (sizeof(BenchRoms) / sizeof(BenchRoms[0]))] +
                       ".gb");
    }
    for (auto _ : state) {
        if (!runHeadless(args)) {
            state.SkipWithError("kaveo-headless did not run the ROMs (build it and the bench ROMs first)");
            return;
        }
    }
    state.SetLabel(jobs == "1" ? "one after another" : jobs + " at a time");
    state.counters["ROMs/s"] = benchmark::Counter((double)state.iterations() * RomCount, benchmark::Counter::kIsRate);
}

}  // namespace

// 20 ROMs of 300 frames each, the bench ROMs and the demo in turn.
BENCHMARK(runTwentyRoms)->Name("Jobs/TwentyRoms")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
