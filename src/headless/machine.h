// The windowless machine: a cartridge, its CPU and MMU, run in whole emulated
// frames of 70224 cycles as fast as the host allows. Used by kaveo-headless and
// the benchmarks.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/hardware_timing.h"
#include "core/mmu.h"
#include "snapshots/program_state.h"

// Line levels for the eight buttons (0 held, 1 released) in JoyPad order.
enum HeadlessButton : int32_t {
    ButtonStart = 0,
    ButtonSelect,
    ButtonB,
    ButtonA,
    ButtonDown,
    ButtonUp,
    ButtonLeft,
    ButtonRight,
    HeadlessButtonCount,
};

enum FrameOutcome : int32_t {
    FrameCompleted = 0,
    FrameStoppedAtLdBB = 1,     // the next instruction is LD B,B
    FrameStoppedIllegal = 2,    // an undefined opcode stopped the processor
};

struct HeadlessMachine {
    CPU* cpu;
    MMU* mmu;
    DebugState* debug;
    ProgramState* program;
    uint32_t* soundFrames;  // drained frames of the last emulated frame
    int64_t soundFrameCount;
    int32_t overshootCycles;  // cycles the previous frame ran past its end
    int64_t framesRun;
    // Stands in for the battery file while no save directory is used, so the
    // bus and the clock see the same layout as with a mapped file.
    uint8_t* memoryBatteryImage;
    void* generalMark;
    void* fileMemMark;
};

// Chooses the timing model and starts the machine afresh from power-on in it.
void setHeadlessTiming(HeadlessMachine* machine, TimingModel model);

// Reserves the memory block and creates the ProgramState with its fileMem
// stack; once per process. False when the block cannot be had.
bool initHeadlessMemory();
ProgramState* headlessProgramState();

// Loads the ROM (loadCartridge reports its own failures) and brings the
// machine to power-on. With a save directory a battery cartridge keeps its
// battery file there as the desktop program does; without one the battery RAM
// starts as fresh RAM (0xFF) and lives in memory only, and the clock starts at 0:00:00, day 0.
bool loadHeadlessMachine(HeadlessMachine* machine, const char* romPath, const char* saveDirectory);
// Releases everything loadHeadlessMachine took from the memory stacks.
void releaseHeadlessMachine(HeadlessMachine* machine);

void setHeadlessButton(HeadlessMachine* machine, HeadlessButton button, bool held);

// Runs until 70224 cycles (less what the previous frame ran over) have passed,
// or until the next instruction is LD B,B when stopAtLdBB is set. The sound
// frames produced are left in soundFrames/soundFrameCount.
FrameOutcome runHeadlessFrame(HeadlessMachine* machine, bool stopAtLdBB);

// True when the next step executes the opcode at PC (no dispatch, not halted
// or stopped).
bool isAboutToExecute(const CPU* cpu, const MMU* mmu);
