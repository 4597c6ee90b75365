// Numbered save-state slots: "%s_%d.kvst" in the current (save) directory, kept
// safe by a time-stamped backup while a slot is overwritten.
#include "snapshots/slots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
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

// What a failed load must put back: every byte the serializers may have written.
struct MachineCopy {
    CPU cpu;
    MMU* mmu;
    uint8_t* cartRAM;
    uint32_t* soundFrames;
    int64_t cartRAMBytes;
    int64_t soundFrameBytes;
};

bool keepMachine(const CPU* cpu, const MMU* mmu, MachineCopy* copy) {
    copy->cartRAMBytes = mmu->hasRAM && mmu->cartRAM && mmu->cartRAMSize > 0 ? mmu->cartRAMSize : 0;
    copy->soundFrameBytes =
        mmu->soundFramesBuffer.data && mmu->soundFramesBuffer.len > 0 ? mmu->soundFramesBuffer.len * 4 : 0;
    MemoryStack* general = generalStack();
    // Three pushes, each of which may start up to 15 bytes later for alignment.
    constexpr int64_t AlignmentSlack = 3 * 16;
    if (stackBytesLeft(general) < (int64_t)sizeof(MMU) + copy->cartRAMBytes + copy->soundFrameBytes + AlignmentSlack) {
        logError("ERROR: Could not load game state. Not enough memory to keep the running state.\n");
        return false;
    }
    copy->cpu = *cpu;
    copy->mmu = (MMU*)pushSize(general, sizeof(MMU), false);
    memcpy(copy->mmu, mmu, sizeof(MMU));
    copy->cartRAM = (uint8_t*)pushSize(general, copy->cartRAMBytes, false);
    if (copy->cartRAMBytes) memcpy(copy->cartRAM, mmu->cartRAM, (size_t)copy->cartRAMBytes);
    copy->soundFrames = (uint32_t*)pushSize(general, copy->soundFrameBytes, false);
    if (copy->soundFrameBytes) memcpy(copy->soundFrames, mmu->soundFramesBuffer.data, (size_t)copy->soundFrameBytes);
    return true;
}

void putMachineBack(const MachineCopy* copy, CPU* cpu, MMU* mmu) {
    *cpu = copy->cpu;
    memcpy(mmu, copy->mmu, sizeof(MMU));
    if (copy->cartRAMBytes) memcpy(mmu->cartRAM, copy->cartRAM, (size_t)copy->cartRAMBytes);
    if (copy->soundFrameBytes) memcpy(mmu->soundFramesBuffer.data, copy->soundFrames, (size_t)copy->soundFrameBytes);
}

void releaseMachineCopy(MachineCopy* copy) { generalFree(copy->mmu); }

// The battery file follows the loaded cart RAM. False when the mapped file does
// not have the size this cartridge gives it.
bool syncBatteryFile(MMU* mmu) {
    if (!mmu->hasRAM || !mmu->hasBattery || !mmu->cartRAMFile.view) return true;
    int64_t expected = mmu->cartRAMSize + (mmu->hasRTC ? ClockTailBytes : 0);
    if (mmu->cartRAMFile.size != expected) return false;
    memcpy(mmu->cartRAMFile.view, mmu->cartRAM, (size_t)mmu->cartRAMSize);
    return true;
}

void makeSlotName(const char* gameTitle, int32_t slot, char* output) {
    snprintf(output, PATH_CAPACITY, "%s_%d.kvst", gameTitle, slot);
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
    char title[GameTitleSize] = {};
    strncpy(title, gameTitle, MaxTitleBytes);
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
    // The tail of the state may still sit in the stream's buffer: a disk that
    // refuses it has refused the save.
    if (fflush(file) != 0) {
        logError("ERROR: Could not save game state. Could not write MMU.\n");
        return fileResultForStreamError(errno);
    }
    return FileResult_OK;
}

int32_t loadStateFromFile(CPU* cpu, MMU* mmu, const char* gameTitle, FILE* file) {
    MachineCopy copy;
    if (!keepMachine(cpu, mmu, &copy)) return LoadFailed;

    SaveStateStream stream = {};
    stream.isWriting = false;
    stream.file = file;
    int32_t result = LoadFailed;
    char title[GameTitleSize] = {};
    if (serializeField(&stream.version, sizeof(stream.version), &stream, false) != FileResult_OK) {
        logError("ERROR: Could not read version number of save state\n");
    } else if (serializeField(title, titleBytes(mmu), &stream, false) != FileResult_OK) {
        logError("ERROR: Could not restore game state save. Could not read rom name.\n");
    } else if (strncmp(title, gameTitle, (size_t)titleBytes(mmu)) != 0) {
        logError("ERROR: Save state is not for this rom! Actual %s, Expected %s\n", title, gameTitle);
    } else if (serializeCPU(cpu, &stream) != FileResult_OK) {
        logError("ERROR: Could not load game state. Could not load CPU.\n");
        putMachineBack(&copy, cpu, mmu);
    } else if (serializeMMU(mmu, &stream) != FileResult_OK) {
        logError("ERROR: Could not load game state. Could not load MMU.\n");
        putMachineBack(&copy, cpu, mmu);
    } else if (!isLoadedStateSound(cpu, mmu) || !syncBatteryFile(mmu)) {
        putMachineBack(&copy, cpu, mmu);
    } else {
        result = LoadRestored;
    }
    releaseMachineCopy(&copy);
    return result;
}

int32_t saveStateToSlot(CPU* cpu, MMU* mmu, ProgramState* program, int32_t slot) {
    char backupName[PATH_CAPACITY];
    char slotName[PATH_CAPACITY];
    makeTimestampedFileName(program->gameTitle, "kvst.backup", backupName);
    makeSlotName(program->gameTitle, slot, slotName);

    FileResultCode backup = copyFileThroughStack(slotName, backupName, &program->fileMem);
    if (backup != FileResult_OK && backup != FileResult_FileNotFound) return backup;
    bool hasBackup = backup == FileResult_OK;

    FILE* file = fopen(slotName, "wb");
    if (!file) {
        logError("ERROR: Could not save game state. Could not open file.\n");
        if (hasBackup) remove(backupName);
        return FileResult_FileNotFound;
    }
    int32_t result = saveStateToFile(cpu, mmu, program->gameTitle, file);
    if (fclose(file) != 0 && result == FileResult_OK) result = fileResultForStreamError(errno);

    if (hasBackup) {
        if (result == FileResult_OK) {
            remove(backupName);
        } else if (copyFileThroughStack(backupName, slotName, &program->fileMem) == FileResult_OK) {
            remove(backupName);
        }
    }
    return result;
}

int32_t loadStateFromSlot(CPU* cpu, MMU* mmu, ProgramState* program, int32_t slot) {
    char slotName[PATH_CAPACITY];
    makeSlotName(program->gameTitle, slot, slotName);
    FILE* file = fopen(slotName, "rb");
    if (!file) return LoadNoSlot;
    bool wasPaused = cpu->isPaused;
    int32_t result = loadStateFromFile(cpu, mmu, program->gameTitle, file);
    fclose(file);
    // A state saved while paused loads paused; the title shows it.
    if (result == LoadRestored && cpu->isPaused != wasPaused) program->needsTitleUpdate = true;
    return result;
}
