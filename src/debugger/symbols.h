// Labels from the symbol file an assembler writes beside the ROM (RGBDS,
// WLA-DX): lines "BB:AAAA name", bank and address in hexadecimal. Links only
// the core, so kaveo-headless lists ROMs with the same labels as the debugger.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/memory.h"

struct MMU;

// A name holds at most 63 bytes; lines with longer names are skipped.
constexpr int32_t SymbolNameCapacity = 64;
// Files and tables past these sizes are refused as a whole.
constexpr int64_t MaxSymbolFileSize = 8 * 1024 * 1024;
constexpr int64_t MaxSymbolCount = 65536;

struct Symbol {
    // address << 16 | bank; the bank only counts in the switchable ROM window
    // (0x4000-0x7FFF) and is 0 everywhere else.
    uint32_t key;
    int32_t order;  // line order, so labels sharing an address keep the file's order
    char name[SymbolNameCapacity];
};

struct SymbolTable {
    Symbol* symbols;  // sorted by key, then order; in the stack the table was loaded into
    int64_t count;
};

enum SymbolLoadResult : int32_t {
    SymbolsLoaded = 0,
    SymbolsUnreadable = 1,
    SymbolsTooLarge = 2,  // the file or its label count past the limits above
    SymbolsDamaged = 3,   // not text: NUL or other control bytes
};

// Reads the labels of text (size bytes) into a table at the top of stack. Blank
// lines, ';' comments, "[section]" lines and lines of any other form are
// skipped. On a refusal a message naming sourceName is logged, the table is
// left empty and the stack is as it was.
SymbolLoadResult parseSymbolText(const char* text, int64_t size, const char* sourceName, MemoryStack* stack,
                                 SymbolTable* table);
// The same for a file, read through the stack; only the table stays on it.
SymbolLoadResult loadSymbolFile(const char* path, MemoryStack* stack, SymbolTable* table);

// The ROM bank the bus shows at 0x4000-0x7FFF, counted as the symbol file counts it.
uint16_t mappedSymbolBank(const MMU* mmu);

// The label of address while romBank is mapped at 0x4000-0x7FFF (the first
// in the file when several share it), or null.
const Symbol* findSymbolInBank(const SymbolTable* table, uint16_t address, uint16_t romBank);
const Symbol* findSymbol(const SymbolTable* table, uint16_t address, const MMU* mmu);

// The address of the label named name (case matters), or false.
bool findSymbolAddress(const SymbolTable* table, const char* name, uint16_t* address);

// "<ROM path without extension>.sym": the extension is what follows the last
// '.' of the file name; a name without one gets ".sym" appended. False when
// the result does not fit.
bool romSymbolPath(const char* romPath, char* path, size_t size);
