/*
 * Adds symbol labels to the disassembly listing, where each label takes a row of its own above its
 * instruction. setDebuggerLabels installs a symbol table and reserves two arrays, which
 * updateListingLabels fills with each line's first row and target label. The row functions then
 * convert between rows and lines from those arrays. A version number for the labels and a
 * generation number for the listing show when either has changed. With no labels, or arrays that
 * are out of date, the row functions treat each line as one row.
 */
#include "debugger/labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/opcode_lengths.h"
#include "debugger/disassembler.h"
#include "foundation/report.h"

namespace {

// False means that the lines must be read again, since labels decide where lines begin. The
// generation tells whether rebuildListing made the present listing, and the version whether the
// labels have changed since.
bool isListingReadWithTheseLabels(const DebuggerLabels* labels, const DebugState* debug) {
    // A listing read elsewhere took no labels.
    if (labels->listingReadGeneration != debug->disassemblyGeneration) return !hasDebuggerLabels(labels);
    return labels->listingReadVersion == labels->version;
}

// One array has an extra entry for the row after the last line, hence the + 1.
constexpr int64_t ListingTablesBytes = (AddressSpaceSize + 1 + AddressSpaceSize) * (int64_t)sizeof(int32_t);
// Left free for what the running program pushes and pops (a save state's
// buffers): labels never take the last of the stack.
constexpr int64_t RunningHeadroom = 4 * 1024 * 1024;

// The arrays describe one particular listing. A different DebugState, a newer generation or
// another line count makes them useless, even with isCurrent still set.
bool isListingCurrent(const DebuggerLabels* labels, const DebugState* debug) {
    const ListingLabels* listing = &labels->listing;
    return listing->isCurrent && listing->debug == debug && listing->generation == debug->disassemblyGeneration &&
           listing->lineCount == debug->disassemblyLineCount;
}

// Whether the next line's label cut the line's instruction short: it is
// listed as data and names no target.
bool isLineCutShort(const DebuggerLabels* labels, const DebugState* debug, int64_t line, int64_t lineCount,
                    const MMU* mmu) {
    if (line + 1 >= lineCount) return false;
    // A three-byte instruction at 0x0150 followed by a line at 0x0152 has only 2 bytes to itself,
    // and 2 < 3 means cut short.
    uint16_t address = debug->disassemblyLineAddresses[line];
    return debug->disassemblyLineAddresses[line + 1] - address <
           instructionLength(peekListingByte(address, mmu, listingRomBank(labels)));
}

}  // namespace

bool listingRowsAreCurrent(const DebuggerLabels* labels, const DebugState* debug) {
    return isListingCurrent(labels, debug);
}

int32_t listingRomBank(const DebuggerLabels* labels) {
    return labels->hasChosenBank ? labels->chosenBank : MappedRomBank;
}

void setListingRomBank(DebuggerLabels* labels, int32_t romBank) {
    // Passing MappedRomBank ends the choice. Only the row arrays are dropped here; the lines
    // themselves stay until rebuildListing reads them from the new bank.
    labels->hasChosenBank = romBank != MappedRomBank;
    labels->chosenBank = romBank;
    // The rows belong to the bank they were worked out for.
    labels->listing.isCurrent = false;
}

bool hasDebuggerLabels(const DebuggerLabels* labels) { return labels->table.count > 0; }

bool setDebuggerLabels(DebuggerLabels* labels, const SymbolTable* table, MemoryStack* stack) {
    // The old labels go first, so they are gone even when this returns false for lack of room. An
    // empty table counts as success and reserves nothing.
    clearDebuggerLabels(labels);
    if (table->count == 0) return true;
    if (stackBytesLeft(stack) < ListingTablesBytes + RunningHeadroom) return false;
    labels->table = *table;
    labels->listing.firstRowOfLine = (int32_t*)pushSize(stack, (AddressSpaceSize + 1) * sizeof(int32_t), true);
    labels->listing.targetLabel = (int32_t*)pushSize(stack, AddressSpaceSize * sizeof(int32_t), true);
    return true;
}

void clearDebuggerLabels(DebuggerLabels* labels) {
    labels->table = {};
    labels->listing = {};
    // setDebuggerLabels passes through here as well, so any change of labels makes a listing read
    // with the earlier ones out of date.
    labels->version++;
}

bool loadRomLabels(DebuggerLabels* labels, const char* romPath, MemoryStack* stack) {
    char path[1040 + 8];
    if (!romSymbolPath(romPath, path, sizeof path)) return false;
    // Most ROMs come without one: its absence is no failure and says nothing.
    struct stat info;
    if (stat(path, &info) != 0) return false;
    // Taken before the symbols are loaded, so that they can be popped again if the arrays find no
    // room. By then setDebuggerLabels has cleared the labels, and nothing in them points into the
    // popped memory.
    void* mark = stack->current;
    SymbolTable table;
    if (loadSymbolFile(path, stack, &table) != SymbolsLoaded) return false;
    if (!setDebuggerLabels(labels, &table, stack)) {
        logError("ERROR: No room for the labels of %s; going on without labels.\n", path);
        popTo(stack, mark);
        return false;
    }
    return true;
}

void rebuildListing(DebuggerLabels* labels, DebugState* debug, const MMU* mmu) {
    buildDisassembly(debug, mmu, hasDebuggerLabels(labels) ? &labels->table : nullptr, listingRomBank(labels));
    // Noted after buildDisassembly, so that the numbers describe the listing just made. The row
    // arrays come last because they are worked out from its lines.
    labels->listingReadGeneration = debug->disassemblyGeneration;
    labels->listingReadVersion = labels->version;
    updateListingLabels(labels, debug, mmu);
}

// While the Disassembler is closed a requested refresh stays pending, and the costly rebuild waits
// until the window is shown. The last call returns at once when the arrays are already current.
void refreshListingWhenAsked(DebuggerLabels* labels, DebugState* debug, const MMU* mmu) {
    if (debug->showDisassembler) {
        if (!isListingReadWithTheseLabels(labels, debug)) debug->refreshDisassembly = true;
        if (debug->refreshDisassembly) {
            rebuildListing(labels, debug, mmu);
            debug->refreshDisassembly = false;
        }
    }
    updateListingLabels(labels, debug, mmu);
}

void updateListingLabels(DebuggerLabels* labels, const DebugState* debug, const MMU* mmu) {
    ListingLabels* listing = &labels->listing;
    if (!hasDebuggerLabels(labels) || isListingCurrent(labels, debug)) return;
    const SymbolTable* table = &labels->table;
    int32_t listingBank = listingRomBank(labels);
    uint16_t bank = listingSymbolBank(mmu, listingBank);
    // The arrays were reserved for AddressSpaceSize lines, so the walk must not go beyond that.
    int64_t lineCount = std::min<int64_t>(debug->disassemblyLineCount, AddressSpaceSize);
    int64_t row = 0;
    // Lines and labels both rise by address: one walk through each.
    const Symbol* symbol = table->symbols;
    const Symbol* end = table->symbols + table->count;
    for (int64_t line = 0; line < lineCount; line++) {
        uint16_t address = debug->disassemblyLineAddresses[line];
        listing->firstRowOfLine[line] = (int32_t)row;
        // The address is in the upper 16 bits and the bank in the lower, as in the symbols' own
        // keys. Only 0x4000-0x7FFF carries a bank: 0x4123 in bank 5 gives 0x41230005, and 0x0150
        // gives 0x01500000 in any bank.
        uint32_t key = (uint32_t)address << 16 | (address >= 0x4000 && address < 0x8000 ? bank : 0u);
        while (symbol < end && symbol->key < key) symbol++;
        // Several labels may share an address; each gets a row, and the instruction's row follows
        // them.
        for (; symbol < end && symbol->key == key; symbol++) row++;
        row++;
        uint16_t target;
        const Symbol* targetSymbol = nullptr;
        if (instructionTargetInBank(address, mmu, listingBank, &target) &&
            !isLineCutShort(labels, debug, line, lineCount, mmu)) {
            targetSymbol = findSymbolInBank(table, target, bank);
        }
        listing->targetLabel[line] = targetSymbol ? (int32_t)(targetSymbol - table->symbols) : -1;
    }
    // The closing entry lets instructionRowOfLine and lineOfRow read line + 1 for the last line
    // too.
    listing->firstRowOfLine[lineCount] = (int32_t)row;
    listing->lineCount = lineCount;
    listing->rowCount = row;
    listing->romBank = bank;
    listing->generation = debug->disassemblyGeneration;
    listing->debug = debug;
    // Set once everything is filled in, since the row functions trust the arrays from here on.
    listing->isCurrent = true;
}

int64_t listingRowCount(const DebuggerLabels* labels, const DebugState* debug) {
    if (!hasDebuggerLabels(labels) || !isListingCurrent(labels, debug)) return debug->disassemblyLineCount;
    return labels->listing.rowCount;
}

int64_t instructionRowOfLine(const DebuggerLabels* labels, const DebugState* debug, int64_t line) {
    if (!hasDebuggerLabels(labels) || !isListingCurrent(labels, debug)) return line;
    const ListingLabels* listing = &labels->listing;
    if (line < 0 || line >= listing->lineCount) return line;
    return listing->firstRowOfLine[line + 1] - 1;
}

int64_t lineOfRow(const DebuggerLabels* labels, const DebugState* debug, int64_t row, const Symbol** label) {
    *label = nullptr;
    if (!hasDebuggerLabels(labels) || !isListingCurrent(labels, debug)) return row;
    const ListingLabels* listing = &labels->listing;
    if (row < 0 || row >= listing->rowCount) return row;
    // The last line whose first row is at or before the row.
    const int32_t* first = listing->firstRowOfLine;
    int64_t line = std::upper_bound(first, first + listing->lineCount, (int32_t)row) - first - 1;
    int64_t labelRow = row - first[line];
    if (row < first[line + 1] - 1) {
        // Labels of one address stand side by side in the table, so labelRow counts on from the
        // first; this needs the search to return the first of them.
        const Symbol* symbol =
            findSymbolInBank(&labels->table, debug->disassemblyLineAddresses[line], listing->romBank);
        *label = symbol + labelRow;
    }
    return line;
}

const Symbol* listingTargetLabel(const DebuggerLabels* labels, const DebugState* debug, int64_t line) {
    if (!hasDebuggerLabels(labels) || !isListingCurrent(labels, debug)) return nullptr;
    const ListingLabels* listing = &labels->listing;
    // A negative entry marks a line without a labelled target.
    if (line < 0 || line >= listing->lineCount || listing->targetLabel[line] < 0) return nullptr;
    return &labels->table.symbols[listing->targetLabel[line]];
}

// Works from the instruction in memory and not from the listing's arrays, so it needs no current
// listing, and the bank chosen for the listing plays no part.
const Symbol* currentTargetLabel(const DebuggerLabels* labels, uint16_t address, const MMU* mmu) {
    if (!hasDebuggerLabels(labels)) return nullptr;
    uint16_t target;
    if (!instructionTarget(address, mmu, &target)) return nullptr;
    return findSymbol(&labels->table, target, mmu);
}
