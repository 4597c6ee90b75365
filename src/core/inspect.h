// What the debugger's panels may use to look at the machine: reads that change
// nothing (runInstructions and the steps say why they stopped).
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

// The byte the processor would read at the address, with no side effect at all:
// devices are not brought up to date, nothing is latched, triggered or counted.
uint8_t peekByte(uint16_t address, const MMU* mmu);
// Little-endian, the second byte at address + 1 (wrapping at 0xFFFF).
uint16_t peekWord(uint16_t address, const MMU* mmu);

// Edits made while paused. None triggers a breakpoint, and each ends the
// recording, so stepping back stops at the edit.
// A register by name (A..L, F, AF, BC, DE, HL, SP, PC); F keeps its low
// nibble clear. False for a name that is not a register.
bool setRegister(CPU* cpu, DebugState* debug, const char* name, uint16_t value);
void setFlag(CPU* cpu, DebugState* debug, uint8_t flag, bool isSet);

enum PokeResult : int32_t {
    PokeDone = 0,
    PokeRomPatched = 1,    // the loaded image only; the file is never written
    PokeSaveChanged = 2,   // cartridge RAM of a battery cartridge: the player's save file
    PokeNotPossible = 3,   // nothing there (no cartridge RAM, unusable area, clock registers)
};
// A byte where the processor would see it: work RAM, video RAM (its tile
// marked for redrawing), OAM, high RAM and cartridge RAM directly; I/O
// registers and IE through the bus's write; a ROM byte in the mapped bank of
// the loaded image.
PokeResult pokeByte(uint16_t address, uint8_t value, MMU* mmu, DebugState* debug);
