// The names of the I/O registers, as Pan Docs and the assemblers' include files
// spell them, for any window or tool that shows an address in 0xFF00-0xFF7F or
// the interrupt enable register at 0xFFFF.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes the register's name into text ("LY", "NR52", "WAVE+3" for the fourth
// byte of wave RAM) and returns true; false, text untouched, for an address
// with no register (0xFF03, 0xFF4C-0xFF7F but BOOT, everything outside).
bool ioRegisterName(uint16_t address, char* text, size_t size);
// The address of a named register, the name matched ignoring case ("ly",
// "wave+15"); false for an unknown name.
bool ioRegisterAddress(const char* name, uint16_t* address);
