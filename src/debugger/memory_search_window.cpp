// The "Memory Search" window: finds a byte, a little-endian word or a text in
// a region as the bus shows it (through the side-effect-free peek), and
// narrows the candidates for an unknown variable: a snapshot of the region,
// then only the addresses whose value went up, went down, changed or stayed
// the same since the previous snapshot are kept. Each result opens the Memory
// Viewer at its address, or becomes a watch or a write breakpoint.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "debugger/address_parser.h"
#include "debugger/inspection_views.h"
#include "debugger/widgets.h"

namespace {

// Draws the controls and results each frame and runs a button's search at once, so the list below
// already shows the outcome. All state lives in the MemorySearch inside the program's
// InspectionViews: snapshot is indexed by bus address, and results holds the candidate addresses
// in ascending order. find and startNarrowing both take a snapshot and refill results. narrow
// needs one of them to have run first, because it compares a fresh reading with that snapshot and
// thins out results in place.
const char* const WindowName = "Memory Search";
constexpr Colour MessageColour{1.0f, 0.5f, 1.0f, 1.0f};

// The bounds are 32 bits wide because the exclusive end of the whole address space, 0x10000,
// doesn't fit in 16.
struct Region {
    const char* name;
    uint32_t start, end;  // end exclusive
};

// search->region, set by the combo, indexes this table, so RegionNames must list the entries in
// the same order.
const Region Regions[SearchRegionCount] = {
    {"Work RAM C000-DFFF", 0xC000, 0xE000},       {"High RAM FF80-FFFE", 0xFF80, 0xFFFF},
    {"Video RAM 8000-9FFF", 0x8000, 0xA000},      {"OAM FE00-FE9F", 0xFE00, 0xFEA0},
    {"Cartridge RAM A000-BFFF", 0xA000, 0xC000},  {"Whole address space 0000-FFFF", 0x0000, 0x10000},
};
const char* const RegionNames[SearchRegionCount] = {Regions[0].name, Regions[1].name, Regions[2].name,
                                                    Regions[3].name, Regions[4].name, Regions[5].name};
const char* const KindNames[SearchKindCount] = {"Byte", "Word (little-endian)", "Text"};

enum Narrowing : int32_t { WentUp, WentDown, Changed, Unchanged };

// Text falls under size 1 too, but the window hides the narrowing buttons for that kind.
int32_t valueSize(int32_t kind) { return kind == SearchWord ? 2 : 1; }

// Reads a value with its low byte first: bytes 34 12 give 0x1234. A word at the region's last
// address has no second byte inside the region, so its single byte is used; before and after
// follow the same rule and stay comparable.
uint16_t valueAt(const uint8_t* bytes, uint32_t offset, uint32_t limit, int32_t size) {
    if (size == 1 || offset + 1 >= limit) return bytes[offset];
    return (uint16_t)(bytes[offset + 1] << 8 | bytes[offset]);
}

// The region as the bus shows it now, into bytes[start..end).
void readRegion(const MMU* mmu, uint32_t start, uint32_t end, uint8_t* bytes) {
    // The counter must be wider than 16 bits: with end at 0x10000 a uint16_t would wrap to 0 and
    // the loop would never finish.
    for (uint32_t address = start; address < end; address++) bytes[address] = peekByte((uint16_t)address, mmu);
}

// Keeps the bounds along with the bytes, so narrow goes on reading the region of the snapshot even
// after another one is picked in the combo.
void takeSnapshot(MemorySearch* search, const MMU* mmu) {
    const Region& region = Regions[search->region];
    search->snapshotStart = region.start;
    search->snapshotEnd = region.end;
    readRegion(mmu, region.start, region.end, search->snapshot);
    search->hasSnapshot = true;
}

// Turns the typed value into a byte pattern and lists each address where the snapshot holds it.
// Input that gives no pattern only sets the message; the earlier results and snapshot stay.
void find(MemorySearch* search, const MMU* mmu) {
    uint8_t pattern[sizeof search->value];
    int32_t patternLength = 0;
    uint32_t value = 0;
    if (search->kind == SearchText) {
        patternLength = (int32_t)strlen(search->value);
        memcpy(pattern, search->value, (size_t)patternLength);
    } else if (parseHexNumber(search->value, search->kind == SearchWord ? 4 : 2, &value)) {
        // Low byte first, as a word lies in memory: 1234 becomes 34 12. For a byte, patternLength
        // is 1 and pattern[1] is not compared.
        pattern[0] = (uint8_t)value;
        pattern[1] = (uint8_t)(value >> 8);
        patternLength = valueSize(search->kind);
    }
    if (patternLength == 0) {
        snprintf(search->message, sizeof search->message, "%s",
                 search->kind == SearchText ? "Type a text to find"
                 : search->kind == SearchWord ? "Type 1 to 4 hexadecimal digits"
                                              : "Type 1 or 2 hexadecimal digits");
        return;
    }
    takeSnapshot(search, mmu);
    search->resultCount = 0;
    // The whole pattern must lie inside the region: a word in High RAM can start at FFFD at the
    // latest, since FFFD + 2 = FFFF, the exclusive end. Matches may overlap.
    for (uint32_t address = search->snapshotStart; address + (uint32_t)patternLength <= search->snapshotEnd;
         address++) {
        if (memcmp(search->snapshot + address, pattern, (size_t)patternLength) == 0) {
            search->results[search->resultCount++] = (uint16_t)address;
        }
    }
    search->hasResults = true;
    search->message[0] = 0;
}

// Every address of the region starts as a candidate, without any value being typed.
void startNarrowing(MemorySearch* search, const MMU* mmu) {
    takeSnapshot(search, mmu);
    search->resultCount = 0;
    for (uint32_t address = search->snapshotStart; address < search->snapshotEnd; address++) {
        search->results[search->resultCount++] = (uint16_t)address;
    }
    search->hasResults = true;
    search->message[0] = 0;
}

// Compares as unsigned numbers, so a byte going from FF to 00 counts as gone down. The size comes
// from the kind chosen now, not the one in force when the snapshot was taken.
void narrow(MemorySearch* search, const MMU* mmu, Narrowing narrowing) {
    uint8_t* now = search->current;
    readRegion(mmu, search->snapshotStart, search->snapshotEnd, now);
    int32_t size = valueSize(search->kind);
    int32_t kept = 0;
    for (int32_t i = 0; i < search->resultCount; i++) {
        uint16_t address = search->results[i];
        uint16_t before = valueAt(search->snapshot, address, search->snapshotEnd, size);
        uint16_t after = valueAt(now, address, search->snapshotEnd, size);
        bool keep = narrowing == WentUp     ? after > before
                    : narrowing == WentDown ? after < before
                    : narrowing == Changed  ? after != before
                                            : after == before;
        // Compacts in place: kept never exceeds i, so no candidate is overwritten before it has
        // been read.
        if (keep) search->results[kept++] = address;
    }
    search->resultCount = kept;
    // The new reading becomes the baseline, so the next narrowing compares with this moment and
    // not with the first snapshot.
    memcpy(search->snapshot + search->snapshotStart, now + search->snapshotStart,
           search->snapshotEnd - search->snapshotStart);
}

void showResult(DebugState* debug, InspectionViews* views, const MMU* mmu, int32_t index) {
    MemorySearch* search = &views->search;
    uint16_t address = search->results[index];
    char label[48];
    // The part after ## isn't displayed but belongs to the ImGui identity; Watch and Break on
    // write have the same text in every row and need the index to stay distinct.
    snprintf(label, sizeof label, "%04X##result%d", address, index);
    if (debugButton(label)) {
        debug->memoryViewerJumpAddress = address;
        debug->memoryViewerJumpPending = true;
        // Only an open viewer can be focused here; a closed one is opened by its flag, and the
        // pending jump waits for it.
        if (debug->showMemoryViewer) ImGui::SetWindowFocus("Memory Viewer");
        debug->showMemoryViewer = true;
    }
    ImGui::SameLine();
    // Shows the live value, which may have moved on since the search matched it.
    if (search->kind == SearchWord) {
        debugText("$%04X", peekWord(address, mmu));
    } else {
        debugText("$%02X", peekByte(address, mmu));
    }
    ImGui::SameLine(140);
    snprintf(label, sizeof label, "Watch##result%d", index);
    if (debugButton(label)) {
        char expression[8];
        snprintf(expression, sizeof expression, "%04X", address);
        addWatch(&views->watchList, expression, search->kind == SearchWord ? WatchWord : WatchByte);
        debug->showWatches = true;
    }
    ImGui::SameLine();
    snprintf(label, sizeof label, "Break on write##result%d", index);
    if (debugButton(label)) {
        addMemoryBreakpoint(debug, address, ConditionAnyValue, 0);
        debug->showBreakpoints = true;
    }
}

}  // namespace

void buildMemorySearchWindow(DebugState* debug, CPU*, MMU* mmu, ProgramState* program) {
    InspectionViews* views = takeInspectionViews(program);
    MemorySearch* search = &views->search;
    ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(460, 480), ImGuiCond_FirstUseEver);
    if (!beginDebugWindow(WindowName, &debug->showMemorySearch, 0)) {
        // The end call is made even when the contents are skipped, to keep begin and end paired.
        endDebugWindow();
        return;
    }
    ImGui::SetNextItemWidth(260);
    debugCombo("Region", &search->region, RegionNames, SearchRegionCount);
    ImGui::SetNextItemWidth(260);
    debugCombo("Kind", &search->kind, KindNames, SearchKindCount);
    ImGui::SetNextItemWidth(180);
    bool entered = debugInputText("##value", search->value, sizeof search->value, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if (debugButton("Find") || entered) find(search, mmu);
    if (debugButton("Snapshot")) startNarrowing(search, mmu);
    // Narrowing needs a snapshot to compare with, and a text has no greater or smaller.
    if (search->hasSnapshot && search->kind != SearchText) {
        ImGui::SameLine();
        if (debugButton("Went up")) narrow(search, mmu, WentUp);
        ImGui::SameLine();
        if (debugButton("Went down")) narrow(search, mmu, WentDown);
        ImGui::SameLine();
        if (debugButton("Changed")) narrow(search, mmu, Changed);
        ImGui::SameLine();
        if (debugButton("Unchanged")) narrow(search, mmu, Unchanged);
    }
    if (search->message[0]) debugTextColoured(MessageColour, "%s", search->message);
    // Tells a search that matched nothing, shown as 0 results, from no search at all.
    if (search->hasResults) {
        if (search->resultCount > MaxShownResults) {
            debugText("%d results, the first %d shown", search->resultCount, MaxShownResults);
        } else {
            debugText("%d results", search->resultCount);
        }
    }
    ImGui::Separator();
    if (beginDebugChild("##results", ImVec2(0, 0), false)) {
        // The limit applies to the list alone; narrow still works through all the results.
        int32_t shown = search->resultCount < MaxShownResults ? search->resultCount : MaxShownResults;
        ImGuiListClipper clipper;
        clipper.Begin(shown);
        while (clipper.Step()) {
            for (int32_t i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) showResult(debug, views, mmu, i);
        }
        clipper.End();
    }
    endDebugChild();
    endDebugWindow();
}
