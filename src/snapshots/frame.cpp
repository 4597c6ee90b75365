// The per-host-frame driver: the player's actions, the cycle budget that keeps
// the machine on wall-clock time, pause, reset and the periodic rewind snapshot.
#include "snapshots/frame.h"

#include <cstring>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/hardware_timing.h"
#include "core/machine_image.h"
#include "core/mbc.h"
#include "core/mmu.h"
#include "core/rtc.h"
#include "core/step.h"
#include "snapshots/program_state.h"
#include "snapshots/rewind.h"
#include "snapshots/slots.h"

namespace {

constexpr int64_t MachineCyclesPerSecond = 4194304;
constexpr int64_t MicrosecondsPerSecond = 1000000;
constexpr int64_t MicrosecondsBetweenSnapshots = 5000000;

void bringClockUpToDate(MMU* mmu) {
    if (mmu->hasRTC && mmu->rtcFileData) updateRTC(&mmu->rtc, mmu->rtcFileData);
}

bool isNewlySet(bool thisFrame, bool lastFrame) { return thisFrame && !lastFrame; }

void postSaveResult(NotificationRing* ring, int32_t result, int32_t slot) {
    switch (result) {
    case 0: postNotificationFormat(ring, "Saved state to slot %d!", slot); break;
    case 1: postNotificationFormat(ring, "Could not save state to slot %d. Permission denied!", slot); break;
    case 2: postNotificationFormat(ring, "Could not save state to slot %d. Disk full!", slot); break;
    case 5: postNotificationFormat(ring, "Could not save state to slot %d. IO error!", slot); break;
    default: postNotificationFormat(ring, "Could not save state to slot %d.", slot); break;
    }
}

void postLoadResult(NotificationRing* ring, int32_t result, int32_t slot) {
    switch (result) {
    case 0: postNotificationFormat(ring, "Restored save state from slot %d!", slot); break;
    case 1: postNotificationFormat(ring, "No save state in slot %d!", slot); break;
    case 2: postNotificationFormat(ring, "Could not restore save state from slot %d!", slot); break;
    default: break;
    }
}

void handleActions(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program) {
    const Input* input = &program->input;
    NotificationRing* ring = &program->notifications;
    if (cpu->isPaused && wasPressed(input, DebuggerStep)) stepInstruction(cpu, mmu, debug, program->volume);
    if (wasPressed(input, Reset)) {
        // A timing model chosen in the debugger since takes effect here.
        setTimingModel(mmu, (TimingModel)program->timingModel);
        resetMachine(cpu, mmu, debug);
    }
    if (wasPressed(input, ShowHomePath)) postNotificationFormat(ring, "Kaveo Home Directory: %s", program->homeDirectory);
    if (wasPressed(input, Mute)) {
        program->isMuted = !program->isMuted;
        program->needsTitleUpdate = true;
    }
    if (wasPressed(input, Pause)) {
        // Pause cancels a run control under way (Step Over, Step Out, Run to Here, Step Frame).
        cancelRunControl(debug);
        setPaused(!cpu->isPaused, program, cpu);
        if (!cpu->isPaused) bringClockUpToDate(mmu);
    }
    if (wasPressed(input, DebuggerContinue)) continueAfterBreak(debug, mmu, cpu, program);
    if (wasPressed(input, DebuggerStepOver)) stepOver(debug, mmu, cpu, program);
    if (wasPressed(input, DebuggerStepOut)) stepOut(debug, mmu, cpu, program);
    if (wasPressed(input, DebuggerStepFrame)) stepFrame(debug, mmu, cpu, program);
    if (wasPressed(input, Rewind)) {
        if (popSnapshot(cpu, mmu, debug)) {
            postNotificationFormat(ring, "Rewind");
        } else {
            postNotificationFormat(ring, "Nothing left to rewind!");
        }
    }
    const InputState* now = &input->thisFrame;
    const InputState* before = &input->lastFrame;
    if (isNewlySet(now->saveStateRequested, before->saveStateRequested)) {
        postSaveResult(ring, saveStateToSlot(cpu, mmu, program, now->slotNumber), now->slotNumber);
    }
    if (isNewlySet(now->loadStateRequested, before->loadStateRequested)) {
        postLoadResult(ring, loadStateFromSlot(cpu, mmu, program, now->slotNumber), now->slotNumber);
    }
}

void copyButtons(const Input* input, JoyPad* joyPad) {
    joyPad->a = isHeld(input, A) ? 0 : 1;
    joyPad->b = isHeld(input, B) ? 0 : 1;
    joyPad->start = isHeld(input, Start) ? 0 : 1;
    joyPad->select = isHeld(input, Select) ? 0 : 1;
    joyPad->up = isHeld(input, Up) ? 0 : 1;
    joyPad->down = isHeld(input, Down) ? 0 : 1;
    joyPad->left = isHeld(input, Left) ? 0 : 1;
    joyPad->right = isHeld(input, Right) ? 0 : 1;
}

// The machine cycles of the elapsed host time plus last frame's remainder; the
// remainder below 4 cycles is carried, so the budget is a multiple of 4.
int32_t takeBudget(CPU* cpu, uint64_t elapsedMicroseconds) {
    // Wraps instead of overflowing for absurd elapsed times; exact for any real one.
    int64_t cycles = (int64_t)(elapsedMicroseconds * (uint64_t)MachineCyclesPerSecond) / MicrosecondsPerSecond;
    int32_t b = (int32_t)((int64_t)(int32_t)cycles + cpu->leftOverCyclesFromPreviousFrame);
    cpu->leftOverCyclesFromPreviousFrame = b & 3;
    return b & ~3;
}

void runBudget(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, int32_t budget) {
    if (budget <= 0) return;
    // The same steps as one stepInstruction after another, stopping where that loop would.
    RunResult run = runInstructions(cpu, mmu, debug, program->volume, budget);
    cpu->cyclesThisFrame += run.cycles;
    if (stopsTheMachine(run.reason)) {
        // The player can rewind to the state of the stop.
        if (debug->hitBreakpoint) pushSnapshot(cpu, mmu, debug);
        setPaused(true, program, cpu);
        if (run.reason == StopIllegalOpcode) {
            postNotificationFormat(&program->notifications, "Illegal opcode hit. Emulation paused.");
        }
    }
}

}  // namespace

void setDebuggerInterfaceBuilder(ProgramState* program, DebuggerInterfaceBuilder builder) {
    program->interfaceBuilder = builder;
}

void runFrame(CPU* cpu, MMU* mmu, DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds) {
    // Typing into the debugger's text fields must neither act nor press buttons.
    if (!debug->debuggerCapturesKeyboard) {
        handleActions(cpu, mmu, debug, program);
        copyButtons(&program->input, &mmu->joyPad);
    }
    cpu->cyclesThisFrame = 0;
    if (!cpu->isPaused) {
        int32_t budget = takeBudget(cpu, elapsedMicroseconds);
        // Only the last frame that completes within the budget is drawn.
        mmu->lcd.numScreensToSkip = (budget - cyclesToEndOfFrame(&mmu->lcd)) / CyclesPerFrame;
        runBudget(cpu, mmu, debug, program, budget);
        bringClockUpToDate(mmu);
    }
    if (!cpu->isPaused) {
        debug->microsecondsSinceSnapshot += (int64_t)elapsedMicroseconds;
        if (debug->microsecondsSinceSnapshot >= MicrosecondsBetweenSnapshots) {
            pushSnapshot(cpu, mmu, debug);
            debug->microsecondsSinceSnapshot = 0;
        }
    }
    if (debug->debuggerShown && program->interfaceBuilder) {
        program->interfaceBuilder(debug, mmu, cpu, program, elapsedMicroseconds);
    }
}

void setPaused(bool paused, ProgramState* program, CPU* cpu) {
    cpu->isPaused = paused;
    if (program) program->needsTitleUpdate = true;
}

// Resumes from the machine as it stands: steps made since a hit stay made, and
// the snapshots pushed at hits stay in the rewind ring for the Rewind action.
void continueAfterBreak(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    if (!cpu->isPaused) return;
    debug->hitBreakpoint = nullptr;
    setPaused(false, program, cpu);
    bringClockUpToDate(mmu);
}

void stepOver(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    if (!cpu->isPaused) return;
    if (!startStepOver(cpu, mmu, debug)) {
        stepInstruction(cpu, mmu, debug, program->volume);
        return;
    }
    continueAfterBreak(debug, mmu, cpu, program);
}

void stepOut(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    if (!cpu->isPaused) return;
    startStepOut(cpu, debug);
    continueAfterBreak(debug, mmu, cpu, program);
}

void stepFrame(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program) {
    if (!cpu->isPaused) return;
    startStepFrame(mmu, debug);
    continueAfterBreak(debug, mmu, cpu, program);
}

void runToHere(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program, uint16_t address, int32_t bank) {
    if (!cpu->isPaused) return;
    startRunToHere(debug, address, bank);
    continueAfterBreak(debug, mmu, cpu, program);
}

void resetMachine(CPU* cpu, MMU* mmu, DebugState* debug) {
    bool isPaused = cpu->isPaused;
    debug->hitBreakpoint = nullptr;
    cancelRunControl(debug);
    resetBreakpointHits(debug);
    if (!mmu->hasBattery && mmu->hasRAM && mmu->cartRAM) {
        // The whole block: the bus reaches all of its 8192 bytes even when the
        // header announces less. Fresh RAM reads 0xFF, as games expect.
        memset(mmu->cartRAM, 0xFF, (size_t)(mmu->cartRAMSize > 8192 ? mmu->cartRAMSize : 8192));
    }
    // The cartridge, the clock, the battery file and the buffers survive a reset;
    // both frame buffers are cleared to shade 0.
    RTC rtc = mmu->rtc;
    clearMachineRecords(cpu, mmu);
    cpu->isPaused = isPaused;
    mmu->rtc = rtc;
    if (!mmu->hasBattery) {
        mmu->cartRAMFile = {};
        mmu->rtcFileData = nullptr;
    }
    mmu->currentROMBank = 1;
    mmu->romBankMask = bankMaskForSize(mmu->romSize);
    mmu->ramBankMask = bankMaskForSize(mmu->cartRAMSize);

    cpu->A = 0x01;
    cpu->F = 0xB0;
    cpu->B = 0x00;
    cpu->C = 0x0D;
    cpu->D = 0x00;
    cpu->E = 0xD8;
    cpu->H = 0x01;
    cpu->L = 0x4D;
    cpu->SP = 0xFFFE;
    cpu->PC = 0x0100;
    mmu->divider = 0xCF;
    mmu->timerIncrementRate = 1024;
    JoyPad* joyPad = &mmu->joyPad;
    joyPad->start = joyPad->select = joyPad->b = joyPad->a = 1;
    joyPad->down = joyPad->up = joyPad->left = joyPad->right = 1;
    joyPad->selectedButtonGroup = BothButtonGroups;
    mmu->noiseChannel.shiftValue = 1;
    powerOnSoundUnit(mmu);
    LCD* lcd = &mmu->lcd;
    lcd->isEnabled = true;
    lcd->mode = VBlank;
    lcd->modeClock = 116;
    lcd->ly = 153;
    lcd->stat = 0x82;
    lcd->backgroundTileSet = 1;
    lcd->isBackgroundEnabled = true;
    lcd->spriteHeight = 8;
    unpackPalette(0xFC, lcd->backgroundPalette);
    if (HardwareTiming* hardware = hardwareTimingOf(mmu)) powerOnHardware(cpu, mmu, hardware);

    // The reset state is the oldest snapshot.
    emptyRewindRing(debug);
    pushSnapshot(cpu, mmu, debug);
}
