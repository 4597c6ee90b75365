// Whole-machine speed: emulated frames per second with the sound generated and
// drained after every frame, as kaveo-headless runs them.
#include <benchmark/benchmark.h>

#include "bench_machine.h"
#include "headless/machine.h"

namespace {

constexpr double EmulatedFramesPerSecond = 59.7275;

void runFrames(benchmark::State& state, const char* romPath) {
    HeadlessMachine machine;
    if (!loadBenchMachine(state, romPath, &machine)) return;
    // Past the program's set-up, so the figure is its steady state.
    for (int i = 0; i < 60; i++) runHeadlessFrame(&machine, false);
    int64_t soundFrames = 0;
    for (auto _ : state) {
        runHeadlessFrame(&machine, false);
        soundFrames += machine.soundFrameCount;
    }
    benchmark::DoNotOptimize(soundFrames);
    double frames = (double)state.iterations();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter(frames / EmulatedFramesPerSecond, benchmark::Counter::kIsRate);
    state.counters["soundframes/frame"] = frames > 0 ? (double)soundFrames / frames : 0;
    releaseHeadlessMachine(&machine);
}

void DemoRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/demo.gb"); }
void SoundCpuRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_sound_cpu.gb"); }
// What real programs do: noise at its shortest period around HALT, all four
// channels at their highest pitches, a test program's beep and JR loop, a
// STAT interrupt on every line with raster scrolling, and a game scene.
void NoiseHaltRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_noise_halt.gb"); }
void HighPitchRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_high_pitch.gb"); }
// The same program with the sound unit off: what the high pitches are measured against.
void SoundOffRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_sound_off.gb"); }
void BeepEndRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_beep_end.gb"); }
void RasterRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_raster.gb"); }
void GameplayRomFrames(benchmark::State& state) { runFrames(state, KAVEO_ROM_DIR "/bench_gameplay.gb"); }

}  // namespace

BENCHMARK(DemoRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(SoundCpuRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(NoiseHaltRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(HighPitchRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(SoundOffRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BeepEndRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(RasterRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(GameplayRomFrames)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
