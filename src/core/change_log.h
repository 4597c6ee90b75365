// The debugger's instruction recording, kept by change: before each
// instruction the CPU record and the MMU's device records (all of the MMU but
// its four large arrays) are copied; while the instruction and the device
// advance of its step run, the old contents of every byte of those arrays they
// change are logged. Undoing an entry gives exactly the machine a whole copy
// taken before the instruction would have given, for a fraction of its cost.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/call_stack.h"
#include "core/cpu.h"
#include "core/lcd.h"
#include "core/mmu.h"

struct DebugState;

// Byte offsets into the MMU record of the large arrays: working RAM, video RAM
// and the two frame buffer storages.
constexpr uint32_t WorkingRAMOffset = offsetof(MMU, workingRAM);
constexpr uint32_t VideoRAMOffset = offsetof(MMU, lcd) + offsetof(LCD, videoRAM);
constexpr uint32_t ScreenStorageOffset = offsetof(MMU, lcd) + offsetof(LCD, screenStorage);
constexpr uint32_t BackBufferStorageOffset = offsetof(MMU, lcd) + offsetof(LCD, backBufferStorage);
constexpr uint32_t FrameStoragesEnd = BackBufferStorageOffset + sizeof(LCD::backBufferStorage);

// The rest of the MMU record, padding included: the device records.
struct MMUSpan {
    uint32_t begin;
    uint32_t end;
};
constexpr MMUSpan DeviceRecordSpans[] = {
    {0, WorkingRAMOffset},
    {WorkingRAMOffset + sizeof(MMU::workingRAM), VideoRAMOffset},
    {VideoRAMOffset + sizeof(LCD::videoRAM), ScreenStorageOffset},
    {FrameStoragesEnd, sizeof(MMU)},
};
constexpr uint32_t DeviceRecordsSize = (DeviceRecordSpans[0].end - DeviceRecordSpans[0].begin) +
                                       (DeviceRecordSpans[1].end - DeviceRecordSpans[1].begin) +
                                       (DeviceRecordSpans[2].end - DeviceRecordSpans[2].begin) +
                                       (DeviceRecordSpans[3].end - DeviceRecordSpans[3].begin);
static_assert(ScreenStorageOffset + sizeof(LCD::screenStorage) == BackBufferStorageOffset,
              "the frame buffer storages are one span");
static_assert(DeviceRecordsSize + sizeof(MMU::workingRAM) + sizeof(LCD::videoRAM) + sizeof(LCD::screenStorage) +
                      sizeof(LCD::backBufferStorage) ==
                  sizeof(MMU),
              "the spans and the large arrays cover the MMU record");

// One step writes at most four bytes through the bus (an interrupt dispatch's
// push and a CALL or PUSH) and the LCD draws at most one line in it. An entry
// whose changes outgrow this keeps a whole image of the machine instead.
constexpr int32_t RecordedWritesPerInstruction = 8;
constexpr uint32_t NoLine = 0xFFFFFFFF;

struct RecordedInstruction {
    CPU cpu;
    uint8_t deviceRecords[DeviceRecordsSize];
    int32_t writeCount;
    uint32_t writeOffsets[RecordedWritesPerInstruction];
    uint8_t oldBytes[RecordedWritesPerInstruction];
    uint32_t lineOffset;  // offset in the MMU of the line drawn over, or NoLine
    uint32_t oldLine[ScreenWidth];
    bool isFullImage;  // the machine before the instruction is in the recording ring's image
    // Cartridge RAM lives outside the MMU record: its bytes are logged by position in its block.
    int32_t cartWriteCount;
    int32_t cartPositions[RecordedWritesPerInstruction];
    uint8_t cartOldBytes[RecordedWritesPerInstruction];
    // The call stack before the instruction: a step pushes at most two frames
    // (a dispatch and the handler's first CALL) and pops by moving the depth.
    int32_t callDepth;
    CallFrame callFrames[2];
};

// Before an instruction: starts a new entry with the machine as it is now.
// (The instruction step calls it when recordingEnabled is set while
// breakpoints are armed.) A machine that is no longer where the newest entry
// left it first empties the recording.
void recordInstruction(const CPU* cpu, const MMU* mmu, DebugState* debug);

// The bus, before it stores a byte while recording: logs the old byte when the
// address lands in working RAM, video RAM or cartridge RAM (every other byte
// the bus stores is in the device records).
void recordBusWrite(uint16_t address, const MMU* mmu, DebugState* debug);

// The instruction step, between the instruction and the device advance of its
// instructionCycles: logs the line the LCD is about to draw over and notes
// where the instruction left the processor.
void recordDeviceStep(const CPU* cpu, const MMU* mmu, DebugState* debug);

// Undoes the newest recorded instruction; false when there is none. The
// running machine's buffers and cartridge RAM stay as they are, exactly as
// restoreMachineRecords would keep them.
bool stepBackRecordedInstruction(CPU* cpu, MMU* mmu, DebugState* debug);

// True when the processor is where a recorded step left it (left): nothing
// but recorded steps moved it since (a button waking STOP aside).
bool processorStayedAt(const CPU* now, const CPU* left);

// Empties the recording when the machine has moved on without it (an
// unrecorded step, a reset, a rewind, a state load): changes can only be
// undone from where the newest recorded instruction left the machine.
void forgetRecordingIfMachineMoved(const CPU* cpu, DebugState* debug);
