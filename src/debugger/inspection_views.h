// What the Video Memory, Watches and Memory Search windows keep between
// frames: one record per debugger interface, made on its first frame, hung
// off its Dear ImGui context and released with it. Nothing here runs while
// the debugger is hidden.
#pragma once
#include <cstdint>

#include "core/debug_state.h"
#include "debugger/game_files.h"
#include "debugger/watch_list.h"
#include "snapshots/program_state.h"

struct CPU;
struct MMU;
struct DebugState;
struct ImGuiContext;

// The 384 tiles of 0x8000-0x97FF, 16 to a row.
constexpr int TileSheetColumns = 16;
constexpr int TileSheetTiles = 384;
constexpr int TileSheetWidth = TileSheetColumns * 8;
constexpr int TileSheetHeight = TileSheetTiles / TileSheetColumns * 8;
constexpr int MapPictureSize = 256;
// The 40 OAM entries side by side, each 8 x 16 (an 8 x 8 sprite fills its top half).
constexpr int OamEntries = 40;
constexpr int SpriteStripWidth = OamEntries * 8;
constexpr int SpriteStripHeight = 16;

enum VideoPictureName : int32_t {
    PictureTileSheet = 0,
    PictureMap9800 = 1,
    PictureMap9C00 = 2,
    PictureSprites = 3,
    PictureCount = 4,
};

// The tile sheet's colours: the colour numbers as the four shades, or a palette.
enum SheetPalette : int32_t {
    SheetColourNumbers = 0,
    SheetBGP = 1,
    SheetOBP0 = 2,
    SheetOBP1 = 3,
};

// Pixels are RGBA bytes; a sprite's colour 0 is transparent.
struct VideoPicture {
    uint32_t* pixels;
    int32_t width, height;
    uint32_t texture;  // made and filled by the render thread; 0 until then
    bool dirty;        // pixels the render thread has not uploaded yet
};

struct VideoMemoryViews {
    uint32_t sheetPixels[TileSheetWidth * TileSheetHeight];
    uint32_t mapPixels[2][MapPictureSize * MapPictureSize];
    uint32_t spritePixels[SpriteStripWidth * SpriteStripHeight];
    VideoPicture pictures[PictureCount];
    // What the pictures were drawn from: anything that differs now, whatever
    // changed it (the bus, a rewind, Back, a state load, a reset), is drawn again.
    uint8_t drawnVideoRAM[0x2000];
    uint8_t drawnOam[OamEntries * 4];
    uint8_t drawnLcdc, drawnBgp, drawnObp0, drawnObp1;
    int32_t drawnSheetPalette;
    bool isDrawn;
    int64_t blocksDrawn;  // 8 x 8 blocks drawn so far: the tests see what a frame redraws
    int32_t sheetPalette;
    int32_t zoom;
};

enum SearchRegion : int32_t {
    SearchWorkRAM = 0,
    SearchHighRAM = 1,
    SearchVideoRAM = 2,
    SearchOAM = 3,
    SearchCartridgeRAM = 4,
    SearchWholeSpace = 5,
    SearchRegionCount = 6,
};

enum SearchKind : int32_t {
    SearchByte = 0,
    SearchWord = 1,
    SearchText = 2,
    SearchKindCount = 3,
};

constexpr int MaxShownResults = 1000;

struct MemorySearch {
    int32_t region, kind;
    char value[40];
    // The narrowing search: the range's bytes at the last snapshot, and the
    // addresses still in the running.
    uint8_t snapshot[0x10000];
    uint8_t current[0x10000];  // the range now, while narrowing
    uint32_t snapshotStart, snapshotEnd;  // end exclusive
    bool hasSnapshot;
    uint16_t results[0x10000];
    int32_t resultCount;
    bool hasResults;
    char message[96];
};

// The breakpoint table's file and what was last written to it (or read from it).
struct BreakpointFile {
    char game[SaveNameSize];
    bool isLoaded;
    bool hasFile;  // false without a save name: the breakpoints are not kept
    GameFile file;
    Breakpoint saved[MaxBreakpoints];
};

// The Memory Viewer's Edit row: its fields and what the last write did.
struct ByteEdit {
    char address[5];
    char value[3];
    char result[96];
};

struct InspectionViews {
    VideoMemoryViews video;
    WatchList watchList;
    MemorySearch search;
    BreakpointFile breakpointFile;
    ByteEdit byteEdit;
    bool callStackShown;    // the Call Stack window was open in the last frame
    int64_t messagesShown;  // the message total the Messages window last showed
};

// The current interface's record, or null before its first frame.
InspectionViews* inspectionViews();
// The record of context, made on first use (the game's watches loaded then).
InspectionViews* takeInspectionViews(ProgramState* program);
// Before the Dear ImGui context goes.
void releaseInspectionViews(ImGuiContext* context);
// The render thread, inside the debugger's lock: new pixels into textures.
void uploadInspectionPictures();
// The three windows, each while its flag is set.
void buildInspectionViewWindows(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program);

// The windows, one per file.
void buildVideoMemoryWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildWatchWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildMemorySearchWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);

// Video memory: brings the pictures up to date with the machine.
void refreshVideoPictures(VideoMemoryViews* video, const MMU* mmu);
// Watches: loads "<save name>.watches" when the game is not the one loaded.
void loadWatchesFor(WatchList* list, ProgramState* program);
// Breakpoints: adds those of "<save name>.breakpoints" to the table when the
// game is not the one loaded; writes the file again when the table changed.
void loadBreakpointsFor(BreakpointFile* file, DebugState* debug, ProgramState* program);
void saveBreakpointsWhenChanged(BreakpointFile* file, const DebugState* debug);
// Adds a watch and saves the list; false (with list->message) when the
// expression is not understood or the list is full.
bool addWatch(WatchList* list, const char* expression, int32_t format);
void removeWatch(WatchList* list, int32_t index);
// The first address and byte count of an expression (labels from the loaded
// symbol file); false when it is not understood now.
bool resolveWatch(const char* expression, uint16_t* start, int32_t* length);

// Notes the item just submitted (a picture) in the widget registry under
// window and label, as the widget helpers note theirs, so tests find it.
void registerInspectionItem(const char* window, const char* label);
