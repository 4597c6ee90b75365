// The debugger's instruction recording by change, and the step back through it.
#include "core/change_log.h"

#include <cstring>

#include "core/debug_state.h"
#include "core/machine_image.h"
#include "core/mbc.h"

namespace {

int64_t validIndex(int64_t index) { return index >= 0 && index < RecordingSlots ? index : 0; }

int64_t newestIndex(const DebugState* debug) {
    int64_t next = validIndex(debug->recordingWriteIndex);
    return next == 0 ? RecordingSlots - 1 : next - 1;
}

// A button press wakes a stopped processor between steps: that is the machine
// going on, not a move of it.
inline bool isWokenBy(const CPU* now, const CPU* recorded) { return recorded->isStopped && !now->isStopped; }

// The fields a step changes and the frame driver and the debugger leave alone
// between steps: a machine put in place of the running one (reset, rewind, a
// state load), or one that ran on unrecorded, differs in them.
bool isSameProcessorState(const CPU* a, const CPU* b) {
    return a->PC == b->PC && a->SP == b->SP && a->A == b->A && a->B == b->B && a->C == b->C && a->D == b->D &&
           a->E == b->E && a->F == b->F && a->H == b->H && a->L == b->L && a->totalCycles == b->totalCycles &&
           a->enableInterrupts == b->enableInterrupts && a->isHalted == b->isHalted &&
           (a->isStopped == b->isStopped || isWokenBy(a, b));
}

// The MMU byte a bus write to address stores into when it is one of working
// RAM (and its echo) or video RAM; 0 otherwise (offset 0 is a device record).
inline uint32_t loggedByteOffset(uint16_t address) {
    switch (address >> 12) {
    case 0x8: case 0x9: return VideoRAMOffset + (address - 0x8000u);
    case 0xC: case 0xD: return WorkingRAMOffset + (address - 0xC000u);
    case 0xE: return WorkingRAMOffset + (address - 0xE000u);
    case 0xF: return address < 0xFE00 ? WorkingRAMOffset + (address - 0xE000u) : 0;
    default: return 0;
    }
}

void copyDeviceRecords(const MMU* mmu, uint8_t* records) {
    const uint8_t* bytes = (const uint8_t*)mmu;
    for (const MMUSpan& span : DeviceRecordSpans) {
        memcpy(records, bytes + span.begin, span.end - span.begin);
        records += span.end - span.begin;
    }
}

// Puts the machine before the entry's instruction over target, which holds
// the machine as the instruction (and anything logged since) left it.
void undoEntry(const RecordedInstruction* entry, MMU* target) {
    uint8_t* bytes = (uint8_t*)target;
    for (int32_t i = entry->writeCount - 1; i >= 0; i--) bytes[entry->writeOffsets[i]] = entry->oldBytes[i];
    if (entry->lineOffset != NoLine) memcpy(bytes + entry->lineOffset, entry->oldLine, sizeof entry->oldLine);
    const uint8_t* records = entry->deviceRecords;
    for (const MMUSpan& span : DeviceRecordSpans) {
        memcpy(bytes + span.begin, records, span.end - span.begin);
        records += span.end - span.begin;
    }
}

// The changes outgrow the entry: the machine before the instruction goes
// whole into the recording ring's image of the same index, built from the
// present machine, which has not yet taken the change that did not fit.
void keepWholeImage(int64_t index, const MMU* mmu, DebugState* debug) {
    RecordedInstruction* entry = &debug->recordingLog[index];
    MachineImage* image = &debug->recordingRing[index];
    memcpy((void*)&image->cpu, &entry->cpu, sizeof(CPU));
    memcpy((void*)&image->mmu, mmu, sizeof(MMU));
    undoEntry(entry, &image->mmu);
    entry->isFullImage = true;
}

// The entry changes are logged into: the newest, unless it holds a whole image.
RecordedInstruction* openEntry(DebugState* debug, int64_t* index) {
    if (debug->recordingCount <= 0) return nullptr;
    *index = newestIndex(debug);
    RecordedInstruction* entry = &debug->recordingLog[*index];
    return entry->isFullImage ? nullptr : entry;
}

}  // namespace

void recordInstruction(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    forgetRecordingIfMachineMoved(cpu, debug);
    if (debug->recordingCount < RecordingSlots) debug->recordingCount++;
    int64_t index = validIndex(debug->recordingWriteIndex);
    RecordedInstruction* entry = &debug->recordingLog[index];
    memcpy((void*)&entry->cpu, cpu, sizeof(CPU));
    copyDeviceRecords(mmu, entry->deviceRecords);
    entry->writeCount = 0;
    entry->lineOffset = NoLine;
    entry->isFullImage = false;
    entry->cartWriteCount = 0;
    const CallStack* stack = &debug->callStack;
    entry->callDepth = stack->depth;
    for (int32_t i = 0; i < 2; i++) {
        int32_t frame = stack->depth + i;
        entry->callFrames[i] = frame < MaxCallFrames ? stack->frames[frame] : CallFrame{};
    }
    debug->recordingWriteIndex = (index + 1) % RecordingSlots;
    // Until the step says where the instruction left it.
    memcpy((void*)&debug->recordingEndCpu, cpu, sizeof(CPU));
}

void recordBusWrite(uint16_t address, const MMU* mmu, DebugState* debug) {
    if ((address >> 13) == 0x5) {
        // Cartridge RAM: logged even in an entry that keeps a whole image, which leaves it out.
        int64_t position = cartRAMWritePosition(address, mmu);
        if (position < 0 || debug->recordingCount <= 0) return;
        RecordedInstruction* entry = &debug->recordingLog[newestIndex(debug)];
        if (entry->cartWriteCount == RecordedWritesPerInstruction) return;
        entry->cartPositions[entry->cartWriteCount] = (int32_t)position;
        entry->cartOldBytes[entry->cartWriteCount] = mmu->cartRAM[position];
        entry->cartWriteCount++;
        return;
    }
    uint32_t offset = loggedByteOffset(address);
    if (offset == 0) return;
    int64_t index;
    RecordedInstruction* entry = openEntry(debug, &index);
    if (!entry) return;
    if (entry->writeCount == RecordedWritesPerInstruction) {
        keepWholeImage(index, mmu, debug);
        return;
    }
    entry->writeOffsets[entry->writeCount] = offset;
    entry->oldBytes[entry->writeCount] = ((const uint8_t*)mmu)[offset];
    entry->writeCount++;
}

void recordDeviceStep(const CPU* cpu, const MMU* mmu, DebugState* debug) {
    memcpy((void*)&debug->recordingEndCpu, cpu, sizeof(CPU));
    int64_t index;
    RecordedInstruction* entry = openEntry(debug, &index);
    if (!entry) return;
    const LCD* lcd = &mmu->lcd;
    if (cpu->instructionCycles > lcdModeLength(ScanVRAMAndOAM)) {
        // Longer than any instruction: the LCD could draw more than one line.
        keepWholeImage(index, mmu, debug);
        return;
    }
    int32_t line = lineDrawnByAdvance(lcd, cpu->instructionCycles);
    if (line < 0) return;
    const uint32_t* row = lcd->backBuffer + line * ScreenWidth;
    uintptr_t rowAddress = (uintptr_t)row;
    uintptr_t record = (uintptr_t)mmu;
    // A back buffer outside the record (only a test machine's) is no part of the machine's image.
    if (rowAddress < record + ScreenStorageOffset || rowAddress + sizeof entry->oldLine > record + FrameStoragesEnd) {
        return;
    }
    if (entry->lineOffset != NoLine) {
        keepWholeImage(index, mmu, debug);
        return;
    }
    entry->lineOffset = (uint32_t)(rowAddress - record);
    memcpy(entry->oldLine, row, sizeof entry->oldLine);
}

bool stepBackRecordedInstruction(CPU* cpu, MMU* mmu, DebugState* debug) {
    forgetRecordingIfMachineMoved(cpu, debug);
    if (debug->recordingCount <= 0) return false;
    int64_t index = newestIndex(debug);
    debug->recordingWriteIndex = index;
    debug->recordingCount--;
    const RecordedInstruction* entry = &debug->recordingLog[index];
    if (entry->isFullImage) {
        const MachineImage* image = &debug->recordingRing[index];
        restoreMachineRecords(&image->cpu, &image->mmu, cpu, mmu);
    } else {
        MachineBuffers kept = keepMachineBuffers(mmu);
        undoEntry(entry, mmu);
        memcpy((void*)cpu, &entry->cpu, sizeof(CPU));
        putMachineBuffersBack(&kept, mmu->lcd.screen == mmu->lcd.backBufferStorage, mmu);
    }
    // In memory only: the battery file keeps the newest bytes until the game runs on from here.
    for (int32_t i = entry->cartWriteCount - 1; i >= 0; i--) {
        if (mmu->cartRAM) mmu->cartRAM[entry->cartPositions[i]] = entry->cartOldBytes[i];
    }
    CallStack* stack = &debug->callStack;
    if (entry->callDepth >= 0 && entry->callDepth <= MaxCallFrames) {
        stack->depth = entry->callDepth;
        for (int32_t i = 0; i < 2; i++) {
            if (entry->callDepth + i < MaxCallFrames) stack->frames[entry->callDepth + i] = entry->callFrames[i];
        }
    }
    memcpy((void*)&debug->recordingEndCpu, cpu, sizeof(CPU));
    return true;
}

bool processorStayedAt(const CPU* now, const CPU* left) { return isSameProcessorState(now, left); }

void forgetRecordingIfMachineMoved(const CPU* cpu, DebugState* debug) {
    if (debug->recordingCount > 0 && !isSameProcessorState(cpu, &debug->recordingEndCpu)) {
        debug->recordingCount = 0;
    }
}
