// The watch list the Watches window keeps and the debug adapter shows: its
// per-game file "<save name>.watches", one watch a line,
// "<byte|word|signed|text> <address, range or label>", and the values read
// through the side-effect-free peek. No Dear ImGui here: the headless adapter
// uses it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "debugger/game_files.h"
#include "snapshots/program_state.h"

struct MMU;
struct SymbolTable;

constexpr int MaxWatches = 32;
constexpr int WatchTextSize = 48;
// A range shows at most this many bytes.
constexpr int MaxWatchBytes = 32;

enum WatchFormat : int32_t {
    WatchByte = 0,
    WatchWord = 1,
    WatchSigned = 2,
    WatchText = 3,
    WatchFormatCount = 4,
};
extern const char* const watchFormatNames[WatchFormatCount];

struct Watch {
    char expression[WatchTextSize];  // as typed: "C0A0", "C0A0-C0AF", "player_x", "name-name_end"
    int32_t format;
    uint8_t seen[MaxWatchBytes];
    int32_t seenLength;
    bool hasSeen;
    int64_t changedAtCycle;   // the machine's total cycles when the value last changed
    int32_t framesSinceChange;
};

struct WatchList {
    Watch watches[MaxWatches];
    int32_t count;
    char game[SaveNameSize];  // whose "<save name>.watches" was loaded
    bool isLoaded;
    bool hasFile;  // false without a save name: the watches are not kept
    GameFile file;
    char input[WatchTextSize];
    int32_t inputFormat;
    char message[PATH_CAPACITY + 96];  // room for the file's whole path or a refused entry
};

// A line of the file into list (a GameFileLineParser); false when the line is not a watch.
bool parseWatchLine(void* context, const char* line, int32_t length);
// The expression's form, whether or not its labels are known now.
bool isWellFormedWatch(const char* expression);
// The first address and byte count of an expression (0 for a single address),
// labels from table; false when it is not understood now.
bool resolveWatchWith(const SymbolTable* table, const char* expression, uint16_t* start, int32_t* length);
// The bytes a watch shows now (at most MaxWatchBytes); returns their count, or
// -1 when its labels are not known now.
int32_t readWatch(const Watch* watch, const SymbolTable* table, const MMU* mmu, uint8_t* bytes, uint16_t* start,
                  int32_t* rangeLength);
// As the window shows it: "$12 (18)", "$1234 (4660)", "+5", "\"TEXT\"", or one
// value a byte (a word) for a range.
void formatWatchValue(int32_t format, const uint8_t* bytes, int32_t count, bool isSingle, char* text, size_t size);
// Reads "<save name>.watches" from the current directory into list (emptied
// first; a damaged file leaves it empty). False when there is no such file or
// it cannot be used.
bool loadWatchFile(WatchList* list, const char* saveName, NotificationRing* notices);
