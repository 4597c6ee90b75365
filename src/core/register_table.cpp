/*
 * Gives name-based access to CPU fields through one constant table whose entries pair a name and
 * width with a read and a write function. Templates over member pointers generate most of those
 * functions, so each is a plain function without captured state. A caller looks up an entry once,
 * then calls through it with whichever CPU it holds.
 */
#include "core/register_table.h"

#include <cstring>
#include <strings.h>

#include "core/cpu.h"

namespace {

template <uint8_t CPU::*Register>
uint16_t readByte(const CPU* cpu) {
    return cpu->*Register;
}

// Keeps only the low byte: 0x1FF stores 0xFF.
template <uint8_t CPU::*Register>
void writeByte(CPU* cpu, uint16_t value) {
    cpu->*Register = (uint8_t)value;
}

template <uint8_t CPU::*High, uint8_t CPU::*Low>
uint16_t readPair(const CPU* cpu) {
    // The high byte is promoted to int before the shift, so no bits are lost: 0x12 and 0x34 give
    // 0x1234.
    return (uint16_t)(cpu->*High << 8 | cpu->*Low);
}

template <uint8_t CPU::*High, uint8_t CPU::*Low>
void writePair(CPU* cpu, uint16_t value) {
    cpu->*High = (uint8_t)(value >> 8);
    cpu->*Low = (uint8_t)value;
}

template <uint16_t CPU::*Register>
uint16_t readWord(const CPU* cpu) {
    return cpu->*Register;
}

template <uint16_t CPU::*Register>
void writeWord(CPU* cpu, uint16_t value) {
    cpu->*Register = value;
}

void writeFlags(CPU* cpu, uint16_t value) { cpu->F = (uint8_t)(value & 0xF0); }

// Not writePair, which would store F unmasked: 0x12FF leaves A 0x12 and F 0xF0.
void writeAccumulatorAndFlags(CPU* cpu, uint16_t value) {
    cpu->A = (uint8_t)(value >> 8);
    writeFlags(cpu, value);
}

}  // namespace

// RegisterCount must match the rows: a missing row would leave a null name for the lookups to
// compare.
const RegisterEntry RegisterTable[RegisterCount] = {
    {"A", 8, readByte<&CPU::A>, writeByte<&CPU::A>},
    {"B", 8, readByte<&CPU::B>, writeByte<&CPU::B>},
    {"C", 8, readByte<&CPU::C>, writeByte<&CPU::C>},
    {"D", 8, readByte<&CPU::D>, writeByte<&CPU::D>},
    {"E", 8, readByte<&CPU::E>, writeByte<&CPU::E>},
    {"F", 8, readByte<&CPU::F>, writeFlags},
    {"H", 8, readByte<&CPU::H>, writeByte<&CPU::H>},
    {"L", 8, readByte<&CPU::L>, writeByte<&CPU::L>},
    {"AF", 16, readPair<&CPU::A, &CPU::F>, writeAccumulatorAndFlags},
    {"BC", 16, readPair<&CPU::B, &CPU::C>, writePair<&CPU::B, &CPU::C>},
    {"DE", 16, readPair<&CPU::D, &CPU::E>, writePair<&CPU::D, &CPU::E>},
    {"HL", 16, readPair<&CPU::H, &CPU::L>, writePair<&CPU::H, &CPU::L>},
    {"SP", 16, readWord<&CPU::SP>, writeWord<&CPU::SP>},
    {"PC", 16, readWord<&CPU::PC>, writeWord<&CPU::PC>},
};

// The name must not be null; the result points into the static table, so nobody frees it.
const RegisterEntry* findRegister(const char* name) {
    for (const RegisterEntry& entry : RegisterTable) {
        if (strcmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}

const RegisterEntry* findRegisterIgnoringCase(const char* name) {
    for (const RegisterEntry& entry : RegisterTable) {
        if (strcasecmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}
