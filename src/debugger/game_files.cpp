/*
 * Reads and writes small line-based text files through a GameFile record that carries the path,
 * the temporary path and the damaged flag. openGameFile clears the record and builds both paths,
 * so it comes before the other two. loadGameFile reads the whole file, then hands its lines one by
 * one to the caller's parser and stops at the first bad one. Damage found there sets the flag, and
 * saveGameFile refuses to write while it is set.
 */
#include "debugger/game_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/memory.h"
#include "foundation/report.h"
#include "snapshots/program_state.h"

namespace {

void reportDamaged(GameFile* file, NotificationRing* notices, const char* reason, int32_t line) {
    file->damaged = true;
    if (line > 0) {
        logError("ERROR: %s file %s is damaged (%s on line %d); it is left as it is and the game goes on "
                 "without it.\n",
                 file->what, file->path, reason, line);
    } else {
        logError("ERROR: %s file %s is damaged (%s); it is left as it is and the game goes on without it.\n",
                 file->what, file->path, reason);
    }
    if (notices) postNotificationFormat(notices, "%s file %s is damaged: left as it is, not used", file->what, file->path);
}

bool isTextByte(uint8_t byte) { return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r'; }

}  // namespace

bool openGameFile(GameFile* file, const char* saveName, const char* extension, const char* what) {
    memset(file, 0, sizeof *file);
    file->what = what;
    int written = snprintf(file->path, sizeof file->path, "%s.%s", saveName, extension);
    // snprintf returns the length it wanted, so a result equal to the capacity already means a cut
    // path. Using one could reach a different file.
    if (written < 0 || written >= (int)sizeof file->path) return false;
    snprintf(file->temporaryPath, sizeof file->temporaryPath, "%s.tmp", file->path);
    return true;
}

GameFileLoad loadGameFile(GameFile* file, GameFileLineParser parse, void* context, NotificationRing* notices) {
    struct stat info;
    if (stat(file->path, &info) != 0) {
        // Only ENOENT counts as nothing kept yet; another stat error, such as a refused
        // permission, marks the file damaged so that no save replaces it.
        if (errno == ENOENT) return GameFileMissing;
        reportDamaged(file, notices, strerror(errno), 0);
        return GameFileDamaged;
    }
    if (!S_ISREG(info.st_mode)) {
        reportDamaged(file, notices, "not a file", 0);
        return GameFileDamaged;
    }
    if (info.st_size > MaxGameFileSize) {
        reportDamaged(file, notices, "larger than 64 KiB", 0);
        return GameFileDamaged;
    }
    MemoryStack* stack = generalStack();
    TempMemory scope = beginTempMemory(stack, stack->current);
    FileResult read = readEntireFile(file->path, stack);
    if (read.code != FileResult_OK) {
        endTempMemory(scope);
        reportDamaged(file, notices, fileResultMessages[read.code], 0);
        return GameFileDamaged;
    }
    const char* text = (const char*)read.data;
    int32_t lineNumber = 0;
    int64_t position = 0;
    char line[512];
    GameFileLoad result = GameFileLoaded;
    while (position < read.dataSize) {
        lineNumber++;
        int64_t end = position;
        while (end < read.dataSize && text[end] != '\n') end++;
        int64_t length = end - position;
        // For "a\r\n" the end is at 2 and the length becomes 1, so files with either line ending
        // parse alike.
        if (length > 0 && text[end - 1] == '\r') length--;
        bool isText = true;
        for (int64_t i = position; i < position + length; i++) isText = isText && isTextByte((uint8_t)text[i]);
        // The buffer needs one byte for the NUL, so 511 characters is the longest line taken,
        // comment lines included. A NUL byte fails isTextByte, so strlen of the line equals its
        // length.
        if (!isText || length >= (int64_t)sizeof line) {
            reportDamaged(file, notices, isText ? "a line too long" : "not text", lineNumber);
            result = GameFileDamaged;
            break;
        }
        // The buffer is used again for the next line: a parser must copy what it wants to keep.
        memcpy(line, text + position, (size_t)length);
        line[length] = 0;
        position = end + 1;
        if (length == 0 || line[0] == '#') continue;
        if (!parse(context, line, (int32_t)length)) {
            reportDamaged(file, notices, "a line not understood", lineNumber);
            result = GameFileDamaged;
            break;
        }
    }
    endTempMemory(scope);
    return result;
}

bool saveGameFile(GameFile* file, const char* text, int64_t length) {
    if (file->damaged) return false;
    if (writeEntireFile(text, length, file->temporaryPath) != FileResult_OK) {
        remove(file->temporaryPath);
        return false;
    }
    // The old file stays in place until this rename, which puts the complete new text under its
    // name in one step.
    if (rename(file->temporaryPath, file->path) != 0) {
        logError("ERROR: Cannot replace %s: %s\n", file->path, strerror(errno));
        remove(file->temporaryPath);
        return false;
    }
    return true;
}
