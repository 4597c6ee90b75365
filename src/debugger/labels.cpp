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

DebuggerLabels labels;
// The bank the listing shows in 0x4000-0x7FFF; MappedRomBank for the bus's.
int32_t listingBank = MappedRomBank;

// Rises whenever labels are set or dropped: the listing's lines restart at
// them, so a listing read under other labels must be read again.
uint64_t labelsVersion;
// The listing generation and the labels' version of the last read here.
uint64_t listingReadGeneration;
uint64_t listingReadLabelsVersion;

bool isListingReadWithTheseLabels() {
    // A listing read elsewhere took no labels.
    if (listingReadGeneration != disassemblyGeneration()) return !hasDebuggerLabels();
    return listingReadLabelsVersion == labelsVersion;
}

constexpr int64_t ListingTablesBytes = (AddressSpaceSize + 1 + AddressSpaceSize) * (int64_t)sizeof(int32_t);
// Left free for what the running program pushes and pops (a save state's
// buffers): labels never take the last of the stack.
constexpr int64_t RunningHeadroom = 4 * 1024 * 1024;

bool isListingCurrent(const DebugState* debug) {
    const ListingLabels* listing = &labels.listing;
    return listing->isCurrent && listing->debug == debug && listing->generation == disassemblyGeneration() &&
           listing->lineCount == debug->disassemblyLineCount;
}

// Whether the next line's label cut the line's instruction short: it is
// listed as data and names no target.
bool isLineCutShort(const DebugState* debug, int64_t line, int64_t lineCount, const MMU* mmu) {
    if (line + 1 >= lineCount) return false;
    uint16_t address = debug->disassemblyLineAddresses[line];
    return debug->disassemblyLineAddresses[line + 1] - address <
           instructionLength(peekListingByte(address, mmu, listingBank));
}

}  // namespace

bool listingRowsAreCurrent(const DebugState* debug) { return isListingCurrent(debug); }

int32_t listingRomBank() { return listingBank; }

void setListingRomBank(int32_t romBank) {
    listingBank = romBank;
    // The rows belong to the bank they were worked out for.
    labels.listing.isCurrent = false;
}

DebuggerLabels* debuggerLabels() { return &labels; }

bool hasDebuggerLabels() { return labels.table.count > 0; }

bool setDebuggerLabels(const SymbolTable* table, MemoryStack* stack) {
    labels = {};
    labelsVersion++;
    if (table->count == 0) return true;
    if (stackBytesLeft(stack) < ListingTablesBytes + RunningHeadroom) return false;
    labels.table = *table;
    labels.listing.firstRowOfLine = (int32_t*)pushSize(stack, (AddressSpaceSize + 1) * sizeof(int32_t), true);
    labels.listing.targetLabel = (int32_t*)pushSize(stack, AddressSpaceSize * sizeof(int32_t), true);
    return true;
}

void clearDebuggerLabels() {
    labels = {};
    labelsVersion++;
}

bool loadRomLabels(const char* romPath, MemoryStack* stack) {
    char path[1040 + 8];
    if (!romSymbolPath(romPath, path, sizeof path)) return false;
    // Most ROMs come without one: its absence is no failure and says nothing.
    struct stat info;
    if (stat(path, &info) != 0) return false;
    void* mark = stack->current;
    SymbolTable table;
    if (loadSymbolFile(path, stack, &table) != SymbolsLoaded) return false;
    if (!setDebuggerLabels(&table, stack)) {
        logError("ERROR: No room for the labels of %s; going on without labels.\n", path);
        popTo(stack, mark);
        return false;
    }
    return true;
}

void rebuildListing(DebugState* debug, const MMU* mmu) {
    buildDisassembly(debug, mmu, hasDebuggerLabels() ? &labels.table : nullptr, listingBank);
    listingReadGeneration = disassemblyGeneration();
    listingReadLabelsVersion = labelsVersion;
    updateListingLabels(debug, mmu);
}

void refreshListingWhenAsked(DebugState* debug, const MMU* mmu) {
    if (debug->showDisassembler) {
        if (!isListingReadWithTheseLabels()) debug->refreshDisassembly = true;
        if (debug->refreshDisassembly) {
            rebuildListing(debug, mmu);
            debug->refreshDisassembly = false;
        }
    }
    updateListingLabels(debug, mmu);
}

void updateListingLabels(const DebugState* debug, const MMU* mmu) {
    ListingLabels* listing = &labels.listing;
    if (!hasDebuggerLabels() || isListingCurrent(debug)) return;
    const SymbolTable* table = &labels.table;
    uint16_t bank = listingSymbolBank(mmu, listingBank);
    int64_t lineCount = std::min<int64_t>(debug->disassemblyLineCount, AddressSpaceSize);
    int64_t row = 0;
    // Lines and labels both rise by address: one walk through each.
    const Symbol* symbol = table->symbols;
    const Symbol* end = table->symbols + table->count;
    for (int64_t line = 0; line < lineCount; line++) {
        uint16_t address = debug->disassemblyLineAddresses[line];
        listing->firstRowOfLine[line] = (int32_t)row;
        uint32_t key = (uint32_t)address << 16 | (address >= 0x4000 && address < 0x8000 ? bank : 0u);
        while (symbol < end && symbol->key < key) symbol++;
        for (; symbol < end && symbol->key == key; symbol++) row++;
        row++;
        uint16_t target;
        const Symbol* targetSymbol = nullptr;
        if (instructionTargetInBank(address, mmu, listingBank, &target) && !isLineCutShort(debug, line, lineCount, mmu)) {
            targetSymbol = findSymbolInBank(table, target, bank);
        }
        listing->targetLabel[line] = targetSymbol ? (int32_t)(targetSymbol - table->symbols) : -1;
    }
    listing->firstRowOfLine[lineCount] = (int32_t)row;
    listing->lineCount = lineCount;
    listing->rowCount = row;
    listing->romBank = bank;
    listing->generation = disassemblyGeneration();
    listing->debug = debug;
    listing->isCurrent = true;
}

int64_t listingRowCount(const DebugState* debug) {
    if (!hasDebuggerLabels() || !isListingCurrent(debug)) return debug->disassemblyLineCount;
    return labels.listing.rowCount;
}

int64_t instructionRowOfLine(const DebugState* debug, int64_t line) {
    if (!hasDebuggerLabels() || !isListingCurrent(debug)) return line;
    const ListingLabels* listing = &labels.listing;
    if (line < 0 || line >= listing->lineCount) return line;
    return listing->firstRowOfLine[line + 1] - 1;
}

int64_t lineOfRow(const DebugState* debug, int64_t row, const Symbol** label) {
    *label = nullptr;
    if (!hasDebuggerLabels() || !isListingCurrent(debug)) return row;
    const ListingLabels* listing = &labels.listing;
    if (row < 0 || row >= listing->rowCount) return row;
    // The last line whose first row is at or before the row.
    const int32_t* first = listing->firstRowOfLine;
    int64_t line = std::upper_bound(first, first + listing->lineCount, (int32_t)row) - first - 1;
    int64_t labelRow = row - first[line];
    if (row < first[line + 1] - 1) {
        const Symbol* symbol =
            findSymbolInBank(&labels.table, debug->disassemblyLineAddresses[line], listing->romBank);
        *label = symbol + labelRow;
    }
    return line;
}

const Symbol* listingTargetLabel(const DebugState* debug, int64_t line) {
    if (!hasDebuggerLabels() || !isListingCurrent(debug)) return nullptr;
    const ListingLabels* listing = &labels.listing;
    if (line < 0 || line >= listing->lineCount || listing->targetLabel[line] < 0) return nullptr;
    return &labels.table.symbols[listing->targetLabel[line]];
}

const Symbol* currentTargetLabel(uint16_t address, const MMU* mmu) {
    if (!hasDebuggerLabels()) return nullptr;
    uint16_t target;
    if (!instructionTarget(address, mmu, &target)) return nullptr;
    return findSymbol(&labels.table, target, mmu);
}
