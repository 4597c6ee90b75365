// libFuzzer target: any bytes as a symbol file. The parse must never crash,
// read past the text or leave the stack moved on a refusal; whatever table it
// builds must answer every lookup the debugger makes from it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/address_parser.h"
#include "debugger/symbols.h"
#include "foundation/memory.h"
#include "foundation/report.h"

static void discardMessage(const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (!reserveMemory(TotalMemorySize, GeneralStackSize)) abort();
        setMessageCallback(discardMessage);
        // The refusals' log lines would only slow the fuzzer down.
        if (!freopen("/dev/null", "w", stdout)) abort();
        return true;
    }();
    (void)ready;
    MemoryStack* general = generalStack();
    void* mark = general->current;

    // An exact-size copy, so any read past the text is caught.
    char* text = (char*)malloc(size ? size : 1);
    if (size) memcpy(text, data, size);

    SymbolTable table;
    SymbolLoadResult result = parseSymbolText(text, (int64_t)size, "fuzz.sym", general, &table);
    if (result != SymbolsLoaded) {
        if (table.count != 0 || general->current != mark) abort();
    } else {
        // Sorted by key, every name ended and non-empty, every key findable.
        for (int64_t i = 0; i < table.count; i++) {
            const Symbol* symbol = &table.symbols[i];
            size_t length = strnlen(symbol->name, SymbolNameCapacity);
            if (length == 0 || length >= (size_t)SymbolNameCapacity) abort();
            if (i > 0 && table.symbols[i - 1].key > symbol->key) abort();
            uint16_t address = (uint16_t)(symbol->key >> 16);
            const Symbol* found = findSymbolInBank(&table, address, (uint16_t)(symbol->key & 0xFFFF));
            if (!found || found->key != symbol->key) abort();
            uint16_t named;
            if (!findSymbolAddress(&table, symbol->name, &named)) abort();
            if (!parseAddress(symbol->name, &table, &named)) abort();
        }
        // The input's own bytes as names and addresses, as a user might type them.
        char typed[SymbolNameCapacity];
        size_t length = size < sizeof typed - 1 ? size : sizeof typed - 1;
        memcpy(typed, data, length);
        typed[length] = 0;
        uint16_t address;
        parseAddress(typed, &table, &address);
        for (uint32_t probe = 0; probe < 0x10000; probe += 0x0FFF) findSymbolInBank(&table, (uint16_t)probe, 1);
    }
    free(text);
    popTo(general, mark);
    return 0;
}
