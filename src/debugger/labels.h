// The labels the debugger windows show: the running ROM's symbol file, and
// where its labels fall in the Disassembler's listing. Without a symbol file
// the table is empty and every window draws as it does without labels.
#pragma once
#include <cstddef>
#include <cstdint>

#include "debugger/symbols.h"

struct DebugState;
struct MMU;

// The listing's rows with labels: line i takes the rows firstRowOfLine[i] to
// firstRowOfLine[i + 1] - 1, a row per label of its address, then its
// instruction. Worked out again after every rebuild of the listing.
struct ListingLabels {
    int32_t* firstRowOfLine;  // line count + 1 entries, room for the largest listing
    int32_t* targetLabel;     // per line: the table index of its target's label, or -1
    int64_t lineCount;
    int64_t rowCount;
    uint16_t romBank;  // the bank mapped at 0x4000-0x7FFF when the listing was read
    uint64_t generation;
    const DebugState* debug;
    bool isCurrent;
};

// One game's labels as the debugger shows them. A zeroed record has none;
// the running program keeps one per game and hands it to the interface.
struct DebuggerLabels {
    SymbolTable table;
    ListingLabels listing;
    // The ROM bank the listing shows in 0x4000-0x7FFF, read from the image:
    // the bus's (MappedRomBank) unless a go-to chose another.
    bool hasChosenBank;
    int32_t chosenBank;
    // Rises whenever labels are set or dropped: the listing's lines restart at
    // them, so a listing read under other labels must be read again.
    uint64_t version;
    // The listing generation and the labels' version of the last read here.
    uint64_t listingReadGeneration;
    uint64_t listingReadVersion;
};

bool hasDebuggerLabels(const DebuggerLabels* labels);
// The debugger shows table's labels from now on. The table stays where it was
// loaded; the listing's row tables are pushed onto stack. False, with no
// labels shown, when they would leave the stack too little room.
bool setDebuggerLabels(DebuggerLabels* labels, const SymbolTable* table, MemoryStack* stack);
// Back to no labels (the memory stays with its stack).
void clearDebuggerLabels(DebuggerLabels* labels);

// Loads the symbol file beside the ROM into stack and sets its labels. No
// file there: false, nothing logged. A damaged, huge or unreadable one is
// refused with its logged message, and the debugger goes on without labels.
bool loadRomLabels(DebuggerLabels* labels, const char* romPath, MemoryStack* stack);

// The ROM bank the Disassembler's listing shows in 0x4000-0x7FFF. Setting it
// takes effect at the next rebuild.
int32_t listingRomBank(const DebuggerLabels* labels);
void setListingRomBank(DebuggerLabels* labels, int32_t romBank);

// Reads the Disassembler's listing again, restarting at the labels of the
// bank mmu maps now, and works out its rows.
void rebuildListing(DebuggerLabels* labels, DebugState* debug, const MMU* mmu);
// The window's first step each frame: while it is open, reads the listing
// again when a rebuild was asked for or when the labels were set or dropped
// since it was read (they move its lines); then brings the rows up to date.
void refreshListingWhenAsked(DebuggerLabels* labels, DebugState* debug, const MMU* mmu);
// Brings the rows up to date with the listing in debug; the banked labels are
// those of the bank mmu maps now (call it right after a rebuild).
void updateListingLabels(DebuggerLabels* labels, const DebugState* debug, const MMU* mmu);
// The listing's row count: its line count without labels.
int64_t listingRowCount(const DebuggerLabels* labels, const DebugState* debug);
// The row that shows line's instruction.
int64_t instructionRowOfLine(const DebuggerLabels* labels, const DebugState* debug, int64_t line);
// The line a row belongs to; *label is the label the row shows, or null for
// the line's instruction row.
int64_t lineOfRow(const DebuggerLabels* labels, const DebugState* debug, int64_t row, const Symbol** label);
// Whether the rows were worked out for the listing debug holds now.
bool listingRowsAreCurrent(const DebuggerLabels* labels, const DebugState* debug);
// The label of the listed line's target (JP, CALL, LD (nn)), or null.
const Symbol* listingTargetLabel(const DebuggerLabels* labels, const DebugState* debug, int64_t line);
// The label of the target of the instruction at address as the bus shows it now.
const Symbol* currentTargetLabel(const DebuggerLabels* labels, uint16_t address, const MMU* mmu);
