// libFuzzer target over the whole save-state load path: version, title, the CPU
// and MMU sections with their checks, the load check and the battery file, then
// a few frames of running on whatever was accepted.
//
// A refused input must leave the machine exactly as it was; an accepted one must
// pass the load check and run without any sanitizer report.
//
// An input that starts with 'P' is a list of byte patches (3-byte offset, value)
// over a state saved at start: nearly every such input passes the title and the
// cartridge checks, so the load check and the running machine see damaged values.
//
// With KAVEO_STATE_SEED_DIR set, the target writes its seed corpus (states saved
// by Kaveo itself from the fuzz cartridge) into that folder and exits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/machine_image.h"
#include "../snapshots/state_machine.h"
#include "snapshots/savestate.h"
#include "snapshots/slots.h"

namespace {

StateMachine machine;
// The machine as every input finds it. The clock tail of the battery file is
// left out of the comparison: it follows the wall clock.
CPU pristineCPU;
MMU* pristineMMU;
uint8_t* pristineCartRAM;
uint8_t* pristineBattery;
uint32_t* pristineSound;
int64_t batteryBytes;
uint8_t* savedState;
size_t savedStateSize;
uint8_t* patchedState;

void runPasses(int count) {
    for (int i = 0; i < count; i++) runPass(&machine, 16667);
}

void writeSeed(const char* directory, const char* name) {
    std::string path = std::string(directory) + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || saveStateToFile(machine.cpu, machine.mmu, machine.program->gameTitle, file) != 0) abort();
    fclose(file);
}

// States from different moments: early, running with sound and DMA, paused on a
// breakpoint with the other frame buffer shown, after a reset.
void writeSeeds(const char* directory) {
    runPasses(3);
    writeSeed(directory, "early");
    runPasses(200);
    writeSeed(directory, "running");
    DebugState* debug = machine.debug;
    debug->debuggerShown = true;
    addPcBreakpoint(debug, machine.cpu->PC, CompareGreater);
    runPasses(1);
    debug->breakpointCount = 0;
    MMU* mmu = machine.mmu;
    if (mmu->lcd.screen == mmu->lcd.screenStorage) {
        mmu->lcd.screen = mmu->lcd.backBufferStorage;
        mmu->lcd.backBuffer = mmu->lcd.screenStorage;
    }
    writeSeed(directory, "breakpoint");
    resetMachine(machine.cpu, mmu, debug);
    writeSeed(directory, "reset");
    // A patch input: register A of the CPU section set to 7.
    std::string path = std::string(directory) + "/patch";
    FILE* file = fopen(path.c_str(), "wb");
    const uint8_t patch[] = {'P', 24, 0, 0, 7};
    if (!file || fwrite(patch, 1, sizeof(patch), file) != sizeof(patch)) abort();
    fclose(file);
}

bool isPristine() {
    const MMU* mmu = machine.mmu;
    return memcmp(machine.cpu, &pristineCPU, sizeof(CPU)) == 0 && memcmp(mmu, pristineMMU, sizeof(MMU)) == 0 &&
           memcmp(mmu->cartRAM, pristineCartRAM, (size_t)mmu->cartRAMSize) == 0 &&
           memcmp(mmu->cartRAMFile.view, pristineBattery, (size_t)mmu->cartRAMSize) == 0 &&
           memcmp(mmu->soundFramesBuffer.data, pristineSound, (size_t)mmu->soundFramesBuffer.len * 4) == 0;
}

void restorePristine() {
    MMU* mmu = machine.mmu;
    restoreMachineRecords(&pristineCPU, pristineMMU, machine.cpu, mmu);
    memcpy(mmu->cartRAM, pristineCartRAM, (size_t)mmu->cartRAMSize);
    memcpy(mmu->cartRAMFile.view, pristineBattery, (size_t)batteryBytes);
    memcpy(mmu->soundFramesBuffer.data, pristineSound, (size_t)mmu->soundFramesBuffer.len * 4);
    emptyRewindRing(machine.debug);
    clearProgramState(machine.program);
}

template <typename T>
T* keep(const void* source, int64_t bytes) {
    T* copy = (T*)malloc((size_t)bytes);
    memcpy(copy, source, (size_t)bytes);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The battery file goes to a folder of its own; the corpus paths given on the
    // command line stay relative to where the target was started.
    char started[PATH_CAPACITY];
    char pattern[] = "/tmp/kaveo-fuzz-state-XXXXXX";
    if (!getcwd(started, sizeof(started)) || !mkdtemp(pattern) || chdir(pattern) != 0) abort();
    std::string rom = stateRomPath("state_fuzz");
    if (!buildStateMachine(&machine, rom.c_str()) || chdir(started) != 0) abort();
    const char* seedDirectory = getenv("KAVEO_STATE_SEED_DIR");
    if (seedDirectory) {
        writeSeeds(seedDirectory);
        exit(0);
    }
    runPasses(20);
    MMU* mmu = machine.mmu;
    batteryBytes = mmu->cartRAMFile.size;
    pristineCPU = *machine.cpu;
    pristineMMU = keep<MMU>(mmu, sizeof(MMU));
    pristineCartRAM = keep<uint8_t>(mmu->cartRAM, mmu->cartRAMSize);
    pristineBattery = keep<uint8_t>(mmu->cartRAMFile.view, batteryBytes);
    pristineSound = keep<uint32_t>(mmu->soundFramesBuffer.data, mmu->soundFramesBuffer.len * 4);
    char* text = nullptr;
    FILE* memory = open_memstream(&text, &savedStateSize);
    if (!memory || saveStateToFile(machine.cpu, mmu, machine.program->gameTitle, memory) != 0) abort();
    fclose(memory);
    savedState = (uint8_t*)text;
    patchedState = (uint8_t*)malloc(savedStateSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    restorePristine();
    if (size > 0 && data[0] == 'P') {
        memcpy(patchedState, savedState, savedStateSize);
        for (size_t i = 1; i + 4 <= size; i += 4) {
            size_t offset = ((size_t)data[i] | (size_t)data[i + 1] << 8 | (size_t)data[i + 2] << 16) % savedStateSize;
            patchedState[offset] = data[i + 3];
        }
        data = patchedState;
        size = savedStateSize;
    }
    // fmemopen refuses an empty buffer; an empty file is read from /dev/null.
    FILE* file = size > 0 ? fmemopen((void*)data, size, "rb") : fopen("/dev/null", "rb");
    if (!file) abort();
    int32_t result = loadStateFromFile(machine.cpu, machine.mmu, machine.program->gameTitle, file);
    fclose(file);
    if (result == 2) {
        if (!isPristine()) abort();  // a refused state changed the machine
        return 0;
    }
    if (result != 0) abort();
    if (!isLoadedStateSound(machine.cpu, machine.mmu)) abort();
    // Whatever was accepted must run: a frame running, a rewind, another frame.
    machine.cpu->isPaused = false;
    runPasses(1);
    pushSnapshot(machine.cpu, machine.mmu, machine.debug);
    runPasses(1);
    popSnapshot(machine.cpu, machine.mmu, machine.debug);
    runPasses(1);
    return 0;
}
