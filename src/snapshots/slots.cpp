// Numbered save-state slots: "<save name>_%d.kvst" in the current (save) directory, kept
// safe by a time-stamped backup while a slot is overwritten.
#include "snapshots/slots.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/hardware_timing.h"
#include "core/machine_image.h"
#include "core/mmu.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "snapshots/program_state.h"
#include "snapshots/savestate.h"

namespace {

constexpr int32_t LoadRestored = 0;
constexpr int32_t LoadNoSlot = 1;
constexpr int32_t LoadFailed = 2;
constexpr int64_t MaxTitleBytes = GameTitleSize - 1;
constexpr int64_t ClockTailBytes = 48;

int64_t titleBytes(const MMU* mmu) {
    if (mmu->romNameLen < 0) return 0;
    return mmu->romNameLen < MaxTitleBytes ? mmu->romNameLen : MaxTitleBytes;
}

// The image a state is read into: a copy of the running records with a cart RAM
// and a sound ring of its own, so a load that fails leaves the machine untouched.
struct LoadImage {
    CPU cpu;
    MMU* mmu;
    int64_t cartRAMBytes;
    int64_t soundFrameBytes;
};

bool prepareLoadImage(const CPU* cpu, const MMU* mmu, LoadImage* image) {
    image->cartRAMBytes = mmu->hasRAM && mmu->cartRAM && mmu->cartRAMSize > 0 ? mmu->cartRAMSize : 0;
    image->soundFrameBytes =
        mmu->soundFramesBuffer.data && mmu->soundFramesBuffer.len > 0 ? mmu->soundFramesBuffer.len * 4 : 0;
    MemoryStack* general = generalStack();
    // Three pushes, each of which may start up to 15 bytes later for alignment.
    constexpr int64_t AlignmentSlack = 3 * 16;
    if (stackBytesLeft(general) < (int64_t)sizeof(MMU) + image->cartRAMBytes + image->soundFrameBytes + AlignmentSlack) {
        logError("ERROR: Could not load game state. Not enough memory to keep the running state.\n");
        return false;
    }
    image->cpu = *cpu;
    image->mmu = (MMU*)pushSize(general, sizeof(MMU), false);
    memcpy((void*)image->mmu, mmu, sizeof(MMU));
    uint8_t* cartRAM = (uint8_t*)pushSize(general, image->cartRAMBytes, false);
    uint32_t* soundFrames = (uint32_t*)pushSize(general, image->soundFrameBytes, false);
    if (image->cartRAMBytes) image->mmu->cartRAM = cartRAM;
    if (image->soundFrameBytes) image->mmu->soundFramesBuffer.data = soundFrames;
    return true;
}

// The loaded image becomes the running machine, buffers' contents included.
void takeLoadImage(const LoadImage* image, CPU* cpu, MMU* mmu) {
    restoreMachineRecords(&image->cpu, image->mmu, cpu, mmu);
    if (image->cartRAMBytes) memcpy(mmu->cartRAM, image->mmu->cartRAM, (size_t)image->cartRAMBytes);
    if (image->soundFrameBytes) {
        memcpy(mmu->soundFramesBuffer.data, image->mmu->soundFramesBuffer.data, (size_t)image->soundFrameBytes);
    }
}

void releaseLoadImage(LoadImage* image) { generalFree(image->mmu); }

// The battery file follows the loaded cart RAM; it must have the size this
// cartridge gives it, or the state is not taken.
bool isBatteryFileSized(const MMU* mmu) {
    if (!mmu->hasRAM || !mmu->hasBattery || !mmu->cartRAMFile.view) return true;
    int64_t expected = mmu->cartRAMSize + (mmu->hasRTC ? ClockTailBytes : 0);
    return mmu->cartRAMFile.size == expected;
}

void syncBatteryFile(MMU* mmu) {
    if (!mmu->hasRAM || !mmu->hasBattery || !mmu->cartRAMFile.view) return;
    memcpy(mmu->cartRAMFile.view, mmu->cartRAM, (size_t)mmu->cartRAMSize);
}

void makeSlotName(const char* saveName, int32_t slot, char* output) {
    snprintf(output, PATH_CAPACITY, "%s_%d.kvst", saveName, slot);
}

// Earlier files hold the title as the save directory's name was once made from
// it: '/' and leading dots as '_', and "untitled" for a title without characters.
void makeEarlierFileTitle(const GameTitle gameTitle, GameTitle output) {
    memset(output, 0, GameTitleSize);
    int32_t length = (int32_t)strnlen(gameTitle, MaxTitleBytes);
    if (length == 0) {
        memcpy(output, "untitled", 8);
        return;
    }
    bool inLeadingDots = true;
    for (int32_t i = 0; i < length; i++) {
        char c = gameTitle[i];
        inLeadingDots = inLeadingDots && c == '.';
        output[i] = (c == '/' || inLeadingDots) ? '_' : c;
    }
}

bool isThisGamesTitle(const GameTitle fileTitle, const GameTitle gameTitle, int64_t bytes) {
    if (memcmp(fileTitle, gameTitle, (size_t)bytes) == 0) return true;
    GameTitle earlier;
    makeEarlierFileTitle(gameTitle, earlier);
    return memcmp(fileTitle, earlier, (size_t)bytes) == 0;
}

}  // namespace

int32_t saveStateToFile(CPU* cpu, MMU* mmu, const char* gameTitle, FILE* file) {
    SaveStateStream stream = {};
    stream.isWriting = true;
    stream.version = SaveStateVersion;
    stream.file = file;
    int32_t result = serializeField(&stream.version, sizeof(stream.version), &stream, false);
    if (result != FileResult_OK) {
        logError("ERROR: Could not save the version to save state!\n");
        return result;
    }
    // The title exactly, zero bytes and all: it is not a name here.
    GameTitle title = {};
    memcpy(title, gameTitle, MaxTitleBytes);
    result = serializeField(title, titleBytes(mmu), &stream, false);
    if (result != FileResult_OK) {
        logError("ERROR: Could not save game state. Could not save rom name.\n");
        return result;
    }
    result = serializeCPU(cpu, &stream);
    if (result != FileResult_OK) {
        logError("ERROR: Could not save game state. Could not write CPU.\n");
        return result;
    }
    result = serializeMMU(mmu, &stream);
    if (result != FileResult_OK) {
        logError("ERROR: Could not save game state. Could not write MMU.\n");
        return result;
    }
    result = serializeLaterFields(cpu, mmu, &stream);
    if (result != FileResult_OK) {
        logError("ERROR: Could not save game state. Could not write MMU.\n");
        return result;
    }
    int32_t model = timingModelOf(mmu);
    HardwareTiming hardware = {};
    if (model == TimingHardware) hardware = *hardwareTimingOf(mmu);
    result = serializeTimingModel(&model, &hardware, &stream);
    if (result != FileResult_OK) {
        logError("ERROR: Could not save game state. Could not write MMU.\n");
        return result;
    }
    // The tail of the state may still sit in the stream's buffer: a disk that
    // refuses it has refused the save.
    if (fflush(file) != 0) {
        logError("ERROR: Could not save game state. Could not write MMU.\n");
        return fileResultForStreamError(errno);
    }
    return FileResult_OK;
}

int32_t loadStateFromFile(CPU* cpu, MMU* mmu, const char* gameTitle, FILE* file) {
    LoadImage image;
    if (!prepareLoadImage(cpu, mmu, &image)) return LoadFailed;

    SaveStateStream stream = {};
    stream.isWriting = false;
    stream.file = file;
    int32_t result = LoadFailed;
    GameTitle title = {};
    int32_t model = TimingSpecified;
    HardwareTiming hardware = {};
    if (serializeField(&stream.version, sizeof(stream.version), &stream, false) != FileResult_OK) {
        logError("ERROR: Could not read version number of save state\n");
    } else if (stream.version < FirstSaveStateVersion) {
        // Such a file would restore nothing at all: it is no state of this program's.
        logError("ERROR: Could not load game state. Unknown version %d.\n", stream.version);
    } else if (serializeField(title, titleBytes(mmu), &stream, false) != FileResult_OK) {
        logError("ERROR: Could not restore game state save. Could not read rom name.\n");
    } else if (!isThisGamesTitle(title, gameTitle, titleBytes(mmu))) {
        logError("ERROR: Save state is not for this rom! Actual %s, Expected %s\n", title, gameTitle);
    } else if (serializeCPU(&image.cpu, &stream) != FileResult_OK) {
        logError("ERROR: Could not load game state. Could not load CPU.\n");
    } else if (serializeMMU(image.mmu, &stream) != FileResult_OK) {
        logError("ERROR: Could not load game state. Could not load MMU.\n");
    } else if (serializeLaterFields(&image.cpu, image.mmu, &stream) != FileResult_OK) {
        logError("ERROR: Could not load game state. Could not load MMU.\n");
    } else if (serializeTimingModel(&model, &hardware, &stream) != FileResult_OK) {
        logError("ERROR: Could not load game state. Could not load MMU.\n");
    } else if (!isLoadedStateSound(&image.cpu, image.mmu) || !isLoadedTimingModelSound(model, &hardware) ||
               !isBatteryFileSized(mmu)) {
        // Nothing to add: the check names what it refused.
    } else {
        // Loading a state switches the machine to the model it was saved in.
        setTimingModel(image.mmu, (TimingModel)model);
        if (model == TimingHardware) *hardwareTimingOf(image.mmu) = hardware;
        takeLoadImage(&image, cpu, mmu);
        syncBatteryFile(mmu);
        result = LoadRestored;
    }
    releaseLoadImage(&image);
    return result;
}

// A failed save leaves no file of its own making behind while the old slot is
// known to be intact (or there was none): a partial backup or a partial new slot
// only fills the disk, and a partial slot reads as damaged instead of empty. A
// complete backup that could not be copied back may be the only good copy: it stays.
int32_t saveStateToSlot(CPU* cpu, MMU* mmu, ProgramState* program, int32_t slot) {
    char backupName[PATH_CAPACITY];
    char slotName[PATH_CAPACITY];
    makeTimestampedFileName(program->saveName, "kvst.backup", backupName);
    makeSlotName(program->saveName, slot, slotName);

    // Only a failed save keeps its backup; one of the same second is never overwritten.
    if (access(backupName, F_OK) == 0) {
        logError("ERROR: Could not save game state. The backup %s is still there.\n", backupName);
        return FileResult_AlreadyExists;
    }
    FileResultCode backup = copyFileThroughStack(slotName, backupName, &program->fileMem);
    if (backup != FileResult_OK && backup != FileResult_FileNotFound) {
        // The slot was only read: whatever the copy wrote is a partial backup.
        remove(backupName);
        return backup;
    }
    bool hasBackup = backup == FileResult_OK;

    FILE* file = fopen(slotName, "wb");
    if (!file) {
        logError("ERROR: Could not save game state. Could not open file.\n");
        if (hasBackup) remove(backupName);
        return FileResult_FileNotFound;
    }
    int32_t result = saveStateToFile(cpu, mmu, program->gameTitle, file);
    if (fclose(file) != 0 && result == FileResult_OK) result = fileResultForStreamError(errno);

    if (result == FileResult_OK) {
        if (hasBackup) remove(backupName);
    } else if (!hasBackup) {
        remove(slotName);
    } else if (copyFileThroughStack(backupName, slotName, &program->fileMem) == FileResult_OK) {
        remove(backupName);
    } else {
        logError("ERROR: Could not put the slot back. Its last good state is in %s.\n", backupName);
    }
    return result;
}

int32_t loadStateFromSlot(CPU* cpu, MMU* mmu, ProgramState* program, int32_t slot) {
    char slotName[PATH_CAPACITY];
    makeSlotName(program->saveName, slot, slotName);
    FILE* file = fopen(slotName, "rb");
    if (!file) return LoadNoSlot;
    bool wasPaused = cpu->isPaused;
    int32_t result = loadStateFromFile(cpu, mmu, program->gameTitle, file);
    fclose(file);
    // A state saved while paused loads paused; the title shows it.
    if (result == LoadRestored && cpu->isPaused != wasPaused) program->needsTitleUpdate = true;
    return result;
}
