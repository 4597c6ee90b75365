// The machine set-up the whole-machine benchmarks share: messages to standard
// error, the emulator's memory, and a ROM loaded as kaveo-headless loads it.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "foundation/report.h"
#include "headless/machine.h"

inline void printBenchMessage(const char* text) { fprintf(stderr, "%s\n", text); }

// False (and the benchmark skipped with the reason) when the machine cannot be had.
inline bool loadBenchMachine(benchmark::State& state, const char* romPath, HeadlessMachine* machine) {
    setMessageCallback(printBenchMessage);
    if (!initHeadlessMemory()) {
        state.SkipWithError("cannot reserve the emulator's memory");
        return false;
    }
    if (!loadHeadlessMachine(machine, romPath, nullptr)) {
        std::string reason = std::string("cannot load ") + romPath + " (build the kaveo_bench target's ROMs first)";
        state.SkipWithError(reason.c_str());
        return false;
    }
    return true;
}
