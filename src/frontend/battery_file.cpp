/*
 * Turns a cartridge title into a save directory and keeps that cartridge's RAM and clock in a
 * memory-mapped file there. prepareSaveDirectory has to come first: it fills in the save name and
 * makes the directory current, and openBatteryFile and its helpers then use names relative to it.
 * A file of the right size is copied into the machine. One of another size is backed up and
 * replaced by a blank one. The mapping stays recorded in the MMU until closeBatteryFile flushes
 * and releases it.
 */
#include "frontend/battery_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/cartridge.h"
#include "core/mmu.h"
#include "core/rtc.h"
#include "foundation/files.h"
#include "foundation/report.h"
#include "frontend/signals.h"
#include "snapshots/program_state.h"

// The title as the window shows it: up to its first zero byte. (Bytes after a
// zero, such as a maker's code, never took part in the names.)
static int32_t titleLength(const GameTitle gameTitle) { return (int32_t)strnlen(gameTitle, GameTitleSize - 1); }

// What made a title its own name before control bytes were kept out of names.
static bool isSafeTitleWithoutControlCheck(const GameTitle gameTitle, int32_t length) {
    // The dot test covers "." and ".." as well as hidden names, and the length test comes first
    // because an empty title has no usable first byte.
    if (length == 0 || gameTitle[0] == '.') return false;
    return memchr(gameTitle, '/', (size_t)length) == nullptr;
}

// A byte counts as a control byte when it is below 0x20, so 0x7F and everything above it pass.
static bool hasControlByte(const GameTitle gameTitle, int32_t length) {
    for (int32_t i = 0; i < length; i++) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would be negative and be
        // taken for a control byte.
        if ((uint8_t)gameTitle[i] < 0x20) return true;
    }
    return false;
}

static bool isSafeTitle(const GameTitle gameTitle, int32_t length) {
    return isSafeTitleWithoutControlCheck(gameTitle, length) && !hasControlByte(gameTitle, length);
}

// The title "A/B" gives "A_B", then "~", then "412F42", which is 10 characters, and seven more "~"
// bring it to 17. The hexadecimal part keeps it apart from a title such as "A?B" with a control
// byte in the middle, whose readable part is also "A_B".
void makeSaveName(const GameTitle gameTitle, char* output) {
    int32_t length = titleLength(gameTitle);
    if (isSafeTitle(gameTitle, length)) {
        memcpy(output, gameTitle, (size_t)length);
        output[length] = 0;
        return;
    }
    int32_t at = 0;
    // An empty title has no bytes to write in hexadecimal, so its name is "untitled" followed by
    // nine "~", again 17 characters.
    if (length == 0) {
        at = snprintf(output, SaveNameSize, "%s", UntitledSaveName);
    } else {
        // A leading dot would make "." or ".." (the home directory or its parent) or a hidden name.
        bool inLeadingDots = true;
        // Once a byte other than a dot is met, inLeadingDots stays false, so "..a.b" becomes
        // "__a.b" and the later dot survives.
        for (; at < length; at++) {
            char c = gameTitle[at];
            inLeadingDots = inLeadingDots && c == '.';
            output[at] = (c == '/' || (uint8_t)c < 0x20 || inLeadingDots) ? '_' : c;
        }
    }
    output[at++] = '~';
    for (int32_t i = 0; i < length; i++) {
        at += snprintf(output + at, (size_t)(SaveNameSize - at), "%02X", (uint8_t)gameTitle[i]);
    }
    while (at < GameTitleSize) output[at++] = '~';
    // The padding is what prevents a clash: a title has at most 16 characters, so one that
    // literally reads "A_B~412F42" keeps its own name and still differs from the padded one.
    output[at] = 0;
}

// Call this after makeSaveName, since it only overwrites the name already in saveName when an
// entry under the earlier name is found.
void keepEarlierSaveName(const GameTitle gameTitle, const char* directory, const char* suffix, char* saveName) {
    int32_t length = titleLength(gameTitle);
    // Only titles with control bytes and otherwise safe were once named by themselves.
    if (!isSafeTitleWithoutControlCheck(gameTitle, length) || !hasControlByte(gameTitle, length)) return;
    char path[PATH_CAPACITY];
    // The precision limits the title to its counted length, so the path holds exactly the bytes
    // that would become the name.
    int written = snprintf(path, sizeof(path), "%s/%.*s%s", directory, (int)length, gameTitle, suffix);
    struct stat info;
    // A path that does not fit counts as not found. lstat looks at the entry itself, so a symbolic
    // link counts even when its target is gone.
    if (written < 0 || written >= (int)sizeof(path) || lstat(path, &info) != 0) return;
    memcpy(saveName, gameTitle, (size_t)length);
    saveName[length] = 0;
}

// stat follows symbolic links, so a link to a directory is accepted as a save directory.
static bool isDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The steps depend on each other: the save name is settled first, the directory path is built from
// it, and only then is the directory created and entered. On false the error has been reported,
// but the fields of program may already be filled in.
bool prepareSaveDirectory(ProgramState* program, const GameTitle gameTitle) {
    if (!isWritable(program->homeDirectory)) {
        reportError("Cannot write to Kaveo home directory: %s. Permission Denied. Exiting...",
                    program->homeDirectory);
        return false;
    }
    // All 17 bytes are kept, including those after the first zero, although the save name does not
    // depend on them.
    memcpy(program->gameTitle, gameTitle, GameTitleSize);
    makeSaveName(gameTitle, program->saveName);
    // The empty suffix makes the lookup match the save directory itself, not a file with an
    // extension.
    keepEarlierSaveName(gameTitle, program->homeDirectory, "", program->saveName);
    int written = snprintf(program->saveDirectory, PATH_CAPACITY, "%s/%s", program->homeDirectory,
                           program->saveName);
    // A truncated path could name some other directory, so it is refused before anything is
    // created.
    if (written < 0 || written >= PATH_CAPACITY) {
        reportError("Cannot create save files at (%s). Exiting...", program->saveDirectory);
        return false;
    }
    // A writable file in the directory's place is not a save directory.
    if (!isWritable(program->saveDirectory) || !isDirectory(program->saveDirectory)) {
        // A path that is missing, not writable or not a directory ends up here, and the result of
        // the attempt selects the message.
        FileResultCode code = createDirectory(program->saveDirectory);
        if (code == FileResult_PermissionDenied) {
            reportError("Cannot create save files at (%s). Permission denied. Exiting...", program->saveDirectory);
            return false;
        }
        if (code == FileResult_AlreadyExists) {
            reportError("A file already exists at %s. Please move or delete this file so Kaveo can use this path "
                        "for save files. Exiting...",
                        program->saveDirectory);
            return false;
        }
        // Creation can succeed and still leave a directory that cannot be written, so writability
        // is tested again.
        if (code != FileResult_OK || !isWritable(program->saveDirectory)) {
            reportError("Cannot create save files at (%s). Exiting...", program->saveDirectory);
            return false;
        }
    }
    // From here on relative names resolve inside the save directory, which openBatteryFile and the
    // backup code count on.
    FileResultCode code = changeDirectory(program->saveDirectory);
    if (code == FileResult_PermissionDenied) {
        reportError("Cannot use required directory: %s. Permission Denied. Exiting...", program->saveDirectory);
        return false;
    }
    if (code != FileResult_OK) {
        reportError("Cannot use required directory: %s. Exiting...", program->saveDirectory);
        return false;
    }
    return true;
}

// The RAM comes first in the file and the clock tail follows it. With 32768 bytes of RAM and no
// clock the file must be exactly 32768 bytes; with a clock, RTCFileDataSize more.
static int64_t expectedBatteryFileSize(const MMU* mmu) {
    return mmu->cartRAMSize + (mmu->hasRTC ? RTCFileDataSize : 0);
}

// Index 3 reads byte 12 of the tail; bytes 13 to 15 of that slot are ignored.
static uint8_t tailRegister(const uint8_t* tail, int index) {
    // Each register sits in the low byte of a little-endian 32-bit slot.
    return tail[index * 4];
}

// Slots 0 to 4 hold the running clock and slots 5 to 9 the latched copy. Fields that are not read
// from the tail start at zero because of the memset.
static void loadClockFromTail(RTC* rtc, uint8_t* tail) {
    memset(rtc, 0, sizeof(*rtc));
    rtc->seconds = tailRegister(tail, 0);
    rtc->minutes = tailRegister(tail, 1);
    rtc->hours = tailRegister(tail, 2);
    rtc->days = tailRegister(tail, 3);
    // Only bit 0 is kept, the ninth bit of the day count: day 300 is 0x12C, stored as 0x2C in days
    // and 1 here.
    rtc->daysHigh = tailRegister(tail, 4) & 1;
    rtc->latchedSeconds = tailRegister(tail, 5);
    rtc->latchedMinutes = tailRegister(tail, 6);
    rtc->latchedHours = tailRegister(tail, 7);
    rtc->latchedDays = tailRegister(tail, 8);
    rtc->latchedMisc = tailRegister(tail, 9);
    // Copied bytewise, so the position in the tail need not suit the alignment of the field.
    memcpy(&rtc->wallClockTime, tail + RTCWallClockOffset, sizeof(rtc->wallClockTime));
    // Has to come last, because the update counts on from the wall clock time and registers just
    // loaded.
    updateRTC(rtc, tail);
}

static void keepMapping(MMU* mmu, MappedFile* file, uint8_t* view, int64_t size) {
    mmu->cartRAMFile.file = file;
    mmu->cartRAMFile.view = view;
    mmu->cartRAMFile.size = size;
    // Without a clock this points just past the end of the mapping, so hasRTC must be checked
    // before it is read or written.
    mmu->rtcFileData = view + mmu->cartRAMSize;
    registerSyncedMapping(view, size);
}

// Returns true with no file open when there is nothing to save, so cartRAMFile.file may be null
// after success. False means the error was reported and no mapping was kept.
bool openBatteryFile(MMU* mmu, ProgramState* program) {
    if (!mmu->hasBattery) return true;
    int64_t expectedSize = expectedBatteryFileSize(mmu);
    // Nothing to keep: a zero-byte file could never be mapped, and the game should still run.
    if (expectedSize == 0) return true;

    char path[PATH_CAPACITY];
    snprintf(path, sizeof(path), "%s.sav", program->saveName);

    uint8_t* view = nullptr;
    int64_t size = 0;
    MappedFile* file = openMappedFile(path, &view, &size);
    // Only an exact size match is loaded, since the clock's position is worked out from the RAM
    // size.
    if (file && size == expectedSize) {
        // A clock-only cartridge has no RAM block at all.
        if (mmu->cartRAMSize > 0) memcpy(mmu->cartRAM, view, (size_t)mmu->cartRAMSize);
        keepMapping(mmu, file, view, size);
        if (mmu->hasRTC) loadClockFromTail(&mmu->rtc, mmu->rtcFileData);
        return true;
    }

    if (file) {
        // The handle is released before the same file is copied and rewritten below.
        closeMappedFile(file);
        char directory[PATH_CAPACITY + 1];
        snprintf(directory, sizeof(directory), "%s/", program->saveDirectory);
        if (!backUpInvalidBatteryFile(program->saveName, "sav", directory, &program->fileMem)) return false;
    } else {
        // Only a missing or empty file may be replaced without a copy: a file with
        // contents that merely failed to map still holds the player's saves.
        struct stat info;
        if (stat(path, &info) == 0 && info.st_size > 0) {
            reportError("Could not open cart RAM file: %s!", path);
            return false;
        }
    }
    // Reached only when the old contents have been backed up or there were none, as this replaces
    // whatever is at the path.
    if (!createBatteryFile(mmu, path)) return false;

    file = openMappedFile(path, &view, &size);
    if (!file) {
        reportError("Could not open cart RAM file: %s!", path);
        return false;
    }
    // Checked again because a shorter file would put the RAM or the clock tail outside the
    // mapping.
    if (size != expectedSize) {
        closeMappedFile(file);
        reportError("Error while loading cart RAM file: %s!", path);
        return false;
    }
    keepMapping(mmu, file, view, size);
    // The machine starts from the same blank RAM as the new file.
    if (mmu->cartRAMSize > 0) memset(mmu->cartRAM, 0xFF, (size_t)mmu->cartRAMSize);
    return true;
}

static bool fileExists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// Both names are relative to the current directory. True means the copy was made, which
// openBatteryFile requires before it replaces the original.
bool backUpInvalidBatteryFile(const char* title, const char* extension, const char* directory,
                              MemoryStack* stack) {
    char backupName[PATH_CAPACITY];
    makeTimestampedFileName(title, extension, backupName);
    // Two replacements within one second must not overwrite the first backup.
    for (int attempt = 2; fileExists(backupName) && attempt < 100; attempt++) {
        char base[PATH_CAPACITY];
        snprintf(base, sizeof(base), "%s_%d", title, attempt);
        makeTimestampedFileName(base, extension, backupName);
    }
    char fileName[PATH_CAPACITY];
    snprintf(fileName, sizeof(fileName), "%s.%s", title, extension);

    reportError("Invalid cart RAM file: %s%s! This file will be copied to %s%s and a new file will be created.",
                directory, fileName, directory, backupName);

    // If even the last name tried is taken, the backup is refused and no earlier one is
    // overwritten.
    if (fileExists(backupName)) {
        reportError("Could not copy file. Unknown error.  Kaveo will now exit.");
        return false;
    }
    FileResultCode code = copyFileThroughStack(fileName, backupName, stack);
    switch (code) {
        case FileResult_OK:
            return true;
        case FileResult_PermissionDenied:
            reportError("Could not copy file. Permission denied.  Kaveo will now exit.");
            return false;
        case FileResult_OutOfDiskSpace:
            reportError("Could not copy file. Out of space.  Kaveo will now exit.");
            return false;
        default:
            reportError("Could not copy file. Unknown error.  Kaveo will now exit.");
            return false;
    }
}

bool createBatteryFile(MMU* mmu, const char* path) {
    int64_t size = expectedBatteryFileSize(mmu);
    MemoryStack* stack = generalStack();
    TempMemory scope = beginTempMemory(stack, stack->current);
    // Fresh RAM reads 0xFF; the clock tail starts at zero (the time of its
    // last update is 0, so the first update counts every second since 1970).
    uint8_t* bytes = (uint8_t*)pushSize(stack, size, true);
    // The memset covers only the RAM part, so the zeros of the clock tail have to come from
    // pushSize.
    if (mmu->cartRAMSize > 0) memset(bytes, 0xFF, (size_t)mmu->cartRAMSize);
    FileResultCode code = writeEntireFile(bytes, size, path);
    // The buffer lives on the general stack until here; releasing it before the switch covers the
    // failing results too.
    endTempMemory(scope);
    switch (code) {
        case FileResult_OK:
            return true;
        case FileResult_PermissionDenied:
            reportError("Could not create battery backed RAM file because permission is denied. Kaveo will now exit.");
            return false;
        case FileResult_OutOfDiskSpace:
            reportError("Could not create battery backed RAM file because disk is out of space. Kaveo will now exit.");
            return false;
        case FileResult_DiskError:
            reportError("Could not create battery backed RAM file because of an IO error. Kaveo will now exit.");
            return false;
        default:
            reportError("Could not create battery backed RAM file because of an unknown error. Kaveo will now exit.");
            return false;
    }
}

void closeBatteryFile(MMU* mmu) {
    if (mmu->cartRAMFile.file) {
        // Unregistered before the view goes away, so the list of synced mappings never holds an
        // address that is no longer mapped.
        unregisterSyncedMapping(mmu->cartRAMFile.view);
        // On the disk before the program ends, not whenever the system gets to it.
        msync(mmu->cartRAMFile.view, (size_t)mmu->cartRAMFile.size, MS_SYNC);
        closeMappedFile(mmu->cartRAMFile.file);
    }
    // Clearing the fields lets a second call find a null file and skip the release.
    mmu->cartRAMFile = {};
    mmu->rtcFileData = nullptr;
}
