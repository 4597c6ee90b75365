// Reading the client's arguments: typed values, places in memory, values.
#include "dap/requests.h"

#include <jansson.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include "core/cpu.h"
#include "core/io_names.h"
#include "core/register_table.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "core/step.h"
#include "debugger/address_parser.h"
#include "debugger/disassembler.h"
#include "debugger/watch_list.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"

namespace dap {

const char* stringArgument(const json_t* object, const char* key) {
    const json_t* value = json_object_get(object, key);
    return json_is_string(value) ? json_string_value(value) : nullptr;
}

bool integerArgument(const json_t* object, const char* key, int64_t* out) {
    const json_t* value = json_object_get(object, key);
    if (!json_is_integer(value)) return false;
    *out = (int64_t)json_integer_value(value);
    return true;
}

bool boolArgument(const json_t* object, const char* key, bool fallback) {
    const json_t* value = json_object_get(object, key);
    return json_is_boolean(value) ? json_is_true(value) : fallback;
}

bool hasArgument(const json_t* object, const char* key) { return json_object_get(object, key) != nullptr; }

int32_t bankOfMapped(const DapSession* session, uint16_t address) {
    return address >= 0x4000 && address < 0x8000 ? (int32_t)mappedSymbolBank(session->mmu) : AnyBank;
}

const Symbol* findLabel(const DapSession* session, const char* name) {
    for (int64_t i = 0; i < session->symbols.count; i++) {
        if (strcmp(session->symbols.symbols[i].name, name) == 0) return &session->symbols.symbols[i];
    }
    return nullptr;
}

// A place in memory as the client writes it (see parseAddress). The bank is
// AnyBank unless the text or the label names one in 0x4000-0x7FFF.
bool parseLocation(const DapSession* session, const char* text, uint16_t* address, int32_t* bank) {
    ParsedAddress parsed;
    if (!parseAddress(text, &session->symbols, &parsed)) return false;
    *address = parsed.address;
    *bank = parsed.bank;
    return true;
}

// "0xHHHH", or "BB:HHHH" for an address in the switchable ROM bank.
void formatReference(uint16_t address, int32_t bank, char* text, size_t size) {
    if (bank != AnyBank && address >= 0x4000 && address < 0x8000) {
        snprintf(text, size, "%02X:%04X", bank, address);
    } else {
        snprintf(text, size, "0x%04X", address);
    }
}

// The label at or before address (in the bank it is seen in), as
// "label" or "label+0xN"; the address alone without one.
void describeAddress(const DapSession* session, uint16_t address, char* text, size_t size) {
    uint16_t bank = address >= 0x4000 && address < 0x8000 ? mappedSymbolBank(session->mmu) : 0;
    const Symbol* best = nullptr;
    for (int64_t i = 0; i < session->symbols.count; i++) {
        const Symbol* symbol = &session->symbols.symbols[i];
        uint16_t symbolAddress = (uint16_t)(symbol->key >> 16);
        uint16_t symbolBank = (uint16_t)(symbol->key & 0xFFFF);
        bool sameArea = (symbolAddress < 0x4000) == (address < 0x4000) &&
                        (symbolAddress >= 0x8000) == (address >= 0x8000);
        if (!sameArea || symbolAddress > address) continue;
        if (address >= 0x4000 && address < 0x8000 && symbolBank != bank) continue;
        if (!best || (uint16_t)(best->key >> 16) < symbolAddress) best = symbol;
    }
    if (!best) {
        snprintf(text, size, "0x%04X", address);
    } else if ((uint16_t)(best->key >> 16) == address) {
        snprintf(text, size, "%s", best->name);
    } else {
        snprintf(text, size, "%s+0x%X", best->name, address - (uint16_t)(best->key >> 16));
    }
}

// A value the user typed: 0x.., $.., or decimal.
bool parseValue(const char* text, uint32_t* out) {
    while (*text == ' ') text++;
    uint32_t value = 0;
    if ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) || text[0] == '$') return parseHexNumber(text, 4, out);
    if (!*text) return false;
    for (; *text; text++) {
        if (!isdigit((unsigned char)*text)) return false;
        value = value * 10 + (uint32_t)(*text - '0');
        if (value > 0xFFFF) return false;
    }
    *out = value;
    return true;
}

}  // namespace dap
