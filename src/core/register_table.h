// The processor's registers by name, for breakpoints, edits, the debugger's
// windows, the breakpoint file and the debug adapter: the 8-bit registers in
// the Breakpoints window's order, then the pairs, SP and PC.
#pragma once
#include <cstdint>

struct CPU;

struct RegisterEntry {
    const char* name;
    int32_t width;  // in bits: 8 or 16
    uint16_t (*read)(const CPU* cpu);
    // F keeps its low four bits clear (they read as 0 on the hardware).
    void (*write)(CPU* cpu, uint16_t value);
};

constexpr int32_t RegisterCount = 14;
// A, B, C, D, E, F, H, L, AF, BC, DE, HL, SP, PC.
extern const RegisterEntry RegisterTable[RegisterCount];

// The register of that name ("A", "HL"), matched exactly or ignoring case;
// null for any other text.
const RegisterEntry* findRegister(const char* name);
const RegisterEntry* findRegisterIgnoringCase(const char* name);
