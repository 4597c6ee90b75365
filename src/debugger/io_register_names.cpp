/*
 * Translates between I/O register addresses and names, both ways from one table. The 16 bytes of
 * wave RAM are not in the table: their names are worked out from the offset, so both functions
 * treat them apart.
 */
#include "debugger/io_register_names.h"

#include <cstdio>
#include <strings.h>

namespace {

constexpr uint16_t WaveStart = 0xFF30;
constexpr int WaveBytes = 16;

struct NamedRegister {
    uint16_t address;
    const char* name;
};

// Both functions search from the front and take the first match, so each address and each name
// should appear once. The order does not matter otherwise.
const NamedRegister Registers[] = {
    {0xFF00, "P1"},   {0xFF01, "SB"},   {0xFF02, "SC"},   {0xFF04, "DIV"},  {0xFF05, "TIMA"}, {0xFF06, "TMA"},
    {0xFF07, "TAC"},  {0xFF0F, "IF"},   {0xFF10, "NR10"}, {0xFF11, "NR11"}, {0xFF12, "NR12"}, {0xFF13, "NR13"},
    {0xFF14, "NR14"}, {0xFF16, "NR21"}, {0xFF17, "NR22"}, {0xFF18, "NR23"}, {0xFF19, "NR24"}, {0xFF1A, "NR30"},
    {0xFF1B, "NR31"}, {0xFF1C, "NR32"}, {0xFF1D, "NR33"}, {0xFF1E, "NR34"}, {0xFF20, "NR41"}, {0xFF21, "NR42"},
    {0xFF22, "NR43"}, {0xFF23, "NR44"}, {0xFF24, "NR50"}, {0xFF25, "NR51"}, {0xFF26, "NR52"}, {0xFF40, "LCDC"},
    {0xFF41, "STAT"}, {0xFF42, "SCY"},  {0xFF43, "SCX"},  {0xFF44, "LY"},   {0xFF45, "LYC"},  {0xFF46, "DMA"},
    {0xFF47, "BGP"},  {0xFF48, "OBP0"}, {0xFF49, "OBP1"}, {0xFF4A, "WY"},   {0xFF4B, "WX"},
    // Writing it unmaps the start-up program; programs never touch it, but a
    // stray write there is worth recognising.
    {0xFF50, "BOOT"}, {0xFFFF, "IE"},
};

}  // namespace

bool ioRegisterName(uint16_t address, char* text, size_t size) {
    if (address >= WaveStart && address < WaveStart + WaveBytes) {
        // 0xFF33 gives offset 3 and "WAVE+3"; the first byte is plain "WAVE".
        int offset = address - WaveStart;
        if (offset == 0) snprintf(text, size, "WAVE");
        else snprintf(text, size, "WAVE+%d", offset);
        return true;
    }
    for (const NamedRegister& named : Registers) {
        if (named.address == address) {
            snprintf(text, size, "%s", named.name);
            return true;
        }
    }
    return false;
}

bool ioRegisterAddress(const char* name, uint16_t* address) {
    for (const NamedRegister& named : Registers) {
        if (strcasecmp(named.name, name) == 0) {
            *address = named.address;
            return true;
        }
    }
    if (strncasecmp(name, "WAVE", 4) != 0) return false;
    const char* rest = name + 4;
    if (!*rest) {
        *address = WaveStart;
        return true;
    }
    // consumed receives, through %n, how many characters were read, and %n does not add to
    // sscanf's result. For "+3x" it is 2 and rest[2] is 'x', so the name is refused; "+15" passes,
    // while "+16" and "+-1" fail the range test. The address is written only on success.
    int offset = 0;
    int consumed = 0;
    if (sscanf(rest, "+%d%n", &offset, &consumed) != 1 || rest[consumed] || offset < 0 || offset >= WaveBytes) {
        return false;
    }
    *address = (uint16_t)(WaveStart + offset);
    return true;
}
