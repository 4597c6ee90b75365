// A whole machine set up the way the desktop program's start-up does it: the
// ProgramState first on the general stack, then the DebugState, CPU, MMU, cart
// RAM, the sound ring and the rewind buffers, with the battery file mapped.
// Used by the snapshot tests and the save-state fuzz target (no test framework here).
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/hardware_timing.h"
#include "core/mmu.h"
#include "core/rtc.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"
#include "snapshots/program_state.h"
#include "snapshots/rewind.h"

// The process's ProgramState, with the fileMem stack inside it as at start-up.
// The memory block is reserved on first use; everything later is pushed above it.
inline ProgramState* stateTestProgram() {
    static ProgramState* program = [] {
        if (!reserveMemory(TotalMemorySize, GeneralStackSize)) abort();
        ProgramState* created = (ProgramState*)pushSize(generalStack(), sizeof(ProgramState), true);
        createMemoryStack(FileMemStackSize, "fileMem", &created->fileMem);
        return created;
    }();
    return program;
}

struct StateMachine {
    CPU* cpu = nullptr;
    MMU* mmu = nullptr;
    DebugState* debug = nullptr;
    ProgramState* program = nullptr;
    MappedFile* battery = nullptr;
    void* generalMark = nullptr;
    void* fileMemMark = nullptr;
};

// Zeroes the front-end state a test may have changed, keeping the fileMem stack.
inline void clearProgramState(ProgramState* program) {
    MemoryStack fileMem = program->fileMem;
    memset(program, 0, sizeof(ProgramState));
    program->fileMem = fileMem;
    program->volume = 50;
}

// Battery file "<title>.sav" in the current directory, zeroed, clock tail set to now.
inline bool mapTestBatteryFile(StateMachine* machine) {
    MMU* mmu = machine->mmu;
    if (!mmu->hasBattery) return true;
    int64_t size = mmu->cartRAMSize + (mmu->hasRTC ? RTCFileDataSize : 0);
    if (size == 0) return true;
    std::string path = std::string(machine->program->saveName) + ".sav";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    for (int64_t i = 0; i < size; i++) fputc(0, file);
    fclose(file);
    uint8_t* view = nullptr;
    int64_t mappedSize = 0;
    machine->battery = openMappedFile(path.c_str(), &view, &mappedSize);
    if (!machine->battery) return false;
    mmu->cartRAMFile.view = view;
    mmu->cartRAMFile.size = mappedSize;
    mmu->cartRAMFile.file = machine->battery;
    if (mmu->hasRTC) {
        mmu->rtcFileData = view + mmu->cartRAMSize;
        writeRTCTailTime(mmu->rtcFileData, getUnixSeconds());
    }
    return true;
}

// Loads a ROM file (or, with a null path, a 32 KB image of NOPs without
// controller) and brings the machine to power-on through resetMachine.
inline bool buildStateMachine(StateMachine* machine, const char* romPath) {
    machine->program = stateTestProgram();
    clearProgramState(machine->program);
    MemoryStack* general = generalStack();
    machine->generalMark = general->current;
    machine->fileMemMark = machine->program->fileMem.current;
    machine->debug = (DebugState*)pushSize(general, sizeof(DebugState), true);
    machine->cpu = (CPU*)pushSize(general, sizeof(CPU), true);
    machine->mmu = (MMU*)pushSize(general, sizeof(MMU), true);
    MMU* mmu = machine->mmu;
    if (romPath) {
        if (!loadCartridge(romPath, mmu, &machine->program->fileMem, machine->program->gameTitle)) return false;
    } else {
        mmu->romData = (uint8_t*)pushSize(general, 0x8000, true);
        mmu->romSize = 0x8000;
        mmu->romName = mmu->romData + 0x134;
        mmu->romNameLen = 16;
        strcpy(machine->program->gameTitle, "NOPS");
    }
    // The test cartridges' titles are safe names, which are their own save names.
    snprintf(machine->program->saveName, SaveNameSize, "%s", machine->program->gameTitle);
    if (!mapTestBatteryFile(machine)) return false;
    mmu->lcd.screen = mmu->lcd.screenStorage;
    mmu->lcd.backBuffer = mmu->lcd.backBufferStorage;
    mmu->soundFramesBuffer.len = SoundFramesBufferLength;
    mmu->soundFramesBuffer.data = (uint32_t*)pushSize(general, SoundFramesBufferLength * 4, false);
    allocateRewindBuffers(mmu, machine->debug);
    resetMachine(machine->cpu, mmu, machine->debug);
    return true;
}

inline void releaseStateMachine(StateMachine* machine) {
    // The next test's machine may sit at the same address: it starts in the specified model.
    if (machine->mmu) setTimingModel(machine->mmu, TimingSpecified);
    closeMappedFile(machine->battery);
    machine->battery = nullptr;
    if (machine->program) {
        popTo(&machine->program->fileMem, machine->fileMemMark);
        popTo(generalStack(), machine->generalMark);
    }
}

// Empties the sound ring the way the front end does after each pass.
inline void drainSound(MMU* mmu) {
    SoundFramesBuffer* ring = &mmu->soundFramesBuffer;
    ring->readIndex = ring->writeIndex;
    ring->numItemsQueued = 0;
}

// One pass of the main loop: runFrame, the sound taken out, this frame's input
// becoming the previous frame's.
inline void runPass(StateMachine* machine, uint64_t elapsedMicroseconds) {
    runFrame(machine->cpu, machine->mmu, machine->debug, machine->program, elapsedMicroseconds);
    drainSound(machine->mmu);
    Input* input = &machine->program->input;
    input->lastFrame = input->thisFrame;
}

inline std::string stateRomPath(const char* name) { return std::string(KAVEO_ROM_DIR) + "/" + name + ".gb"; }
