// Files the debugger keeps per game in the game's save directory (the current
// directory while a game runs), "<save name>.<extension>": a text file of
// lines, read whole when the game starts, written again on each change through
// a temporary file and a rename, so that a crash mid-write leaves the old file.
// A damaged file is reported once and never written over: the game goes on
// without what it held.
#pragma once
#include <cstdint>

#include "foundation/files.h"

struct NotificationRing;

// Larger files are taken as damaged.
constexpr int64_t MaxGameFileSize = 64 * 1024;

struct GameFile {
    char path[PATH_CAPACITY];
    char temporaryPath[PATH_CAPACITY + 8];
    const char* what;  // names the file in messages: "Watches"
    bool damaged;      // as found at the load: left as it is, never written
};

enum GameFileLoad : int32_t {
    GameFileLoaded = 0,
    GameFileMissing = 1,  // nothing kept yet: not an error
    GameFileDamaged = 2,  // or unreadable; reported, and the file is not written
};

// One line without its line end (a trailing '\r' removed), NUL-terminated;
// false marks the whole file damaged.
using GameFileLineParser = bool (*)(void* context, const char* line, int32_t length);

// False when the path does not fit.
bool openGameFile(GameFile* file, const char* saveName, const char* extension, const char* what);
// Blank lines and lines starting with '#' are skipped. A file that is not text,
// is larger than MaxGameFileSize, cannot be read or has a line parse refuses
// is damaged: one log line and one notice, and parse's context must be
// emptied by the caller (lines before the bad one were already handed over).
GameFileLoad loadGameFile(GameFile* file, GameFileLineParser parse, void* context, NotificationRing* notices);
// Writes text as the whole file. False (logged) when the file was damaged at
// its load or the write or rename failed; the old file then stays as it was.
bool saveGameFile(GameFile* file, const char* text, int64_t length);
