/*
 * Sets up, runs and tears down a Game Boy machine without a window. initHeadlessMemory must
 * succeed first: it reserves the stacks and the one program state that the machines share.
 * loadHeadlessMachine notes both stack positions, allocates from there, loads the cartridge, gives
 * battery RAM a file or a memory image, and resets. runHeadlessFrame then advances the machine by
 * a frame's cycles and collects its sound. releaseHeadlessMachine closes what is open and pops
 * both stacks back to the noted positions.
 */
#include "headless/machine.h"

#include <cstring>

#include "core/cartridge.h"
#include "core/lcd.h"
#include "core/rtc.h"
#include "core/sound.h"
#include "core/step.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "frontend/battery_file.h"
#include "snapshots/frame.h"
#include "snapshots/rewind.h"


constexpr int32_t HeadlessVolume = 50;
constexpr uint8_t OpcodeLdBB = 0x40;

static ProgramState* program;

// May be called again: once the state exists, it returns true without reserving anything.
bool initHeadlessMemory() {
    if (program) return true;
    if (!reserveMemory(TotalMemorySize, GeneralStackSize)) return false;
    program = (ProgramState*)generalAlloc(sizeof(ProgramState), true);
    createMemoryStack(FileMemStackSize, "fileMem", &program->fileMem);
    program->volume = HeadlessVolume;
    return true;
}

ProgramState* headlessProgramState() { return program; }

// At least 8192 bytes: a cartridge with 2048 bytes of RAM still gets a block of 8192.
static int64_t cartRAMBlockSize(const MMU* mmu) { return mmu->cartRAMSize > 8192 ? mmu->cartRAMSize : 8192; }

// The RAM comes first, then the clock data if the cartridge has a clock.
static int64_t batteryFileSize(const MMU* mmu) { return mmu->cartRAMSize + (mmu->hasRTC ? RTCFileDataSize : 0); }

// The same layout as the battery file, kept in memory. Padded to a whole RAM
// bank so that a cartridge announcing less RAM than the bus offers cannot
// write past it.
static void useMemoryBatteryImage(HeadlessMachine* machine) {
    MMU* mmu = machine->mmu;
    int64_t ramBytes = cartRAMBlockSize(mmu);
    machine->memoryBatteryImage = (uint8_t*)generalAlloc((size_t)(ramBytes + RTCFileDataSize), true);
    // Fresh RAM reads 0xFF, as a new battery file holds it; the clock tail starts at zero.
    memset(machine->memoryBatteryImage, 0xFF, (size_t)mmu->cartRAMSize);
    if (mmu->cartRAM) memset(mmu->cartRAM, 0xFF, (size_t)ramBytes);
    mmu->cartRAMFile.view = machine->memoryBatteryImage;
    // The size that counts as battery data, which can be less than was allocated. With 2048 bytes
    // of RAM and no clock it is 2048, though the block holds 8192 plus the clock data.
    mmu->cartRAMFile.size = batteryFileSize(mmu);
    mmu->cartRAMFile.file = nullptr;
    if (mmu->hasRTC) {
        uint8_t* tail = machine->memoryBatteryImage + mmu->cartRAMSize;
        int64_t now = getUnixSeconds();
        // Lowest byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12
        // and four zeros.
        for (int i = 0; i < 8; i++) tail[RTCWallClockOffset + i] = (uint8_t)((uint64_t)now >> (8 * i));
        mmu->rtcFileData = tail;
        mmu->rtc.wallClockTime = now;
    }
}

// The save directory is named by the caller instead of derived from a home
// directory; from there on the battery file is the desktop program's.
static bool openSaveDirectoryBatteryFile(HeadlessMachine* machine, const char* saveDirectory) {
    MMU* mmu = machine->mmu;
    ProgramState* state = machine->program;
    int length = snprintf(state->saveDirectory, PATH_CAPACITY, "%s", saveDirectory);
    // snprintf returns the length it wanted, so this catches a path that was cut short, which
    // could name another directory.
    if (length < 0 || length >= PATH_CAPACITY) {
        reportError("Cannot use required directory: %s. Exiting...", saveDirectory);
        return false;
    }
    snprintf(state->homeDirectory, sizeof(state->homeDirectory), "%s", state->saveDirectory);
    // This moves the whole process, so relative paths used later start from the save directory.
    // The ROM has been read by then, since loadCartridge runs earlier.
    FileResultCode code = changeDirectory(state->saveDirectory);
    if (code != FileResult_OK) {
        reportError("Cannot use required directory: %s. Exiting...", state->saveDirectory);
        return false;
    }
    // Filled before the battery file is opened, so the fill cannot overwrite RAM contents that
    // come from an existing save.
    if (mmu->cartRAM) memset(mmu->cartRAM, 0xFF, (size_t)cartRAMBlockSize(mmu));
    makeSaveName(state->gameTitle, state->saveName);
    keepEarlierSaveName(state->gameTitle, ".", ".sav", state->saveName);
    return openBatteryFile(mmu, state);
}

bool loadHeadlessMachine(HeadlessMachine* machine, const char* romPath, const char* saveDirectory) {
    *machine = {};
    machine->program = program;
    // Both marks are taken before the first allocation, so a release at any later point gives back
    // all that this load took.
    machine->generalMark = generalStack()->current;
    machine->fileMemMark = program->fileMem.current;

    machine->cpu = (CPU*)generalAlloc(sizeof(CPU), true);
    machine->mmu = (MMU*)generalAlloc(sizeof(MMU), true);
    machine->debug = (DebugState*)generalAlloc(sizeof(DebugState), true);
    MMU* mmu = machine->mmu;
    // The LCD draws through these pointers, and the allocation left them zero.
    mmu->lcd.screen = mmu->lcd.screenStorage;
    mmu->lcd.backBuffer = mmu->lcd.backBufferStorage;

    if (!loadCartridge(romPath, mmu, &program->fileMem, program->gameTitle)) {
        releaseHeadlessMachine(machine);
        return false;
    }
    if (mmu->hasBattery && saveDirectory) {
        if (!openSaveDirectoryBatteryFile(machine, saveDirectory)) {
            releaseHeadlessMachine(machine);
            return false;
        }
    } else if (mmu->hasBattery) {
        useMemoryBatteryImage(machine);
    }

    mmu->soundFramesBuffer.len = SoundFramesBufferLength;
    mmu->soundFramesBuffer.data = (uint32_t*)generalAlloc(SoundFramesBufferLength * sizeof(uint32_t), false);
    machine->soundFrames = (uint32_t*)generalAlloc(SoundFramesBufferLength * sizeof(uint32_t), false);
    allocateRewindBuffers(mmu, machine->debug);
    // Comes last, when the cartridge, battery RAM and buffers are all in place.
    resetMachine(machine->cpu, mmu, machine->debug);
    return true;
}

// Resets the machine, so it belongs between loading and the first frame; a game already under way
// starts over.
void setHeadlessTiming(HeadlessMachine* machine, TimingModel model) {
    setTimingModel(machine->mmu, model);
    resetMachine(machine->cpu, machine->mmu, machine->debug);
}

// Also cleans up after a load that failed halfway, hence the checks for null. The history and
// battery file go first, because the structures that refer to them lie in the memory popped next.
// Popping drops everything allocated after the marks, so of two loaded machines the later one must
// be released first. A second call finds null pointers and does nothing.
void releaseHeadlessMachine(HeadlessMachine* machine) {
    if (machine->mmu) setTimingModel(machine->mmu, TimingSpecified);
    if (machine->debug) releaseHistory(machine->debug);
    if (machine->mmu) closeBatteryFile(machine->mmu);
    if (machine->generalMark) popTo(generalStack(), machine->generalMark);
    if (machine->fileMemMark) popTo(&program->fileMem, machine->fileMemMark);
    *machine = {};
}

// The joypad lines are active low: 0 is held and 1 is released. The table's order must match the
// HeadlessButton values, which index it.
void setHeadlessButton(HeadlessMachine* machine, HeadlessButton button, bool held) {
    JoyPad* pad = &machine->mmu->joyPad;
    int32_t* levels[HeadlessButtonCount] = {&pad->start, &pad->select, &pad->b,  &pad->a,
                                             &pad->down,  &pad->up,     &pad->left, &pad->right};
    *levels[button] = held ? 0 : 1;
}

// Tells whether the next step runs the instruction at PC, as opposed to starting an interrupt or
// staying asleep.
bool isAboutToExecute(const CPU* cpu, const MMU* mmu) {
    if (cpu->isStopped) return false;
    uint8_t pending = mmu->enabledInterrupts & mmu->requestedInterrupts;
    // Only bits 0..4 have vectors: requests in bits 5..7 end a HALT but divert nothing.
    if (cpu->enableInterrupts && (pending & 0x1F)) return false;
    // A pending interrupt ends a HALT even when interrupts are disabled, and execution then goes
    // on at PC.
    return !cpu->isHalted || pending != 0;
}

FrameOutcome runHeadlessFrame(HeadlessMachine* machine, bool stopAtLdBB) {
    CPU* cpu = machine->cpu;
    MMU* mmu = machine->mmu;
    DebugState* debug = machine->debug;
    FrameOutcome outcome = FrameCompleted;
    // Instructions do not end exactly on a frame's edge. If the last one runs 12 cycles over,
    // budget ends at -12, overshootCycles becomes 12 and the next frame is 12 cycles shorter, so
    // the average stays exact.
    int32_t budget = CyclesPerFrame - machine->overshootCycles;
    // Two loops so that the common run pays nothing for the LD B,B watch.
    if (stopAtLdBB) {
        while (budget > 0) {
            // Tested before the step, so the machine stops with LD B,B not yet executed. Calling
            // again with the watch on stops at the same place at once.
            if (isAboutToExecute(cpu, mmu) && readByte(cpu->PC, mmu) == OpcodeLdBB) {
                outcome = FrameStoppedAtLdBB;
                break;
            }
            RunResult step = stepInstructionWithin(cpu, mmu, debug, HeadlessVolume, budget);
            budget -= step.cycles;
            if (step.reason == StopIllegalOpcode) {
                outcome = FrameStoppedIllegal;
                break;
            }
        }
    } else {
        RunResult run = runInstructions(cpu, mmu, debug, HeadlessVolume, budget);
        budget -= run.cycles;
        if (run.reason == StopIllegalOpcode) outcome = FrameStoppedIllegal;
    }
    // A frame that stopped early is not counted, and the overshoot from before it is left as it
    // was.
    if (outcome == FrameCompleted) {
        machine->overshootCycles = -budget;
        machine->framesRun++;
    }
    if (mmu->hasRTC && mmu->rtcFileData) updateRTC(&mmu->rtc, mmu->rtcFileData);
    // Taken on every call, early stops included. The next call overwrites soundFrames, so the
    // caller must use them before that.
    machine->soundFrameCount =
        takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, machine->soundFrames);
    return outcome;
}
