/*
 * Translates I/O register addresses to names and back by scanning one constant table from the top,
 * so both directions agree and a new register needs only one new entry.
 */
#include "core/io_names.h"

#include <strings.h>

namespace {

struct NamedRegister {
    uint16_t address;
    const char* name;
};

// Each address and each name appears once; the lookups stop at the first match, so a duplicate
// further down would never be found. Neither lookup relies on the address order.
constexpr NamedRegister Registers[] = {
    {0xFF00, "P1"},      {0xFF01, "SB"},      {0xFF02, "SC"},      {0xFF04, "DIV"},     {0xFF05, "TIMA"},
    {0xFF06, "TMA"},     {0xFF07, "TAC"},     {0xFF0F, "IF"},      {0xFF10, "NR10"},    {0xFF11, "NR11"},
    {0xFF12, "NR12"},    {0xFF13, "NR13"},    {0xFF14, "NR14"},    {0xFF16, "NR21"},    {0xFF17, "NR22"},
    {0xFF18, "NR23"},    {0xFF19, "NR24"},    {0xFF1A, "NR30"},    {0xFF1B, "NR31"},    {0xFF1C, "NR32"},
    {0xFF1D, "NR33"},    {0xFF1E, "NR34"},    {0xFF20, "NR41"},    {0xFF21, "NR42"},    {0xFF22, "NR43"},
    {0xFF23, "NR44"},    {0xFF24, "NR50"},    {0xFF25, "NR51"},    {0xFF26, "NR52"},    {0xFF30, "WAVE"},
    {0xFF31, "WAVE+1"},  {0xFF32, "WAVE+2"},  {0xFF33, "WAVE+3"},  {0xFF34, "WAVE+4"},  {0xFF35, "WAVE+5"},
    {0xFF36, "WAVE+6"},  {0xFF37, "WAVE+7"},  {0xFF38, "WAVE+8"},  {0xFF39, "WAVE+9"},  {0xFF3A, "WAVE+10"},
    {0xFF3B, "WAVE+11"}, {0xFF3C, "WAVE+12"}, {0xFF3D, "WAVE+13"}, {0xFF3E, "WAVE+14"}, {0xFF3F, "WAVE+15"},
    {0xFF40, "LCDC"},    {0xFF41, "STAT"},    {0xFF42, "SCY"},     {0xFF43, "SCX"},     {0xFF44, "LY"},
    {0xFF45, "LYC"},     {0xFF46, "DMA"},     {0xFF47, "BGP"},     {0xFF48, "OBP0"},    {0xFF49, "OBP1"},
    {0xFF4A, "WY"},      {0xFF4B, "WX"},
    // Writing it unmaps the start-up program; programs never touch it, but a
    // stray write there is worth recognising.
    {0xFF50, "BOOT"},    {0xFFFF, "IE"},
};

}  // namespace

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed.
const char* ioRegisterName(uint16_t address) {
    for (const NamedRegister& named : Registers) {
        if (named.address == address) return named.name;
    }
    return nullptr;
}

// The result is wider than an address so that -1 stays distinct from IE, which comes back as
// 65535. The name must not be null.
int32_t ioRegisterAddress(const char* name) {
    for (const NamedRegister& named : Registers) {
        // Whole strings are compared: "wave+1" passes over "WAVE" and gives 0xFF31, while "wave+0"
        // matches nothing.
        if (strcasecmp(named.name, name) == 0) return named.address;
    }
    return -1;
}
