// The names of the I/O registers, as Pan Docs and the assemblers' include
// files spell them, for breakpoints, the debugger's windows and the debug
// adapter alike: 0xFF00-0xFF4B, the sixteen wave RAM bytes ("WAVE",
// "WAVE+1" ... "WAVE+15"), BOOT at 0xFF50 and IE at 0xFFFF.
#pragma once
#include <cstdint>

// The register's name, or null for an address with no register (0xFF03,
// 0xFF4C-0xFF7F but BOOT, everything outside).
const char* ioRegisterName(uint16_t address);
// The address of a named register, the name matched ignoring case ("ly",
// "wave+15"), or -1.
int32_t ioRegisterAddress(const char* name);
