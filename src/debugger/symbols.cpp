/*
 * Turns the text of an assembler's symbol file into a sorted table and answers lookups from
 * address to label and back. Loading checks the size and the bytes, parses line by line, then
 * sorts by a key that joins address and bank, which the binary search in findSymbolInBank depends
 * on. The parser and the lookup must treat banks alike, so both go through isBankedAddress. Tables
 * live on the caller's MemoryStack and stay valid only as long as that part of the stack does. A
 * refused file gives an empty table and a logged message, and the stack is put back.
 */
#include "debugger/symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "core/mmu.h"
#include "foundation/files.h"
#include "foundation/report.h"

static bool isBankedAddress(uint32_t address) { return address >= 0x4000 && address < 0x8000; }

// Returns -1 for anything that is not a hexadecimal digit, which readHexWord uses to find the end
// of a number.
static int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 4 hexadecimal digits from *cursor (not past end); moves the cursor past them.
static bool readHexWord(const char** cursor, const char* end, uint32_t* value) {
    const char* at = *cursor;
    uint32_t result = 0;
    int digits = 0;
    while (at < end && hexDigitValue(*at) >= 0) {
        // A fifth digit refuses the number instead of cutting it short, so the result fits in 16
        // bits. On either failure *cursor and *value stay as they were.
        if (++digits > 4) return false;
        result = result * 16 + (uint32_t)hexDigitValue(*at);
        at++;
    }
    if (digits == 0) return false;
    *cursor = at;
    *value = result;
    return true;
}

// Counting '\r' as blank lets files with CRLF line ends parse like those with plain '\n'.
static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One line (without its line end) of the form "BB:AAAA name [; comment]".
// Any other form is not a label.
static bool parseSymbolLine(const char* line, const char* end, Symbol* symbol) {
    const char* at = line;
    while (at < end && isBlank(*at)) at++;
    uint32_t bank = 0, address = 0;
    // Blank lines, ';' comments and "[section]" lines end here, since they do not start with a
    // hexadecimal digit.
    if (!readHexWord(&at, end, &bank) || at >= end || *at != ':') return false;
    at++;
    if (!readHexWord(&at, end, &address) || at >= end || !isBlank(*at)) return false;
    while (at < end && isBlank(*at)) at++;
    const char* name = at;
    while (at < end && !isBlank(*at) && *at != ';') at++;
    int64_t nameLength = at - name;
    // The length must stay below the capacity to leave a byte for the terminating zero.
    if (nameLength == 0 || nameLength >= SymbolNameCapacity) return false;
    while (at < end && isBlank(*at)) at++;
    // After the name only a comment may follow: "00:0150 Start ; entry" is a label, "00:0150 Start
    // entry" is not.
    if (at < end && *at != ';') return false;

    if (isBankedAddress(address)) {
        // Bank 0 here is a 32 KB ROM assembled without banks: its second half
        // is the bank the bus shows as 1.
        if (bank == 0) bank = 1;
    } else {
        // Outside the window the bank is dropped, as findSymbolInBank also searches with 0 there.
        bank = 0;
    }
    // The address takes the high half, so sorting by key sorts by address first. Bank 3 at 0x4123
    // gives 0x41230003.
    symbol->key = address << 16 | bank;
    memcpy(symbol->name, name, (size_t)nameLength);
    symbol->name[nameLength] = 0;
    return true;
}

// Bytes from 0x80 up pass, so UTF-8 comments are accepted. The parameter is unsigned because a
// plain char may be negative there and would fail the comparison.
static bool isTextByte(uint8_t byte) { return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r'; }

SymbolLoadResult parseSymbolText(const char* text, int64_t size, const char* sourceName, MemoryStack* stack,
                                 SymbolTable* table) {
    *table = {};
    if (size > MaxSymbolFileSize) {
        logError("ERROR: Symbol file %s is larger than %lld bytes; going on without labels.\n", sourceName,
                 (long long)MaxSymbolFileSize);
        return SymbolsTooLarge;
    }
    // Starts at 1 to count a last line that has no line end. The total is an upper bound on the
    // labels, as a line gives at most one.
    int64_t lineCount = 1;
    for (int64_t i = 0; i < size; i++) {
        if (!isTextByte((uint8_t)text[i])) {
            logError("ERROR: Symbol file %s is damaged (byte 0x%02X at offset %lld is not text); going on "
                     "without labels.\n",
                     sourceName, (uint8_t)text[i], (long long)i);
            return SymbolsDamaged;
        }
        if (text[i] == '\n') lineCount++;
    }
    // One more than the limit, so a file past it is seen.
    int64_t capacity = std::min(lineCount, MaxSymbolCount + 1);
    int64_t tableBytes = capacity * (int64_t)sizeof(Symbol);
    // Checked before the push, with 16 bytes to spare, so a full stack becomes a logged refusal.
    if (tableBytes + 16 > stackBytesLeft(stack)) {
        logError("ERROR: No room for the labels of %s; going on without labels.\n", sourceName);
        return SymbolsTooLarge;
    }
    void* mark = stack->current;
    Symbol* symbols = (Symbol*)pushSize(stack, tableBytes, false);
    int64_t count = 0;
    const char* end = text + size;
    for (const char* line = text; line < end;) {
        const char* lineEnd = (const char*)memchr(line, '\n', (size_t)(end - line));
        if (!lineEnd) lineEnd = end;
        Symbol symbol;
        if (parseSymbolLine(line, lineEnd, &symbol)) {
            if (count == MaxSymbolCount) {
                logError("ERROR: Symbol file %s holds more than %lld labels; going on without labels.\n",
                         sourceName, (long long)MaxSymbolCount);
                popTo(stack, mark);
                return SymbolsTooLarge;
            }
            symbol.order = (int32_t)count;
            symbols[count++] = symbol;
        }
        // For a last line without '\n' this lands past end, which stops the loop.
        line = lineEnd + 1;
    }
    // std::sort does not keep equal elements in order, so line order breaks the tie between labels
    // with the same key.
    std::sort(symbols, symbols + count, [](const Symbol& a, const Symbol& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    // Gives back the room reserved for lines that held no label.
    table->symbols = (Symbol*)resizeTop(mark, stack, count * (int64_t)sizeof(Symbol));
    table->count = count;
    return SymbolsLoaded;
}

SymbolLoadResult loadSymbolFile(const char* path, MemoryStack* stack, SymbolTable* table) {
    *table = {};
    struct stat info;
    // Directories and devices are refused along with missing files.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        logError("ERROR: Cannot read the symbol file %s; going on without labels.\n", path);
        return SymbolsUnreadable;
    }
    if (info.st_size > MaxSymbolFileSize) {
        logError("ERROR: Symbol file %s is larger than %lld bytes; going on without labels.\n", path,
                 (long long)MaxSymbolFileSize);
        return SymbolsTooLarge;
    }
    void* mark = stack->current;
    FileResult file = readEntireFile(path, stack);
    if (file.code != FileResult_OK) {
        logError("ERROR: Cannot read the symbol file %s; going on without labels.\n", path);
        popTo(stack, mark);
        return SymbolsUnreadable;
    }
    SymbolTable parsed;
    SymbolLoadResult result = parseSymbolText((const char*)file.data, file.dataSize, path, stack, &parsed);
    if (result != SymbolsLoaded) {
        popTo(stack, mark);
        return result;
    }
    // Moves the table down over the file text, which is no longer needed.
    int64_t tableBytes = parsed.count * (int64_t)sizeof(Symbol);
    // The pop comes first so that the new block starts where the file text did. The labels still
    // lie higher up in the released space, so nothing else may be pushed before the move, and the
    // two ranges can overlap, hence memmove.
    popTo(stack, mark);
    Symbol* symbols = (Symbol*)pushSize(stack, tableBytes, false);
    if (tableBytes > 0) memmove(symbols, parsed.symbols, (size_t)tableBytes);
    table->symbols = symbols;
    table->count = parsed.count;
    return SymbolsLoaded;
}

uint16_t mappedSymbolBank(const MMU* mmu) {
    // The bus's own rule (readROMBank): no controller shows bank 1, others wrap
    // bank numbers past the image's last bank.
    if (mmu->mbcType == MBC0) return 1;
    int64_t bank = mmu->currentROMBank;
    // Rounds up, so a partly filled last bank counts. A 0x10000-byte image has 4 banks, and bank 5
    // then wraps to 1. An empty image gives 0, which the next line must not divide by.
    int64_t bankCount = (mmu->romSize + 0x3FFF) / 0x4000;
    if (bank >= bankCount && bankCount > 0) bank %= bankCount;
    return (uint16_t)bank;
}

const Symbol* findSymbolInBank(const SymbolTable* table, uint16_t address, uint16_t romBank) {
    if (!table || table->count == 0) return nullptr;
    uint32_t key = (uint32_t)address << 16 | (isBankedAddress(address) ? romBank : 0u);
    const Symbol* begin = table->symbols;
    const Symbol* end = begin + table->count;
    // Finds the first entry not below key. Among labels that share a key this is the one with the
    // lowest order.
    const Symbol* found =
        std::lower_bound(begin, end, key, [](const Symbol& symbol, uint32_t k) { return symbol.key < k; });
    return found != end && found->key == key ? found : nullptr;
}

// Reads mmu before the table is looked at, so mmu must be valid even when table is null.
const Symbol* findSymbol(const SymbolTable* table, uint16_t address, const MMU* mmu) {
    return findSymbolInBank(table, address, mappedSymbolBank(mmu));
}

// Goes through the whole table, as it is not sorted by name. If a name occurs twice, the one with
// the lowest key wins, not the first in the file. The bank is not returned.
bool findSymbolAddress(const SymbolTable* table, const char* name, uint16_t* address) {
    if (!table) return false;
    for (int64_t i = 0; i < table->count; i++) {
        if (strcmp(table->symbols[i].name, name) == 0) {
            *address = (uint16_t)(table->symbols[i].key >> 16);
            return true;
        }
    }
    return false;
}

bool romSymbolPath(const char* romPath, char* path, size_t size) {
    // The dot is searched for after the last slash, so one in a directory name does not count:
    // "/roms.v1/game" becomes "/roms.v1/game.sym".
    const char* slash = strrchr(romPath, '/');
    const char* name = slash ? slash + 1 : romPath;
    const char* dot = strrchr(name, '.');
    // A name that is only an extension (".gb") is a name without one.
    size_t stem = dot && dot != name ? (size_t)(dot - romPath) : strlen(romPath);
    int length = snprintf(path, size, "%.*s.sym", (int)stem, romPath);
    // snprintf returns the length the full path needs, without the terminator, so a value equal to
    // size already means it was cut.
    return length >= 0 && (size_t)length < size;
}
