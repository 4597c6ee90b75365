// Save-state serializers: raw little-endian fields in a fixed order, version
// gated, with the cartridge-describing fields checked against the running machine.
#include "snapshots/savestate.h"

#include <cerrno>
#include <cstring>

#include "core/cpu.h"
#include "core/hardware_timing.h"
#include "core/mmu.h"
#include "core/rtc.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/report.h"

namespace {

// Lowest version whose fields are transferred. A save uses SaveStateVersion (3), and
// loadStateFromFile turns away anything below 1 before it reads the title, so on those two paths
// the gates built on this constant let every field through.
constexpr int32_t FirstVersion = FirstSaveStateVersion;

// Must run before the transfer, while ftell still gives the field's first byte. Without a
// fieldOffsets array nothing is recorded, and once the array is full further offsets are dropped
// while the transfer itself goes on.
void noteFieldOffset(SaveStateStream* stream) {
    if (stream->fieldOffsets && stream->fieldOffsetCount < stream->fieldOffsetCapacity) {
        stream->fieldOffsets[stream->fieldOffsetCount++] = (int64_t)ftell(stream->file);
    }
}

// One field of the format: version gate, transfer, failure line.
int32_t field(const char* name, void* target, int64_t size, SaveStateStream* stream) {
    // A gated field counts as a success: no bytes move, the target keeps its value and no offset
    // is noted.
    if (stream->version < FirstVersion) return FileResult_OK;
    int32_t result = serializeField(target, size, stream, false);
    if (result != FileResult_OK) logError("ERROR: Failed to write data->%s\n", name);
    return result;
}

// A field that describes the cartridge: what the file holds must equal what runs.
int32_t checkedField(const char* name, void* target, int64_t size, SaveStateStream* stream) {
    // Holds the running value while the read overwrites target. A checked field may therefore be
    // at most 8 bytes wide; a larger member would overrun this array.
    uint8_t before[8];
    memcpy(before, target, (size_t)size);
    int32_t result = field(name, target, size, stream);
    if (result != FileResult_OK) return result;
    // When writing, target has not changed, so the comparison passes. When loading, a mismatch
    // leaves the file's value in target, so the caller must be ready to throw the whole record
    // away, as loadStateFromFile does with its image.
    if (memcmp(before, target, (size_t)size) != 0) {
        logError("ERROR: data->%s is not the same!\n", name);
        return FileResult_Unknown;
    }
    return FileResult_OK;
}

// A field kept by the running machine: written, read and thrown away.
int32_t discardedField(const char* name, void* target, int64_t size, SaveStateStream* stream) {
    if (stream->version < FirstVersion) return FileResult_OK;
    // The flag matters only when reading: a save writes the real value, and a load moves past the
    // same number of bytes while target stays as it was.
    int32_t result = serializeField(target, size, stream, true);
    if (result != FileResult_OK) logError("ERROR: Failed to write data->%s\n", name);
    return result;
}

// A nested record: its own serializer names the failing field, this names the record.
template <typename Record>
int32_t nested(const char* name, Record* record, int32_t (*serializer)(Record*, SaveStateStream*),
               SaveStateStream* stream) {
    // Failure lines come out from the inside outwards: a failed scx logs "scx" first and then
    // "lcd". The serializer's result code is passed on unchanged.
    int32_t result = serializer(record, stream);
    if (result != FileResult_OK) logError("ERROR: Failed to write data->%s\n", name);
    return result;
}

// These macros need a variable named stream in scope and return from the enclosing serializer at
// the first failure. The width in the file is the member's sizeof, so changing a member's type or
// array length changes the format. A pointer member must not go through them, since its address
// would be stored instead of what it points to.
#define FIELD(record, member)                                                               \
    do {                                                                                    \
        int32_t fieldResult = field(#member, &(record)->member, sizeof((record)->member), stream); \
        if (fieldResult != FileResult_OK) return fieldResult;                              \
    } while (0)

#define CHECKED_FIELD(record, member)                                                        \
    do {                                                                                     \
        int32_t fieldResult = checkedField(#member, &(record)->member, sizeof((record)->member), stream); \
        if (fieldResult != FileResult_OK) return fieldResult;                               \
    } while (0)

#define DISCARDED_FIELD(record, member)                                                        \
    do {                                                                                       \
        int32_t fieldResult = discardedField(#member, &(record)->member, sizeof((record)->member), stream); \
        if (fieldResult != FileResult_OK) return fieldResult;                                 \
    } while (0)

#define NESTED(record, member, serializer)                                         \
    do {                                                                           \
        int32_t fieldResult = nested(#member, &(record)->member, serializer, stream); \
        if (fieldResult != FileResult_OK) return fieldResult;                     \
    } while (0)

// The length is checked first because it sizes the array read below. A file with another length
// stops here, before its frames could run past the buffer that is allocated.
int32_t serializeSoundFramesBuffer(SoundFramesBuffer* buffer, SaveStateStream* stream) {
    CHECKED_FIELD(buffer, len);
    FIELD(buffer, numItemsQueued);
    FIELD(buffer, readIndex);
    FIELD(buffer, writeIndex);
    if (stream->version >= FirstVersion) {
        // data is a pointer, so the array is sized from len: a len of 1000 moves 4000 bytes. Going
        // round field() means the version gate has to be repeated here.
        int32_t result = serializeArray(buffer->data, buffer->len, sizeof(uint32_t), stream);
        if (result != FileResult_OK) {
            logError("ERROR: Failed to write data->data\n");
            return result;
        }
    }
    return FileResult_OK;
}

int32_t serializeLCD(LCD* lcd, SaveStateStream* stream) {
    FIELD(lcd, backgroundPalette);
    FIELD(lcd, spritePalette0);
    FIELD(lcd, spritePalette1);
    FIELD(lcd, videoRAM);
    FIELD(lcd, oam);
    FIELD(lcd, mode);
    FIELD(lcd, modeClock);
    FIELD(lcd, spriteHeight);
    FIELD(lcd, isBackgroundEnabled);
    FIELD(lcd, isWindowEnabled);
    FIELD(lcd, isEnabled);
    FIELD(lcd, isOAMEnabled);
    FIELD(lcd, scx);
    FIELD(lcd, scy);
    FIELD(lcd, wx);
    FIELD(lcd, wy);
    FIELD(lcd, ly);
    FIELD(lcd, stat);
    FIELD(lcd, lyc);
    FIELD(lcd, backgroundTileMap);
    FIELD(lcd, backgroundTileSet);
    FIELD(lcd, windowTileMap);
    FIELD(lcd, numScreensToSkip);
    if (stream->version >= FirstVersion) {
        // The buffers live inside the record, so the pointers are rebuilt from a
        // flag, never taken from the run that saved.
        uint8_t isSwapped = lcd->screen == lcd->screenStorage ? 1 : 0;
        int32_t result = serializeField(&isSwapped, 1, stream, false);
        // Only 0 and 1 name a buffer. Another byte is refused even though the read itself
        // succeeded, hence the separate result code for that case.
        if (result != FileResult_OK || isSwapped > 1) {
            logError(stream->isWriting ? "ERROR: Failed to write isSwapped\n" : "ERROR: Failed to read isSwapped\n");
            return result != FileResult_OK ? result : FileResult_Unknown;
        }
        if (!stream->isWriting) {
            // Both pointers are set together so that they end on different buffers. This also
            // matters for a load image: it was copied with memcpy, so until now its pointers still
            // refer to the running machine's storage.
            lcd->screen = isSwapped ? lcd->screenStorage : lcd->backBufferStorage;
            lcd->backBuffer = isSwapped ? lcd->backBufferStorage : lcd->screenStorage;
        }
    }
    // The two storages are stored in this order whichever of them is on screen; the flag above
    // tells which is which.
    FIELD(lcd, screenStorage);
    FIELD(lcd, backBufferStorage);
    return FileResult_OK;
}

int32_t serializeJoyPad(JoyPad* joyPad, SaveStateStream* stream) {
    FIELD(joyPad, start);
    FIELD(joyPad, select);
    FIELD(joyPad, b);
    FIELD(joyPad, a);
    FIELD(joyPad, down);
    FIELD(joyPad, up);
    FIELD(joyPad, left);
    FIELD(joyPad, right);
    FIELD(joyPad, selectedButtonGroup);
    return FileResult_OK;
}

// Loading never takes the clock from the file: it keeps real time.
int32_t serializeRTC(RTC* rtc, SaveStateStream* stream) {
    // The bytes still have to be consumed, or the fields after the clock, from isDMAOccurring on,
    // would be read from the wrong offsets. Each member here must fit the 16-byte scratch buffer
    // in serializeField.
    DISCARDED_FIELD(rtc, latchState);
    DISCARDED_FIELD(rtc, isStopped);
    DISCARDED_FIELD(rtc, didOverflow);
    DISCARDED_FIELD(rtc, seconds);
    DISCARDED_FIELD(rtc, minutes);
    DISCARDED_FIELD(rtc, hours);
    DISCARDED_FIELD(rtc, days);
    DISCARDED_FIELD(rtc, daysHigh);
    DISCARDED_FIELD(rtc, wallClockTime);
    DISCARDED_FIELD(rtc, latchedSeconds);
    DISCARDED_FIELD(rtc, latchedMinutes);
    DISCARDED_FIELD(rtc, latchedHours);
    DISCARDED_FIELD(rtc, latchedDays);
    DISCARDED_FIELD(rtc, latchedMisc);
    return FileResult_OK;
}

// The fields both square channels have, in the order both use.
template <typename Square>
int32_t serializeSquareFields(Square* channel, SaveStateStream* stream) {
    // This list is shared, so adding, removing or moving a line changes the layout of both square
    // channels at once.
    FIELD(channel, waveForm);
    FIELD(channel, positionInWaveForm);
    FIELD(channel, lengthCounter);
    FIELD(channel, isLengthCounterEnabled);
    FIELD(channel, startingVolume);
    FIELD(channel, currentVolume);
    FIELD(channel, shouldIncreaseVolume);
    FIELD(channel, volumeEnvelopPeriod);
    FIELD(channel, toneFrequency);
    FIELD(channel, tonePeriod);
    FIELD(channel, isEnabled);
    FIELD(channel, isDACEnabled);
    FIELD(channel, channelEnabledState);
    FIELD(channel, frequencyClock);
    FIELD(channel, volumeEnvelopeClock);
    return FileResult_OK;
}

int32_t serializeSquareWave1(SquareWave1Channel* channel, SaveStateStream* stream) {
    // The sweep fields lie on both sides of the shared block, three before it and three after.
    // Gathering them in one place would break existing files.
    FIELD(channel, sweepPeriod);
    FIELD(channel, sweepShift);
    FIELD(channel, isSweepNegated);
    int32_t result = serializeSquareFields(channel, stream);
    if (result != FileResult_OK) return result;
    FIELD(channel, sweepClock);
    FIELD(channel, sweepShadowReg);
    FIELD(channel, isSweepEnabled);
    return FileResult_OK;
}

int32_t serializeSquareWave2(SquareWave2Channel* channel, SaveStateStream* stream) {
    // This channel stores no sweep fields, so the shared list is its entire record.
    return serializeSquareFields(channel, stream);
}

int32_t serializeWave(WaveChannel* channel, SaveStateStream* stream) {
    FIELD(channel, lengthCounter);
    FIELD(channel, isLengthCounterEnabled);
    FIELD(channel, toneFrequency);
    FIELD(channel, tonePeriod);
    FIELD(channel, isEnabled);
    FIELD(channel, isDACEnabled);
    FIELD(channel, currentSample);
    FIELD(channel, currentSampleIndex);
    FIELD(channel, volumeShift);
    FIELD(channel, frequencyClock);
    FIELD(channel, waveTable);
    FIELD(channel, channelEnabledState);
    return FileResult_OK;
}

int32_t serializeNoise(NoiseChannel* channel, SaveStateStream* stream) {
    // The envelope fields resemble those of the square channels but stand in another order:
    // volumeEnvelopeClock comes before isEnabled here and last there. The shared list therefore
    // cannot replace this one.
    FIELD(channel, lengthCounter);
    FIELD(channel, isLengthCounterEnabled);
    FIELD(channel, startingVolume);
    FIELD(channel, currentVolume);
    FIELD(channel, shouldIncreaseVolume);
    FIELD(channel, volumeEnvelopPeriod);
    FIELD(channel, volumeEnvelopeClock);
    FIELD(channel, isEnabled);
    FIELD(channel, isDACEnabled);
    FIELD(channel, divisorCode);
    FIELD(channel, tonePeriod);
    FIELD(channel, shiftValue);
    FIELD(channel, is7BitMode);
    FIELD(channel, frequencyClock);
    FIELD(channel, channelEnabledState);
    return FileResult_OK;
}

}  // namespace

// Takes errno as an argument, so callers must pass it before another library call can change it.
// The slot code also uses this for failed flushes and closes.
int32_t fileResultForStreamError(int error) {
    switch (error) {
    case EIO: return FileResult_DiskError;
    case EPERM:
    case EACCES: return FileResult_PermissionDenied;
    case ENOSPC: return FileResult_OutOfDiskSpace;
    default: return FileResult_Unknown;
    }
}

int32_t serializeField(void* target, int64_t size, SaveStateStream* stream, bool discardOnRead) {
    // Noted before the size test, so an empty field, such as a title of zero bytes, gets an entry
    // too.
    noteFieldOffset(stream);
    if (size <= 0) return FileResult_OK;
    if (stream->isWriting) {
        if (fwrite(target, 1, (size_t)size, stream->file) == (size_t)size) return FileResult_OK;
        // A short transfer without the stream's error flag gives no reliable errno, so it is
        // reported as unknown.
        return ferror(stream->file) ? fileResultForStreamError(errno) : FileResult_Unknown;
    }
    uint8_t scratch[16];
    // Refuses an oversized discarded field before reading, which keeps scratch from being overrun
    // and leaves the file position where it was.
    if (discardOnRead && size > (int64_t)sizeof(scratch)) return FileResult_Unknown;
    void* destination = discardOnRead ? scratch : target;
    // A file that ends early also lands in the failure below, with FileResult_Unknown. Part of the
    // destination may already be overwritten by then, so a failed load cannot be resumed or undone
    // from here.
    if (fread(destination, 1, (size_t)size, stream->file) == (size_t)size) return FileResult_OK;
    return ferror(stream->file) ? fileResultForStreamError(errno) : FileResult_Unknown;
}

int32_t serializeArray(void* target, int64_t count, int64_t elementSize, SaveStateStream* stream) {
    // The whole array is one field: one transfer and one recorded offset.
    return serializeField(target, count * elementSize, stream, false);
}

int32_t serializeCPU(CPU* cpu, SaveStateStream* stream) {
    FIELD(cpu, PC);
    FIELD(cpu, SP);
    FIELD(cpu, A);
    FIELD(cpu, B);
    FIELD(cpu, C);
    FIELD(cpu, D);
    FIELD(cpu, E);
    FIELD(cpu, F);
    FIELD(cpu, H);
    FIELD(cpu, L);
    FIELD(cpu, totalCycles);
    FIELD(cpu, instructionCycles);
    FIELD(cpu, leftOverCyclesFromPreviousFrame);
    FIELD(cpu, enableInterrupts);
    FIELD(cpu, isHalted);
    // Part of the state, so a game saved while paused loads paused; loadStateFromSlot compares
    // this flag before and after to decide on a title update.
    FIELD(cpu, isPaused);
    // isStopped and stopHeldButtons are CPU fields too, but they are stored by
    // serializeLaterFields. Adding them here would shift the MMU's fields in version 1 files.
    FIELD(cpu, didHitIllegalOpcode);
    return FileResult_OK;
}

int32_t serializeMMU(MMU* mmu, SaveStateStream* stream) {
    // The order of calls from here to the end is the file layout. Large blocks are read before the
    // cartridge checks further down, so a file for another cartridge can be refused after RAM has
    // been overwritten; a load must target a disposable copy.
    NESTED(mmu, soundFramesBuffer, serializeSoundFramesBuffer);
    FIELD(mmu, workingRAM);
    FIELD(mmu, zeroPageRAM);
    NESTED(mmu, lcd, serializeLCD);
    NESTED(mmu, joyPad, serializeJoyPad);
    CHECKED_FIELD(mmu, romSize);
    CHECKED_FIELD(mmu, romNameLen);
    CHECKED_FIELD(mmu, mbcType);
    CHECKED_FIELD(mmu, hasRAM);
    CHECKED_FIELD(mmu, hasBattery);
    // hasRAM was just checked against the cartridge, so saving and loading take the same branch.
    if (mmu->hasRAM) {
        // Straight into the running cartridge's RAM, with the running size.
        if (stream->version >= FirstVersion) {
            // The file stores the size after the RAM, so the running size has to drive this read.
            // With 8192 bytes running and 32768 in the file, 8192 are read, and the next RAM bytes
            // are then compared as cartRAMSize, which fails unless they happen to match.
            int32_t result = serializeField(mmu->cartRAM, mmu->cartRAMSize, stream, false);
            if (result != FileResult_OK) {
                logError("ERROR: Failed to write data->cartRAM\n");
                return result;
            }
        }
        CHECKED_FIELD(mmu, cartRAMSize);
    }
    FIELD(mmu, currentROMBank);
    FIELD(mmu, currentRAMBank);
    FIELD(mmu, isCartRAMEnabled);
    FIELD(mmu, requestedInterrupts);
    FIELD(mmu, enabledInterrupts);
    FIELD(mmu, bankingMode);
    // Decides whether a clock block follows, and the clock needs the battery
    // file's tail: a file that disagrees with the cartridge is not this game's.
    CHECKED_FIELD(mmu, hasRTC);
    if (mmu->hasRTC) {
        NESTED(mmu, rtc, serializeRTC);
        // Only a load needs this. The discarded reads left the clock as it was in the running
        // machine, and updateRTC brings it up to date from the battery file's clock data, if there
        // is any.
        if (!stream->isWriting && stream->version >= FirstVersion && mmu->rtcFileData) {
            updateRTC(&mmu->rtc, mmu->rtcFileData);
        }
    }
    FIELD(mmu, isDMAOccurring);
    FIELD(mmu, currentDMAAddress);
    FIELD(mmu, cyclesSinceLastDMACopy);
    FIELD(mmu, cyclesSinceDividerIncrement);
    FIELD(mmu, divider);
    FIELD(mmu, cyclesSinceTimerIncrement);
    FIELD(mmu, timerIncrementRate);
    FIELD(mmu, timer);
    FIELD(mmu, timerModulo);
    FIELD(mmu, isTimerEnabled);
    // Register bytes and the channel records below are both stored as they stand. Neither is
    // worked out from the other on loading, so dropping one side would leave the two out of step.
    FIELD(mmu, NR10);
    FIELD(mmu, NR11);
    FIELD(mmu, NR12);
    FIELD(mmu, NR13);
    FIELD(mmu, NR14);
    FIELD(mmu, NR21);
    FIELD(mmu, NR22);
    FIELD(mmu, NR23);
    FIELD(mmu, NR24);
    FIELD(mmu, NR30);
    FIELD(mmu, NR31);
    FIELD(mmu, NR32);
    FIELD(mmu, NR33);
    FIELD(mmu, NR34);
    FIELD(mmu, NR41);
    FIELD(mmu, NR42);
    FIELD(mmu, NR43);
    FIELD(mmu, NR44);
    FIELD(mmu, NR50);
    FIELD(mmu, NR51);
    FIELD(mmu, NR52);
    FIELD(mmu, isSoundEnabled);
    NESTED(mmu, squareWave1Channel, serializeSquareWave1);
    NESTED(mmu, squareWave2Channel, serializeSquareWave2);
    NESTED(mmu, waveChannel, serializeWave);
    NESTED(mmu, noiseChannel, serializeNoise);
    FIELD(mmu, ticksSinceLastLengthCounter);
    FIELD(mmu, ticksSinceLastEnvelop);
    FIELD(mmu, ticksSinceLastSweep);
    FIELD(mmu, cyclesSinceLastSoundSample);
    FIELD(mmu, cyclesSinceLastFrameSequencer);
    FIELD(mmu, masterLeftVolume);
    // Last field of the version 1 layout. A new MMU field belongs behind a higher version at the
    // end of the file; placed in this function, it would shift what older files hold after it.
    FIELD(mmu, masterRightVolume);
    return FileResult_OK;
}

int32_t serializeLaterFields(CPU* cpu, MMU* mmu, SaveStateStream* stream) {
    if (stream->version < StopAndSerialVersion) {
        if (!stream->isWriting) {
            // The load image starts as a copy of the running machine. Without these resets, a
            // version 1 file would inherit the stop state and serial transfer of the game that was
            // running.
            cpu->isStopped = false;
            cpu->stopHeldButtons = 0;
            mmu->serialData = 0;
            mmu->serialControl = 0;
            mmu->serialCyclesLeft = 0;
        }
        return FileResult_OK;
    }
    FIELD(cpu, isStopped);
    FIELD(cpu, stopHeldButtons);
    FIELD(mmu, serialData);
    FIELD(mmu, serialControl);
    FIELD(mmu, serialCyclesLeft);
    return FileResult_OK;
}

int32_t serializeTimingModel(int32_t* model, HardwareTiming* hardware, SaveStateStream* stream) {
    if (stream->version < TimingModelVersion) {
        if (!stream->isWriting) {
            *model = TimingSpecified;
            // Clears what the caller passed in, so the result does not depend on its earlier
            // contents.
            memset(hardware, 0, sizeof *hardware);
        }
        return FileResult_OK;
    }
    // Called directly because model is a bare pointer and not a record member. The value is taken
    // as read; loadStateFromFile has it checked by isLoadedTimingModelSound before casting it to a
    // TimingModel.
    int32_t result = field("timing", model, sizeof *model, stream);
    if (result != FileResult_OK) return result;
    // Stored whichever model is active, so version 3 files do not vary in layout with the model.
    // Going member by member keeps struct padding out of the file.
    FIELD(hardware, divider);
    FIELD(hardware, timaState);
    FIELD(hardware, serialBitsLeft);
    FIELD(hardware, eiPending);
    FIELD(hardware, haltBug);
    FIELD(hardware, statLine);
    FIELD(hardware, dmaActive);
    FIELD(hardware, dmaStartDelay);
    FIELD(hardware, dmaPendingPage);
    FIELD(hardware, dmaPage);
    FIELD(hardware, dmaByte);
    FIELD(hardware, dmaIndex);
    FIELD(hardware, lineDot);
    FIELD(hardware, nextLCDEvent);
    FIELD(hardware, mode3Length);
    FIELD(hardware, lcdStep);
    FIELD(hardware, lcdFirstLine);
    FIELD(hardware, lyCompared);
    // End of the version 3 layout. Anything added after this needs a new version number and
    // defaults for older files, like those at the top of this function.
    FIELD(hardware, soundBehind);
    return FileResult_OK;
}
