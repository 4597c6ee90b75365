// The processor opcode by opcode: a table of {code, state before, state after,
// cycles}, the cycle and length of every opcode, interrupt dispatch, HALT, EI/DI
// timing and the undefined opcodes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/step.h"
#include "core_test_support.h"

namespace {

// Short names for the four flag bits of F, so the tables can combine them with |. They fill the
// high nibble: the PUSH AF row stores FZ | FC as 0x90, and the POP AF row keeps 0xF0 out of 0xFF.
constexpr uint8_t FZ = FlagZ;
constexpr uint8_t FN = FlagN;
constexpr uint8_t FH = FlagH;
constexpr uint8_t FC = FlagC;

// Defaults shared by before and after, so a case lists only what changes.
// HL points into working RAM and SP below it, so (HL) and the stack are plain RAM.
struct Registers {
    // Cases are placed here after a reset, in ROM that is zero apart from their own bytes. An
    // after state that leaves pc out therefore claims the instruction did not move, so a row that
    // falls through must name its new pc, such as 0x101 for a one-byte opcode.
    uint16_t pc = 0x0100;
    // A push from here writes its low byte to 0xDFEE and its high byte to 0xDFEF; a pop reads
    // 0xDFF0 and 0xDFF1. The stack rows in the table list these addresses.
    uint16_t sp = 0xDFF0;
    // An unnamed register in an after state falls back to these values, not to the case's before
    // state. A case that changes a register in before must repeat it in after, even when the
    // instruction leaves it alone. The values all differ, so a load from the wrong register shows.
    uint8_t a = 0x11, f = 0x00, b = 0x22, c = 0x33, d = 0x44, e = 0x55, h = 0xC0, l = 0x80;
    // Compared with the CPU's enableInterrupts. Every case that leaves it out of after expects
    // interrupts to be off once the instruction is done, which is why the DI row names it in
    // before only.
    bool ime = false;
    bool halted = false;
};

// One byte on the bus, used both to seed memory before a step and to state what must be read back
// after it.
struct MemoryByte {
    uint16_t address;
    uint8_t value;
};

// One instruction run once from a freshly reset machine. Rows are filled by position, so the order
// of the fields here is the order in the table.
struct InstructionCase {
    const char* name;
    std::vector<uint8_t> code;  // placed at before.pc
    Registers before;
    // Written through the bus before the registers are loaded, so it can seed working RAM, high
    // RAM or the stack.
    std::vector<MemoryByte> memoryBefore;
    Registers after;
    // Only the addresses listed here are read back. A stray write elsewhere goes unseen unless a
    // row names its address, as the CALL NZ not taken row does with 0xDFEE, which must keep its
    // 0xAA.
    std::vector<MemoryByte> memoryAfter;
    // Clock cycles of the single step, with the taken and not taken forms of a conditional as
    // separate rows: JR NZ costs 12 when it jumps and 8 when it falls through.
    int32_t cycles;
};

// The designated initializers must follow the order of the fields in Registers, so f comes after a
// and before b. Some flag results are easy to misjudge. ADD SP,-1 on 0x0001 sets H and C because
// they come from the unsigned low-byte sum 0x01 + 0xFF = 0x100, although SP goes down to 0. ADD
// HL,SP adds 0xC080 and 0xDFF0 to 0x1A070: C is the carry out of bit 15 and H the carry out of bit
// 11, as 0x080 + 0xFF0 passes 0xFFF.
const InstructionCase instructionCases[] = {
    // Loads and 16-bit arithmetic
    {"NOP clears the low nibble of F", {0x00}, {.f = 0xFF}, {}, {.pc = 0x101, .f = 0xF0}, {}, 4},
    {"LD BC,d16", {0x01, 0x34, 0x12}, {}, {}, {.pc = 0x103, .b = 0x12, .c = 0x34}, {}, 12},
    {"LD DE,d16", {0x11, 0xCD, 0xAB}, {}, {}, {.pc = 0x103, .d = 0xAB, .e = 0xCD}, {}, 12},
    {"LD HL,d16", {0x21, 0x00, 0xD0}, {}, {}, {.pc = 0x103, .h = 0xD0, .l = 0x00}, {}, 12},
    {"LD SP,d16", {0x31, 0xFE, 0xFF}, {}, {}, {.pc = 0x103, .sp = 0xFFFE}, {}, 12},
    {"LD (BC),A", {0x02}, {.a = 0x5A, .b = 0xC1, .c = 0x23}, {},
     {.pc = 0x101, .a = 0x5A, .b = 0xC1, .c = 0x23}, {{0xC123, 0x5A}}, 8},
    {"LD (DE),A", {0x12}, {.a = 0xA5, .d = 0xC2, .e = 0x34}, {},
     {.pc = 0x101, .a = 0xA5, .d = 0xC2, .e = 0x34}, {{0xC234, 0xA5}}, 8},
    {"LD A,(BC)", {0x0A}, {.b = 0xC1, .c = 0x23}, {{0xC123, 0x77}},
     {.pc = 0x101, .a = 0x77, .b = 0xC1, .c = 0x23}, {}, 8},
    {"LD A,(DE)", {0x1A}, {.d = 0xC2, .e = 0x34}, {{0xC234, 0x88}},
     {.pc = 0x101, .a = 0x88, .d = 0xC2, .e = 0x34}, {}, 8},
    {"LD (HL+),A carries into H", {0x22}, {.a = 0x99, .l = 0xFF}, {},
     {.pc = 0x101, .a = 0x99, .h = 0xC1, .l = 0x00}, {{0xC0FF, 0x99}}, 8},
    {"LD (HL-),A borrows from H", {0x32}, {.a = 0x99, .h = 0xC1, .l = 0x00}, {},
     {.pc = 0x101, .a = 0x99, .h = 0xC0, .l = 0xFF}, {{0xC100, 0x99}}, 8},
    {"LD A,(HL+)", {0x2A}, {.l = 0xFF}, {{0xC0FF, 0x42}}, {.pc = 0x101, .a = 0x42, .h = 0xC1, .l = 0x00},
     {}, 8},
    {"LD A,(HL-)", {0x3A}, {.h = 0xC1, .l = 0x00}, {{0xC100, 0x24}},
     {.pc = 0x101, .a = 0x24, .h = 0xC0, .l = 0xFF}, {}, 8},
    {"INC BC leaves the flags", {0x03}, {.f = FZ | FN, .b = 0x00, .c = 0xFF}, {},
     {.pc = 0x101, .f = FZ | FN, .b = 0x01, .c = 0x00}, {}, 8},
    {"INC DE", {0x13}, {}, {}, {.pc = 0x101, .e = 0x56}, {}, 8},
    {"INC HL", {0x23}, {}, {}, {.pc = 0x101, .l = 0x81}, {}, 8},
    {"INC SP wraps", {0x33}, {.sp = 0xFFFF}, {}, {.pc = 0x101, .sp = 0x0000}, {}, 8},
    {"DEC BC", {0x0B}, {.b = 0x01, .c = 0x00}, {}, {.pc = 0x101, .b = 0x00, .c = 0xFF}, {}, 8},
    {"DEC DE wraps", {0x1B}, {.d = 0x00, .e = 0x00}, {}, {.pc = 0x101, .d = 0xFF, .e = 0xFF}, {}, 8},
    {"DEC HL", {0x2B}, {}, {}, {.pc = 0x101, .l = 0x7F}, {}, 8},
    {"DEC SP", {0x3B}, {}, {}, {.pc = 0x101, .sp = 0xDFEF}, {}, 8},
    {"LD (a16),SP", {0x08, 0x00, 0xC1}, {.sp = 0xBEEF}, {}, {.pc = 0x103, .sp = 0xBEEF},
     {{0xC100, 0xEF}, {0xC101, 0xBE}}, 20},
    {"LD SP,HL", {0xF9}, {}, {}, {.pc = 0x101, .sp = 0xC080}, {}, 8},
    {"LD (a16),A", {0xEA, 0x00, 0xC1}, {.a = 0x5A}, {}, {.pc = 0x103, .a = 0x5A}, {{0xC100, 0x5A}}, 16},
    {"LD A,(a16)", {0xFA, 0x00, 0xC1}, {}, {{0xC100, 0x5B}}, {.pc = 0x103, .a = 0x5B}, {}, 16},
    {"LDH (a8),A", {0xE0, 0x80}, {.a = 0x77}, {}, {.pc = 0x102, .a = 0x77}, {{0xFF80, 0x77}}, 12},
    {"LDH A,(a8)", {0xF0, 0x80}, {}, {{0xFF80, 0x99}}, {.pc = 0x102, .a = 0x99}, {}, 12},
    {"LD (C),A", {0xE2}, {.a = 0x66, .c = 0x81}, {}, {.pc = 0x101, .a = 0x66, .c = 0x81},
     {{0xFF81, 0x66}}, 8},
    {"LD A,(C)", {0xF2}, {.c = 0x82}, {{0xFF82, 0x44}}, {.pc = 0x101, .a = 0x44, .c = 0x82}, {}, 8},

    // 8-bit increments and decrements
    {"INC B half carry keeps C", {0x04}, {.f = FC, .b = 0x0F}, {}, {.pc = 0x101, .f = FH | FC, .b = 0x10},
     {}, 4},
    {"INC C clears N", {0x0C}, {.f = FN}, {}, {.pc = 0x101, .c = 0x34}, {}, 4},
    {"INC D", {0x14}, {}, {}, {.pc = 0x101, .d = 0x45}, {}, 4},
    {"INC E half carry", {0x1C}, {.e = 0x7F}, {}, {.pc = 0x101, .f = FH, .e = 0x80}, {}, 4},
    {"INC H", {0x24}, {}, {}, {.pc = 0x101, .h = 0xC1}, {}, 4},
    {"INC L", {0x2C}, {.l = 0x1F}, {}, {.pc = 0x101, .f = FH, .l = 0x20}, {}, 4},
    {"INC A to zero", {0x3C}, {.a = 0xFF}, {}, {.pc = 0x101, .a = 0x00, .f = FZ | FH}, {}, 4},
    {"DEC B to zero", {0x05}, {.b = 0x01}, {}, {.pc = 0x101, .f = FZ | FN, .b = 0x00}, {}, 4},
    {"DEC C half borrow", {0x0D}, {.c = 0x10}, {}, {.pc = 0x101, .f = FN | FH, .c = 0x0F}, {}, 4},
    {"DEC D", {0x15}, {}, {}, {.pc = 0x101, .f = FN, .d = 0x43}, {}, 4},
    {"DEC E", {0x1D}, {.f = FZ}, {}, {.pc = 0x101, .f = FN, .e = 0x54}, {}, 4},
    {"DEC H half borrow", {0x25}, {}, {}, {.pc = 0x101, .f = FN | FH, .h = 0xBF}, {}, 4},
    {"DEC L half borrow", {0x2D}, {}, {}, {.pc = 0x101, .f = FN | FH, .l = 0x7F}, {}, 4},
    {"DEC A wraps and keeps C", {0x3D}, {.a = 0x00, .f = FC}, {}, {.pc = 0x101, .a = 0xFF, .f = FN | FH | FC},
     {}, 4},
    {"INC (HL)", {0x34}, {}, {{0xC080, 0xFF}}, {.pc = 0x101, .f = FZ | FH}, {{0xC080, 0x00}}, 12},
    {"DEC (HL)", {0x35}, {}, {{0xC080, 0x00}}, {.pc = 0x101, .f = FN | FH}, {{0xC080, 0xFF}}, 12},

    // Immediate loads
    {"LD B,d8", {0x06, 0x9A}, {}, {}, {.pc = 0x102, .b = 0x9A}, {}, 8},
    {"LD C,d8", {0x0E, 0x9B}, {}, {}, {.pc = 0x102, .c = 0x9B}, {}, 8},
    {"LD D,d8", {0x16, 0x9C}, {}, {}, {.pc = 0x102, .d = 0x9C}, {}, 8},
    {"LD E,d8", {0x1E, 0x9D}, {}, {}, {.pc = 0x102, .e = 0x9D}, {}, 8},
    {"LD H,d8", {0x26, 0x9E}, {}, {}, {.pc = 0x102, .h = 0x9E}, {}, 8},
    {"LD L,d8", {0x2E, 0x9F}, {}, {}, {.pc = 0x102, .l = 0x9F}, {}, 8},
    {"LD A,d8", {0x3E, 0xA0}, {}, {}, {.pc = 0x102, .a = 0xA0}, {}, 8},
    {"LD (HL),d8", {0x36, 0x5C}, {}, {}, {.pc = 0x102}, {{0xC080, 0x5C}}, 12},

    // Rotates of A always clear Z
    {"RLCA", {0x07}, {.a = 0x85, .f = FZ}, {}, {.pc = 0x101, .a = 0x0B, .f = FC}, {}, 4},
    {"RRCA", {0x0F}, {.a = 0x01}, {}, {.pc = 0x101, .a = 0x80, .f = FC}, {}, 4},
    {"RLA to zero leaves Z clear", {0x17}, {.a = 0x80}, {}, {.pc = 0x101, .a = 0x00, .f = FC}, {}, 4},
    {"RLA takes C in", {0x17}, {.a = 0x01, .f = FC}, {}, {.pc = 0x101, .a = 0x03}, {}, 4},
    {"RRA takes C in", {0x1F}, {.a = 0x01, .f = FC}, {}, {.pc = 0x101, .a = 0x80, .f = FC}, {}, 4},
    {"RRA", {0x1F}, {.a = 0x02, .f = FN | FH}, {}, {.pc = 0x101, .a = 0x01}, {}, 4},

    // ADD HL,rr keeps Z
    {"ADD HL,BC half carry", {0x09}, {.f = FZ | FN, .b = 0x00, .c = 0x01, .h = 0x0F, .l = 0xFF}, {},
     {.pc = 0x101, .f = FZ | FH, .b = 0x00, .c = 0x01, .h = 0x10, .l = 0x00}, {}, 8},
    {"ADD HL,DE carry", {0x19}, {.d = 0x80, .e = 0x00, .h = 0x80, .l = 0x00}, {},
     {.pc = 0x101, .f = FC, .d = 0x80, .e = 0x00, .h = 0x00, .l = 0x00}, {}, 8},
    {"ADD HL,HL", {0x29}, {.h = 0x0F, .l = 0xFF}, {}, {.pc = 0x101, .f = FH, .h = 0x1F, .l = 0xFE}, {}, 8},
    {"ADD HL,SP", {0x39}, {}, {}, {.pc = 0x101, .f = FH | FC, .h = 0xA0, .l = 0x70}, {}, 8},

    // SP plus a signed byte
    {"ADD SP,2 clears Z and N", {0xE8, 0x02}, {.sp = 0xFFF8, .f = FZ | FN}, {}, {.pc = 0x102, .sp = 0xFFFA},
     {}, 16},
    {"ADD SP,-1", {0xE8, 0xFF}, {.sp = 0x0001}, {}, {.pc = 0x102, .sp = 0x0000, .f = FH | FC}, {}, 16},
    {"LD HL,SP+2", {0xF8, 0x02}, {.sp = 0xFFF8, .f = FZ | FN}, {},
     {.pc = 0x102, .sp = 0xFFF8, .h = 0xFF, .l = 0xFA}, {}, 12},
    {"LD HL,SP-1", {0xF8, 0xFF}, {.sp = 0x0001}, {},
     {.pc = 0x102, .sp = 0x0001, .f = FH | FC, .h = 0x00, .l = 0x00}, {}, 12},
    {"LD HL,SP+1 half carry only", {0xF8, 0x01}, {.sp = 0x000F}, {},
     {.pc = 0x102, .sp = 0x000F, .f = FH, .h = 0x00, .l = 0x10}, {}, 12},

    // DAA, CPL, SCF, CCF
    {"DAA after 0x45 + 0x38", {0x27}, {.a = 0x7D}, {}, {.pc = 0x101, .a = 0x83}, {}, 4},
    {"DAA after 0x83 - 0x38", {0x27}, {.a = 0x4B, .f = FN | FH}, {}, {.pc = 0x101, .a = 0x45, .f = FN}, {}, 4},
    {"DAA past 99 sets C", {0x27}, {.a = 0x9A}, {}, {.pc = 0x101, .a = 0x00, .f = FZ | FC}, {}, 4},
    {"DAA after 0x08 + 0x08", {0x27}, {.a = 0x10, .f = FH}, {}, {.pc = 0x101, .a = 0x16}, {}, 4},
    {"DAA after 0x10 - 0x20 keeps C", {0x27}, {.a = 0xF0, .f = FN | FC}, {},
     {.pc = 0x101, .a = 0x90, .f = FN | FC}, {}, 4},
    {"CPL", {0x2F}, {.a = 0x35, .f = FZ | FC}, {}, {.pc = 0x101, .a = 0xCA, .f = FZ | FN | FH | FC}, {}, 4},
    {"SCF", {0x37}, {.f = FZ | FN | FH}, {}, {.pc = 0x101, .f = FZ | FC}, {}, 4},
    {"CCF clears C", {0x3F}, {.f = FZ | FN | FH | FC}, {}, {.pc = 0x101, .f = FZ}, {}, 4},
    {"CCF sets C", {0x3F}, {.f = FN}, {}, {.pc = 0x101, .f = FC}, {}, 4},

    // Register to register
    {"LD B,C", {0x41}, {}, {}, {.pc = 0x101, .b = 0x33}, {}, 4},
    {"LD C,E", {0x4B}, {}, {}, {.pc = 0x101, .c = 0x55}, {}, 4},
    {"LD D,A", {0x57}, {}, {}, {.pc = 0x101, .d = 0x11}, {}, 4},
    {"LD E,L", {0x5D}, {}, {}, {.pc = 0x101, .e = 0x80}, {}, 4},
    {"LD H,B", {0x60}, {}, {}, {.pc = 0x101, .h = 0x22}, {}, 4},
    {"LD A,A", {0x7F}, {}, {}, {.pc = 0x101}, {}, 4},
    {"LD A,(HL)", {0x7E}, {}, {{0xC080, 0x3C}}, {.pc = 0x101, .a = 0x3C}, {}, 8},
    {"LD L,(HL)", {0x6E}, {}, {{0xC080, 0x12}}, {.pc = 0x101, .l = 0x12}, {}, 8},
    {"LD (HL),B", {0x70}, {}, {}, {.pc = 0x101}, {{0xC080, 0x22}}, 8},
    {"LD (HL),H", {0x74}, {}, {}, {.pc = 0x101}, {{0xC080, 0xC0}}, 8},
    {"LD (HL),A", {0x77}, {}, {}, {.pc = 0x101}, {{0xC080, 0x11}}, 8},
    {"HALT", {0x76}, {}, {}, {.pc = 0x101, .halted = true}, {}, 4},
    {"STOP skips its second byte", {0x10, 0x00}, {}, {}, {.pc = 0x102}, {}, 4},

    // ALU
    {"ADD A,B clears N and Z", {0x80}, {.f = FZ | FN}, {}, {.pc = 0x101, .a = 0x33}, {}, 4},
    {"ADD 0x3A + 0xC6", {0x81}, {.a = 0x3A, .c = 0xC6}, {}, {.pc = 0x101, .a = 0x00, .f = FZ | FH | FC, .c = 0xC6},
     {}, 4},
    {"ADC with carry in", {0x8A}, {.a = 0xE1, .f = FC, .d = 0x0F}, {}, {.pc = 0x101, .a = 0xF1, .f = FH, .d = 0x0F},
     {}, 4},
    {"ADC A,A carry out", {0x8F}, {.a = 0x80, .f = FC}, {}, {.pc = 0x101, .a = 0x01, .f = FC}, {}, 4},
    {"ADD A,(HL)", {0x86}, {.a = 0x0F}, {{0xC080, 0x01}}, {.pc = 0x101, .a = 0x10, .f = FH}, {}, 8},
    {"SUB 0x3E - 0x3E", {0x90}, {.a = 0x3E, .b = 0x3E}, {}, {.pc = 0x101, .a = 0x00, .f = FZ | FN, .b = 0x3E},
     {}, 4},
    {"SUB half borrow", {0x93}, {.a = 0x10, .e = 0x01}, {}, {.pc = 0x101, .a = 0x0F, .f = FN | FH, .e = 0x01},
     {}, 4},
    {"SBC 0x00 - 0xFF - C", {0x9A}, {.a = 0x00, .f = FC, .d = 0xFF}, {},
     {.pc = 0x101, .a = 0x00, .f = FZ | FN | FH | FC, .d = 0xFF}, {}, 4},
    {"SBC without carry", {0x98}, {.a = 0x20, .b = 0x10}, {}, {.pc = 0x101, .a = 0x10, .f = FN, .b = 0x10}, {}, 4},
    {"AND sets H", {0xA1}, {.a = 0xF0, .c = 0x0F}, {}, {.pc = 0x101, .a = 0x00, .f = FZ | FH, .c = 0x0F}, {}, 4},
    {"AND (HL)", {0xA6}, {.a = 0xFF, .f = FC}, {{0xC080, 0x3C}}, {.pc = 0x101, .a = 0x3C, .f = FH}, {}, 8},
    {"XOR A", {0xAF}, {.a = 0x5A, .f = FC | FN}, {}, {.pc = 0x101, .a = 0x00, .f = FZ}, {}, 4},
    {"XOR B", {0xA8}, {.a = 0xF0, .b = 0x0F}, {}, {.pc = 0x101, .a = 0xFF, .b = 0x0F}, {}, 4},
    {"OR H clears C", {0xB4}, {.a = 0x01, .f = FC}, {}, {.pc = 0x101, .a = 0xC1}, {}, 4},
    {"OR (HL) zero", {0xB6}, {.a = 0x00}, {{0xC080, 0x00}}, {.pc = 0x101, .a = 0x00, .f = FZ}, {}, 8},
    {"CP 0x40 leaves A", {0xB8}, {.a = 0x3E, .b = 0x40}, {}, {.pc = 0x101, .a = 0x3E, .f = FN | FC, .b = 0x40},
     {}, 4},
    {"CP (HL) equal", {0xBE}, {.a = 0x42}, {{0xC080, 0x42}}, {.pc = 0x101, .a = 0x42, .f = FZ | FN}, {}, 8},
    {"ADD A,d8", {0xC6, 0xC6}, {.a = 0x3A}, {}, {.pc = 0x102, .a = 0x00, .f = FZ | FH | FC}, {}, 8},
    {"ADC A,d8", {0xCE, 0x01}, {.a = 0xFE, .f = FC}, {}, {.pc = 0x102, .a = 0x00, .f = FZ | FH | FC}, {}, 8},
    {"SUB d8 borrows", {0xD6, 0x01}, {.a = 0x00}, {}, {.pc = 0x102, .a = 0xFF, .f = FN | FH | FC}, {}, 8},
    {"SBC A,d8", {0xDE, 0x01}, {.a = 0x10, .f = FC}, {}, {.pc = 0x102, .a = 0x0E, .f = FN | FH}, {}, 8},
    {"AND d8", {0xE6, 0x0F}, {.a = 0x3C}, {}, {.pc = 0x102, .a = 0x0C, .f = FH}, {}, 8},
    {"XOR d8", {0xEE, 0xFF}, {.a = 0x0F}, {}, {.pc = 0x102, .a = 0xF0}, {}, 8},
    {"OR d8", {0xF6, 0x00}, {.a = 0x00}, {}, {.pc = 0x102, .a = 0x00, .f = FZ}, {}, 8},
    {"CP d8", {0xFE, 0x3E}, {.a = 0x3E}, {}, {.pc = 0x102, .a = 0x3E, .f = FZ | FN}, {}, 8},

    // Relative jumps
    {"JR forward", {0x18, 0x05}, {}, {}, {.pc = 0x107}, {}, 12},
    {"JR to itself", {0x18, 0xFE}, {}, {}, {.pc = 0x100}, {}, 12},
    {"JR wraps past 0xFFFF", {0x18, 0x05}, {.pc = 0xFFFF}, {}, {.pc = 0x0006}, {}, 12},
    {"JR NZ taken", {0x20, 0x10}, {}, {}, {.pc = 0x112}, {}, 12},
    {"JR NZ not taken", {0x20, 0x10}, {.f = FZ}, {}, {.pc = 0x102, .f = FZ}, {}, 8},
    {"JR Z taken backwards", {0x28, 0xF0}, {.f = FZ}, {}, {.pc = 0x0F2, .f = FZ}, {}, 12},
    {"JR Z not taken", {0x28, 0xF0}, {}, {}, {.pc = 0x102}, {}, 8},
    {"JR NC taken", {0x30, 0x01}, {}, {}, {.pc = 0x103}, {}, 12},
    {"JR NC not taken", {0x30, 0x01}, {.f = FC}, {}, {.pc = 0x102, .f = FC}, {}, 8},
    {"JR C taken", {0x38, 0x7F}, {.f = FC}, {}, {.pc = 0x181, .f = FC}, {}, 12},
    {"JR C not taken", {0x38, 0x7F}, {}, {}, {.pc = 0x102}, {}, 8},

    // Jumps, calls, returns, stack
    {"JP a16", {0xC3, 0x50, 0x01}, {}, {}, {.pc = 0x0150}, {}, 16},
    {"JP NZ taken", {0xC2, 0x00, 0x40}, {}, {}, {.pc = 0x4000}, {}, 16},
    {"JP NZ not taken", {0xC2, 0x00, 0x40}, {.f = FZ}, {}, {.pc = 0x103, .f = FZ}, {}, 12},
    {"JP Z taken", {0xCA, 0x00, 0x40}, {.f = FZ}, {}, {.pc = 0x4000, .f = FZ}, {}, 16},
    {"JP NC not taken", {0xD2, 0x00, 0x40}, {.f = FC}, {}, {.pc = 0x103, .f = FC}, {}, 12},
    {"JP C taken", {0xDA, 0x00, 0x40}, {.f = FC}, {}, {.pc = 0x4000, .f = FC}, {}, 16},
    {"JP (HL)", {0xE9}, {}, {}, {.pc = 0xC080}, {}, 4},
    {"CALL a16", {0xCD, 0x34, 0x12}, {}, {}, {.pc = 0x1234, .sp = 0xDFEE}, {{0xDFEE, 0x03}, {0xDFEF, 0x01}}, 24},
    {"CALL NZ taken", {0xC4, 0x00, 0x20}, {}, {}, {.pc = 0x2000, .sp = 0xDFEE},
     {{0xDFEE, 0x03}, {0xDFEF, 0x01}}, 24},
    {"CALL NZ not taken", {0xC4, 0x00, 0x20}, {.f = FZ}, {{0xDFEE, 0xAA}}, {.pc = 0x103, .f = FZ},
     {{0xDFEE, 0xAA}}, 12},
    {"CALL Z taken", {0xCC, 0x00, 0x20}, {.f = FZ}, {}, {.pc = 0x2000, .sp = 0xDFEE, .f = FZ},
     {{0xDFEE, 0x03}, {0xDFEF, 0x01}}, 24},
    {"CALL NC not taken", {0xD4, 0x00, 0x20}, {.f = FC}, {}, {.pc = 0x103, .f = FC}, {}, 12},
    {"CALL C taken", {0xDC, 0x00, 0x20}, {.f = FC}, {}, {.pc = 0x2000, .sp = 0xDFEE, .f = FC},
     {{0xDFEE, 0x03}, {0xDFEF, 0x01}}, 24},
    {"RET", {0xC9}, {}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x1234, .sp = 0xDFF2}, {}, 16},
    {"RETI sets IME", {0xD9}, {}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x1234, .sp = 0xDFF2, .ime = true},
     {}, 20},
    {"RET NZ taken", {0xC0}, {}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x1234, .sp = 0xDFF2}, {}, 20},
    {"RET NZ not taken", {0xC0}, {.f = FZ}, {}, {.pc = 0x101, .f = FZ}, {}, 8},
    {"RET Z taken", {0xC8}, {.f = FZ}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x1234, .sp = 0xDFF2, .f = FZ},
     {}, 20},
    {"RET NC not taken", {0xD0}, {.f = FC}, {}, {.pc = 0x101, .f = FC}, {}, 8},
    {"RET C taken", {0xD8}, {.f = FC}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x1234, .sp = 0xDFF2, .f = FC},
     {}, 20},
    {"RST 00", {0xC7}, {}, {}, {.pc = 0x0000, .sp = 0xDFEE}, {{0xDFEE, 0x01}, {0xDFEF, 0x01}}, 16},
    {"RST 18", {0xDF}, {}, {}, {.pc = 0x0018, .sp = 0xDFEE}, {{0xDFEE, 0x01}, {0xDFEF, 0x01}}, 16},
    {"RST 38", {0xFF}, {}, {}, {.pc = 0x0038, .sp = 0xDFEE}, {{0xDFEE, 0x01}, {0xDFEF, 0x01}}, 16},
    {"PUSH BC", {0xC5}, {}, {}, {.pc = 0x101, .sp = 0xDFEE}, {{0xDFEE, 0x33}, {0xDFEF, 0x22}}, 16},
    {"PUSH DE", {0xD5}, {}, {}, {.pc = 0x101, .sp = 0xDFEE}, {{0xDFEE, 0x55}, {0xDFEF, 0x44}}, 16},
    {"PUSH HL", {0xE5}, {}, {}, {.pc = 0x101, .sp = 0xDFEE}, {{0xDFEE, 0x80}, {0xDFEF, 0xC0}}, 16},
    {"PUSH AF", {0xF5}, {.f = FZ | FC}, {}, {.pc = 0x101, .sp = 0xDFEE, .f = FZ | FC},
     {{0xDFEE, 0x90}, {0xDFEF, 0x11}}, 16},
    {"POP BC", {0xC1}, {}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x101, .sp = 0xDFF2, .b = 0x12, .c = 0x34},
     {}, 12},
    {"POP DE", {0xD1}, {}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x101, .sp = 0xDFF2, .d = 0x12, .e = 0x34},
     {}, 12},
    {"POP HL", {0xE1}, {}, {{0xDFF0, 0x34}, {0xDFF1, 0x12}}, {.pc = 0x101, .sp = 0xDFF2, .h = 0x12, .l = 0x34},
     {}, 12},
    {"POP AF keeps only the flag bits", {0xF1}, {}, {{0xDFF0, 0xFF}, {0xDFF1, 0x12}},
     {.pc = 0x101, .sp = 0xDFF2, .a = 0x12, .f = 0xF0}, {}, 12},
    {"DI", {0xF3}, {.ime = true}, {}, {.pc = 0x101}, {}, 4},
    {"EI", {0xFB}, {}, {}, {.pc = 0x101, .ime = true}, {}, 4},

    // CB prefix
    {"RLC B", {0xCB, 0x00}, {.b = 0x85}, {}, {.pc = 0x102, .f = FC, .b = 0x0B}, {}, 8},
    {"RRC C", {0xCB, 0x09}, {.c = 0x01}, {}, {.pc = 0x102, .f = FC, .c = 0x80}, {}, 8},
    {"RL D to zero", {0xCB, 0x12}, {.d = 0x80}, {}, {.pc = 0x102, .f = FZ | FC, .d = 0x00}, {}, 8},
    {"RR E takes C in", {0xCB, 0x1B}, {.f = FC, .e = 0x01}, {}, {.pc = 0x102, .f = FC, .e = 0x80}, {}, 8},
    {"SLA H", {0xCB, 0x24}, {.h = 0x80}, {}, {.pc = 0x102, .f = FZ | FC, .h = 0x00}, {}, 8},
    {"SRA on 0x81", {0xCB, 0x2D}, {.l = 0x81}, {}, {.pc = 0x102, .f = FC, .l = 0xC0}, {}, 8},
    {"SWAP A clears C", {0xCB, 0x37}, {.a = 0xF1, .f = FC}, {}, {.pc = 0x102, .a = 0x1F}, {}, 8},
    {"SWAP B zero", {0xCB, 0x30}, {.b = 0x00}, {}, {.pc = 0x102, .f = FZ, .b = 0x00}, {}, 8},
    {"SRL on 0x01", {0xCB, 0x3F}, {.a = 0x01}, {}, {.pc = 0x102, .a = 0x00, .f = FZ | FC}, {}, 8},
    {"BIT 0,A set keeps C and clears N", {0xCB, 0x47}, {.a = 0x01, .f = FN | FC}, {},
     {.pc = 0x102, .a = 0x01, .f = FH | FC}, {}, 8},
    {"BIT 3,B clear", {0xCB, 0x58}, {}, {}, {.pc = 0x102, .f = FZ | FH}, {}, 8},
    {"BIT 7,(HL) clear", {0xCB, 0x7E}, {}, {{0xC080, 0x7F}}, {.pc = 0x102, .f = FZ | FH}, {{0xC080, 0x7F}}, 16},
    // DIV is cleared by any write: BIT must leave it as it was.
    {"BIT 7,(HL) writes nothing", {0xCB, 0x7E}, {.h = 0xFF, .l = 0x04}, {}, {.pc = 0x102, .f = FH, .h = 0xFF, .l = 0x04},
     {{0xFF04, 0xCF}}, 16},
    {"RES 3,(HL) keeps the flags", {0xCB, 0x9E}, {.f = FZ | FC}, {{0xC080, 0xFF}}, {.pc = 0x102, .f = FZ | FC},
     {{0xC080, 0xF7}}, 16},
    {"RES 0,A", {0xCB, 0x87}, {.a = 0xFF}, {}, {.pc = 0x102, .a = 0xFE}, {}, 8},
    {"SET 7,L", {0xCB, 0xFD}, {.l = 0x01}, {}, {.pc = 0x102, .l = 0x81}, {}, 8},
    {"SET 0,(HL)", {0xCB, 0xC6}, {}, {{0xC080, 0x00}}, {.pc = 0x102}, {{0xC080, 0x01}}, 16},
    {"RLC (HL)", {0xCB, 0x06}, {}, {{0xC080, 0x80}}, {.pc = 0x102, .f = FC}, {{0xC080, 0x01}}, 16},
    {"SRL (HL)", {0xCB, 0x3E}, {}, {{0xC080, 0x02}}, {.pc = 0x102}, {{0xC080, 0x01}}, 16},
    {"SWAP (HL)", {0xCB, 0x36}, {}, {{0xC080, 0xAB}}, {.pc = 0x102}, {{0xC080, 0xBA}}, 16},
};

// Gives each test a new machine with a blank 32 KB ROM at power-on state. Tests that loop over
// many cases call restart between them instead of building another machine, which would take more
// of the general stack each time.
class CpuTest : public ::testing::Test {
protected:
    // Must stay the first member. Members are built in order, so the stack's mark is taken before
    // the machine and the ROM are pushed, and they are destroyed in reverse, so the memory is
    // given back last.
    GeneralStackScope scope;
    TestMachine machine = makeTestMachine();
    // The test keeps this pointer to patch opcodes and handlers straight into the image. The size
    // must match the memset in restart.
    uint8_t* rom = mapBlankRom(&machine, 0x8000);
    // These shortcuts stay valid across restart, because the records are cleared in place and not
    // pushed again.
    CPU* cpu = machine.cpu;
    MMU* mmu = machine.mmu;

    // Returns to power-on between cases. The debug record is not part of the reset, so breakpoints
    // and a recorded hit survive it and have to be changed by the test itself.
    void restart() {
        // The reset keeps the mapped cartridge, so code left by the previous case would stay in
        // the ROM without this.
        memset(rom, 0, 0x8000);
        resetTestMachine(&machine);
    }

    // Code below 0x8000 goes into the ROM image; anything above through the bus.
    void place(uint16_t address, const std::vector<uint8_t>& bytes) {
        for (uint8_t byte : bytes) {
            // On the bus, addresses below 0x8000 belong to the cartridge, where a write is not an
            // ordinary store, so the ROM bytes are set in the image directly.
            if (address < 0x8000) rom[address] = byte;
            else writeByte(byte, address, mmu, nullptr);
            // The cast wraps the address past 0xFFFF. The wrapping JR case needs this: its opcode
            // goes to 0xFFFF through the bus and its offset to ROM address 0x0000. The jump then
            // lands on 0x0001 + 5 = 0x0006.
            address = (uint16_t)(address + 1);
        }
    }

    // Replaces the power-on registers with the case's own. It has to come after restart, which
    // would set them back.
    void load(const Registers& r) {
        cpu->PC = r.pc;
        cpu->SP = r.sp;
        cpu->A = r.a;
        cpu->F = r.f;
        cpu->B = r.b;
        cpu->C = r.c;
        cpu->D = r.d;
        cpu->E = r.e;
        cpu->H = r.h;
        cpu->L = r.l;
        // With requests pending, setting this makes the next step begin with a dispatch. The table
        // cases leave the request bits at zero, so their ime value alone changes nothing in the
        // flow.
        cpu->enableInterrupts = r.ime;
        cpu->isHalted = r.halted;
    }

    // Uses EXPECT throughout, so one failing case reports every register that differs. The
    // caller's SCOPED_TRACE tells which case it was.
    void expectRegisters(const Registers& r) {
        EXPECT_EQ(cpu->PC, r.pc);
        EXPECT_EQ(cpu->SP, r.sp);
        EXPECT_EQ(cpu->A, r.a);
        EXPECT_EQ(cpu->F, r.f);
        EXPECT_EQ(cpu->B, r.b);
        EXPECT_EQ(cpu->C, r.c);
        EXPECT_EQ(cpu->D, r.d);
        EXPECT_EQ(cpu->E, r.e);
        EXPECT_EQ(cpu->H, r.h);
        EXPECT_EQ(cpu->L, r.l);
        EXPECT_EQ(cpu->enableInterrupts, r.ime);
        EXPECT_EQ(cpu->isHalted, r.halted);
    }

    // One step can be more than one opcode's work: a pending interrupt is dispatched first and the
    // handler's first instruction runs in the same call. instructionCycles then covers that step
    // alone, while totalCycles keeps adding up.
    void step() { executeInstruction(cpu, mmu, machine.debug); }

    // Sets the enable and request bits in the record, without going through the bus. It overwrites
    // the interrupt switch as well, so a test that wants the current value kept has to pass it
    // again.
    void request(uint8_t enabled, uint8_t requested, bool ime) {
        cpu->enableInterrupts = ime;
        mmu->enabledInterrupts = enabled;
        mmu->requestedInterrupts = requested;
    }
};

// Runs each row from a clean machine. The order is fixed: the reset first, since it clears memory
// and registers, then code and memory, then the registers, then the step.
TEST_F(CpuTest, InstructionTable) {
    for (const InstructionCase& c : instructionCases) {
        SCOPED_TRACE(c.name);
        restart();
        place(c.before.pc, c.code);
        // Comes after restart because the reset would wipe these bytes, and before load, so that
        // the case's registers are the last thing set.
        for (const MemoryByte& m : c.memoryBefore) writeByte(m.value, m.address, mmu, nullptr);
        load(c.before);
        step();
        expectRegisters(c.after);
        // Reading through the bus lets a row check a device register too. The BIT row on 0xFF04
        // expects the divider's power-on 0xCF, which a write-back would have cleared.
        for (const MemoryByte& m : c.memoryAfter) {
            EXPECT_EQ(readByte(m.address, mmu), m.value) << "at " << std::hex << m.address;
        }
        EXPECT_EQ(cpu->instructionCycles, c.cycles);
        // The total equals the step's own cycles because the reset started it at zero. This
        // catches a path that sets one counter but not the other.
        EXPECT_EQ(cpu->totalCycles, c.cycles);
        EXPECT_FALSE(cpu->didHitIllegalOpcode);
    }
}

// Cycles of every opcode in its not-taken form, row by row (0 = undefined opcode).
// The prefix 0xCB is checked with the prefixed table below.
constexpr uint8_t opcodeCycles[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x00
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 0x10
    8,  12, 8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x20
    8,  12, 8,  8,  12, 12, 12, 4,  8,  8,  8,  8,  4,  4,  8,  4,   // 0x30
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x40
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x50
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x60
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x70
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x80
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x90
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xA0
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xB0
    8,  12, 12, 16, 12, 16, 8,  16, 8,  16, 12, 8,  12, 24, 8,  16,  // 0xC0
    8,  12, 12, 0,  12, 16, 8,  16, 8,  20, 12, 0,  12, 0,  8,  16,  // 0xD0
    12, 12, 8,  0,  0,  16, 8,  16, 16, 4,  16, 0,  0,  0,  8,  16,  // 0xE0
    12, 12, 8,  4,  0,  16, 8,  16, 12, 8,  16, 4,  0,  0,  8,  16,  // 0xF0
};

// Bytes of every opcode when it falls through; 0 where it always transfers control.
constexpr uint8_t opcodeLengths[256] = {
    1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,  // 0x00
    2, 3, 1, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 0x10
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 0x20
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 0x30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x70
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xA0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xB0
    1, 1, 3, 0, 3, 1, 2, 0, 1, 0, 3, 2, 3, 0, 2, 0,  // 0xC0
    1, 1, 3, 0, 3, 1, 2, 0, 1, 0, 3, 0, 3, 0, 2, 0,  // 0xD0
    2, 1, 1, 0, 0, 1, 2, 0, 2, 0, 3, 0, 0, 0, 2, 0,  // 0xE0
    2, 1, 1, 1, 0, 1, 2, 0, 2, 1, 3, 1, 0, 0, 2, 0,  // 0xF0
};

// Checks timing and size only, with operand bytes of zero; results are the instruction table's
// job. Conditionals are measured in their falling-through form, the one both tables hold.
TEST_F(CpuTest, EveryOpcodeHasItsCyclesAndLength) {
    for (int op = 0; op < 256; ++op) {
        // A zero marks an undefined opcode, which stops in place and has a test of its own. 0xCB
        // depends on its second byte.
        if (op == 0xCB || opcodeCycles[op] == 0) continue;
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << op);
        restart();
        rom[0x100] = (uint8_t)op;
        // Make every conditional fail: NZ and NC see their flag set, Z and C see it clear.
        int condition = (op >> 3) & 3;
        // Bits 3 and 4 of a conditional opcode give its condition, 0 to 3 for NZ, Z, NC and C. For
        // JR NZ, 0x20 >> 3 is 4, and 4 & 3 is 0, so Z is set and the jump fails. Other opcodes get
        // a flag by the same sum, which does not change their cycles. BC and DE are moved to
        // 0xC100 and 0xC255 so that stores through them land in working RAM.
        load({.f = (uint8_t)(condition == 0 ? FZ : condition == 2 ? FC : 0), .b = 0xC1, .c = 0x00, .d = 0xC2});
        step();
        EXPECT_EQ(cpu->instructionCycles, opcodeCycles[op]);
        // Opcodes that always transfer control end at their target and not behind their own bytes,
        // so only their cycles are checked here.
        if (opcodeLengths[op] != 0) {
            EXPECT_EQ(cpu->PC, 0x100 + opcodeLengths[op]);
        }
    }
}

// Covers the whole prefixed range for time and size, leaving the results to the next test. The
// prefix and its second byte run as one step.
TEST_F(CpuTest, EveryPrefixedOpcodeTakesTwoBytesAndSixteenCyclesOnHL) {
    for (int second = 0; second < 256; ++second) {
        SCOPED_TRACE(testing::Message() << "CB 0x" << std::hex << second);
        restart();
        rom[0x100] = 0xCB;
        rom[0x101] = (uint8_t)second;
        load({});
        step();
        // The low three bits select the operand and 6 stands for (HL), whose memory access makes
        // the step 16 cycles where a register takes 8.
        EXPECT_EQ(cpu->instructionCycles, (second & 7) == 6 ? 16 : 8);
        EXPECT_EQ(cpu->PC, 0x102);
    }
}

// Every row of the prefixed table on every operand, against a plain model of it.
TEST_F(CpuTest, PrefixedOperationsReachEveryOperand) {
    // Zero, each end bit alone, both end bits, a mixed pattern and all ones. The end bits are the
    // ones that leave through carry: 0x80 shifted left gives a zero result with carry set.
    const uint8_t samples[] = {0x00, 0x01, 0x80, 0x81, 0x5A, 0xFF};
    for (int second = 0; second < 256; ++second) {
        for (uint8_t v : samples) {
            // The second value is the flag mask itself, so it can go straight into F. The cast
            // gives both list entries one type, which the loop needs to deduce the list.
            for (uint8_t carry : {(uint8_t)0, FC}) {
                SCOPED_TRACE(testing::Message() << "CB 0x" << std::hex << second << " on 0x" << (int)v
                                                << " carry " << (int)carry);
                restart();
                rom[0x100] = 0xCB;
                rom[0x101] = (uint8_t)second;
                // The second byte splits into operation, bit number and operand. 0xFD is 11 111
                // 101 in binary: SET, bit 7, operand 5, which is L.
                int operand = second & 7;
                int bit = (second >> 3) & 7;
                Registers before = {.f = carry};
                // Pointers into the before state, in the order the operand bits use. Slot 6 means
                // (HL) and has no register, so it is null and must be tested for before use.
                uint8_t* slots[8] = {&before.b, &before.c, &before.d, &before.e, &before.h, &before.l, nullptr,
                                     &before.a};
                // Changes before, so it has to happen ahead of load. With H or L as the operand HL
                // no longer points to 0xC080, which does no harm because memory is not used then.
                if (operand != 6) *slots[operand] = v;
                load(before);
                // For the (HL) operand no register slot was changed, so HL still holds its default
                // and points here.
                if (operand == 6) writeByte(v, 0xC080, mmu, nullptr);

                uint32_t result = v;
                uint8_t flags = 0;
                // The flag mask turned into 0 or 1, so that it can be shifted into either end of
                // the byte.
                uint8_t c = carry ? 1 : 0;
                // Rows 0 to 7 are the rotates, shifts and SWAP, one row for each eight opcodes.
                // From row 8 on, the same bits hold a bit number, so BIT, RES and SET share the
                // default branch.
                switch (second >> 3) {
                    // The bit that leaves at the top comes back at the bottom and is copied to
                    // carry: 0x85 becomes 0x0B with C set.
                    case 0: result = (uint8_t)(v << 1 | v >> 7); flags = (v >> 7) ? FC : 0; break;
                    case 1: result = (uint8_t)(v >> 1 | v << 7); flags = (v & 1) ? FC : 0; break;
                    case 2: result = (uint8_t)(v << 1 | c); flags = (v >> 7) ? FC : 0; break;
                    // The old carry enters at bit 7 while bit 0 becomes the new carry, so 0x01
                    // with carry set gives 0x80 with carry still set.
                    case 3: result = (uint8_t)(v >> 1 | c << 7); flags = (v & 1) ? FC : 0; break;
                    case 4: result = (uint8_t)(v << 1); flags = (v >> 7) ? FC : 0; break;
                    // The sign bit stays in place as the rest moves right: 0x81 gives 0x40 | 0x80
                    // = 0xC0, and the lost bit 0 sets carry.
                    case 5: result = (uint8_t)(v >> 1 | (v & 0x80)); flags = (v & 1) ? FC : 0; break;
                    case 6: result = (uint8_t)(v >> 4 | v << 4); flags = 0; break;
                    case 7: result = (uint8_t)(v >> 1); flags = (v & 1) ? FC : 0; break;
                    default:
                        // RES and SET leave F as it was, and F held nothing but the carry on
                        // entry.
                        flags = carry;
                        if (second < 0x80) {
                            // BIT sets Z when the tested bit is 0, sets H, clears N and keeps
                            // carry. The result stays v, so an operand changed by BIT would fail
                            // the comparison below.
                            flags = (uint8_t)(FH | carry | ((v >> bit) & 1 ? 0 : FZ));
                        } else if (second < 0xC0) {
                            result = (uint8_t)(v & ~(1 << bit));
                        } else {
                            result = (uint8_t)(v | (1 << bit));
                        }
                        break;
                }
                // Z follows the result only for the rotates, shifts and SWAP. RES 0 on 0x01 also
                // yields zero but must leave Z clear.
                if (second < 0x40 && result == 0) flags |= FZ;
                step();
                // The same order as the slots above, now pointing at the live CPU to pick up the
                // operand after the step.
                const uint8_t* registers[8] = {&cpu->B, &cpu->C, &cpu->D, &cpu->E,
                                               &cpu->H, &cpu->L, nullptr, &cpu->A};
                uint8_t actual = operand == 6 ? readByte(0xC080, mmu) : *registers[operand];
                EXPECT_EQ(actual, result);
                EXPECT_EQ(cpu->F, flags);
            }
        }
    }
}

// The eleven opcodes listed here are the zero entries of the cycle table. Each must raise the
// illegal flag and leave the registers and PC as they were.
TEST_F(CpuTest, UndefinedOpcodesStopInPlace) {
    for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << (int)op);
        restart();
        rom[0x100] = op;
        // INC A behind the undefined opcode: running on past it would change A as well as PC.
        rom[0x101] = 0x3C;
        // Interrupts are switched on, but the reset left no request pending, so no dispatch can
        // move PC. The switch itself must survive the illegal opcode.
        Registers before = {.f = FZ | FC, .ime = true};
        load(before);
        step();
        EXPECT_TRUE(cpu->didHitIllegalOpcode);
        expectRegisters(before);
        // The halted progress still costs time, so the clock moves on by 4 cycles.
        EXPECT_EQ(cpu->instructionCycles, 4);
        EXPECT_EQ(cpu->totalCycles, 4);
        // The next call meets the same opcode again.
        step();
        EXPECT_EQ(cpu->PC, 0x100);
    }
}

// Follows a whole dispatch from the power-on registers, where SP is 0xFFFE and A is 0x01, through
// the handler's first instruction and one step beyond it.
TEST_F(CpuTest, DispatchPushesPCRunsTheHandlerAndAddsTwenty) {
    rom[0x100] = 0x00;
    rom[0x40] = 0x3E;  // LD A,0x99 in the V-blank handler
    rom[0x41] = 0x99;
    // Bits 0 and 2 are both enabled and requested. The lower one wins, which is the V-blank vector
    // at 0x40.
    request(0x05, 0x05, true);
    step();
    // The vector plus the two bytes of LD A,d8, which ran in the same step as the dispatch.
    EXPECT_EQ(cpu->PC, 0x42);
    EXPECT_EQ(cpu->A, 0x99);
    EXPECT_EQ(cpu->SP, 0xFFFC);
    // The NOP at 0x100 has not run, so its own address is pushed and a return would resume with
    // it.
    EXPECT_EQ(readWord(0xFFFC, mmu), 0x0100);
    // Only the request that was served is cleared.
    EXPECT_EQ(mmu->requestedInterrupts, 0x04);
    EXPECT_FALSE(cpu->enableInterrupts);
    // The first number is the handler's LD A,d8, the second the dispatch itself.
    EXPECT_EQ(cpu->instructionCycles, 8 + 20);
    EXPECT_EQ(cpu->totalCycles, 28);
    // IME is off now: the timer request stays pending.
    step();
    EXPECT_EQ(cpu->PC, 0x43);
    EXPECT_EQ(mmu->requestedInterrupts, 0x04);
    EXPECT_EQ(cpu->instructionCycles, 4);
}

// The vector is 0x40 plus 8 times the number of the lowest bit that is both enabled and requested.
// With 0x1E enabled and 0x1F requested bit 0 is masked out, so bit 1 goes to 0x48 and 0x1F without
// 0x02 leaves 0x1D.
TEST_F(CpuTest, DispatchTakesTheLowestPendingBit) {
    struct PriorityCase {
        uint8_t enabled, requested;
        uint16_t vector;
        // What must remain in the request bits, including requests that were not enabled.
        uint8_t requestedAfter;
    };
    const PriorityCase cases[] = {
        {0x1F, 0x01, 0x40, 0x00}, {0x1F, 0x02, 0x48, 0x00}, {0x1F, 0x04, 0x50, 0x00},
        {0x1F, 0x08, 0x58, 0x00}, {0x1F, 0x10, 0x60, 0x00}, {0x1F, 0x18, 0x58, 0x10},
        {0x1E, 0x1F, 0x48, 0x1D}, {0x10, 0xFF, 0x60, 0xEF},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "IE 0x" << std::hex << (int)c.enabled << " IF 0x" << (int)c.requested);
        restart();
        request(c.enabled, c.requested, true);
        step();
        EXPECT_EQ(cpu->PC, c.vector + 1);  // the handler's NOP has run
        EXPECT_EQ(mmu->requestedInterrupts, c.requestedAfter);
        // Twenty for the dispatch and four for the NOP at the vector, as the blank ROM has one at
        // each of them.
        EXPECT_EQ(cpu->instructionCycles, 24);
    }
}

// Only bits 0 to 4 have a vector. A match on bit 5 alone ends the halt and is charged the
// dispatch's 20 cycles, but nothing is pushed, no request is cleared and the program goes on with
// INC A.
TEST_F(CpuTest, PendingBitsWithoutVectorCountAsDispatchAndKeepIME) {
    rom[0x100] = 0x3C;  // INC A
    // Puts the CPU into the halted state without running a HALT first.
    cpu->isHalted = true;
    request(0xE0, 0x20, true);
    step();
    EXPECT_FALSE(cpu->isHalted);
    EXPECT_TRUE(cpu->enableInterrupts);
    EXPECT_EQ(cpu->PC, 0x101);
    EXPECT_EQ(cpu->A, 0x02);
    EXPECT_EQ(cpu->SP, 0xFFFE);
    EXPECT_EQ(mmu->requestedInterrupts, 0x20);
    EXPECT_EQ(cpu->instructionCycles, 24);
}

// The request stays pending and the NOP at 0x100 runs as usual, without the 20 extra cycles.
TEST_F(CpuTest, NoDispatchWhileIMEIsClear) {
    request(0x01, 0x01, false);
    step();
    EXPECT_EQ(cpu->PC, 0x101);
    EXPECT_EQ(cpu->SP, 0xFFFE);
    EXPECT_EQ(mmu->requestedInterrupts, 0x01);
    EXPECT_EQ(cpu->instructionCycles, 4);
}

// A pending request ends a halt even with interrupts off, but then there is no dispatch and the
// request stays set.
TEST_F(CpuTest, HaltWithIMEClearResumesWithTheNextInstruction) {
    place(0x100, {0x76, 0x3C, 0x00});  // HALT; INC A; NOP
    step();
    EXPECT_TRUE(cpu->isHalted);
    EXPECT_EQ(cpu->PC, 0x101);
    // A halted step keeps the clock going by 4 cycles with PC still on the byte after HALT.
    step();  // idles
    EXPECT_TRUE(cpu->isHalted);
    EXPECT_EQ(cpu->PC, 0x101);
    EXPECT_EQ(cpu->A, 0x01);
    EXPECT_EQ(cpu->instructionCycles, 4);
    EXPECT_EQ(cpu->totalCycles, 8);

    // Waking takes no step of its own: the same call that ends the halt runs INC A, for its plain
    // 4 cycles.
    request(0x04, 0x04, false);
    step();
    EXPECT_FALSE(cpu->isHalted);
    EXPECT_EQ(cpu->A, 0x02);
    EXPECT_EQ(cpu->PC, 0x102);
    EXPECT_EQ(cpu->instructionCycles, 4);
    EXPECT_EQ(mmu->requestedInterrupts, 0x04);
    step();  // INC A runs once only
    EXPECT_EQ(cpu->A, 0x02);
    EXPECT_EQ(cpu->PC, 0x103);
}

// The pushed address is 0x0101, the byte after HALT, so returning from the handler does not halt
// again. PC ends at 0x51, behind the NOP at the timer vector 0x50.
TEST_F(CpuTest, HaltWithIMESetWakesIntoTheHandler) {
    place(0x100, {0x76, 0x00});
    cpu->enableInterrupts = true;
    step();
    EXPECT_TRUE(cpu->isHalted);
    // Passes true again because request also writes the interrupt switch.
    request(0x04, 0x04, true);
    step();
    EXPECT_FALSE(cpu->isHalted);
    EXPECT_EQ(readWord(cpu->SP, mmu), 0x0101);
    EXPECT_EQ(cpu->PC, 0x51);
    EXPECT_EQ(cpu->instructionCycles, 24);
}

// The request is pending before EI runs. The EI step itself does not dispatch, and the next one
// does so ahead of INC A, so 0x0101 is pushed and A keeps its power-on 0x01.
TEST_F(CpuTest, EIDispatchesBeforeTheFollowingInstruction) {
    place(0x100, {0xFB, 0x3C});  // EI; INC A
    request(0x01, 0x01, false);
    step();
    EXPECT_TRUE(cpu->enableInterrupts);
    EXPECT_EQ(cpu->PC, 0x101);
    EXPECT_EQ(cpu->instructionCycles, 4);
    step();
    EXPECT_EQ(readWord(cpu->SP, mmu), 0x0101);
    EXPECT_EQ(cpu->PC, 0x41);
    EXPECT_EQ(cpu->A, 0x01);
    EXPECT_EQ(cpu->instructionCycles, 24);
}

// The request is raised after DI has run, with the switch passed as DI left it. The second step
// then runs the NOP and leaves the request in place.
TEST_F(CpuTest, DIBlocksTheNextDispatch) {
    place(0x100, {0xF3, 0x00});
    cpu->enableInterrupts = true;
    step();
    EXPECT_FALSE(cpu->enableInterrupts);
    request(0x01, 0x01, false);
    step();
    EXPECT_EQ(cpu->PC, 0x102);
    EXPECT_EQ(mmu->requestedInterrupts, 0x01);
}

// A breakpoint on a vector lets the dispatch finish but holds back the handler's first
// instruction. PC is pushed, the request is cleared and interrupts are off, so continuing starts
// the handler cleanly at 0x48.
TEST_F(CpuTest, BreakpointOnTheVectorStopsBeforeTheHandler) {
    DebugState* debug = machine.debug;
    debug->debuggerShown = true;
    debug->breakpoints[0] = Breakpoint{BreakpointPC, true, false, CompareEqual};
    // The vector of request bit 1, the one raised below.
    debug->breakpoints[0].target.address = 0x0048;
    debug->breakpointCount = 1;
    // A start other than zero shows that the 20 cycles of the dispatch are added to the running
    // total even though the step stops early.
    cpu->totalCycles = 1000;
    request(0x02, 0x02, true);
    step();
    EXPECT_EQ(debug->hitBreakpoint, &debug->breakpoints[0]);
    EXPECT_EQ(cpu->PC, 0x48);
    EXPECT_EQ(cpu->SP, 0xFFFC);
    EXPECT_EQ(mmu->requestedInterrupts, 0x00);
    EXPECT_FALSE(cpu->enableInterrupts);
    EXPECT_EQ(cpu->instructionCycles, 20) << "the dispatch's own cycles, kept";
    EXPECT_EQ(cpu->totalCycles, 1020);

    // A breakpoint elsewhere, or one on the vector while the debugger is hidden,
    // lets the dispatch run the handler.
    for (bool shown : {true, false}) {
        restart();
        // The reset does not touch the debug record, so the hit from the previous run has to be
        // cleared by hand.
        debug->hitBreakpoint = nullptr;
        debug->debuggerShown = shown;
        // The first pass puts the breakpoint on another vector with the debugger shown, the second
        // on the right vector with the debugger hidden. Neither may stop the step.
        debug->breakpoints[0].target.address = shown ? 0x0040 : 0x0048;
        request(0x02, 0x02, true);
        step();
        EXPECT_EQ(debug->hitBreakpoint, nullptr);
        EXPECT_EQ(cpu->PC, 0x49);
        EXPECT_EQ(cpu->instructionCycles, 24);
    }
}

// The run loop notes where the steps that reach each mark end and goes on,
// and ends with the step that reaches the stop (a mark in that step is left
// to the caller) or once it has no room for another mark.
TEST_F(CpuTest, RunLoopNotesMarkedStepsAndEndsAtTheStop) {
    struct Case {
        const char* name;
        // The cycle at which the run ends, the first mark, and the distance from one mark to the
        // next.
        int32_t stop, markAt, markEvery;
        std::vector<int32_t> marks;
        // End of the step that reaches the stop. In the first case the stop is 100 and the step
        // from 96 ends at 108; the mark also due at 100 falls into that step and is not in the
        // list.
        int32_t endsAt;
    };
    // NOP (4), LD A,5 (8), LD BC,$1234 (12), JR back (12): steps end at
    // 4, 12, 24, 36, 40, 48, 60, 72, 76, 84, 96, 108, ...
    const Case cases[] = {
        {"MarksThenStop", 100, 10, 30, {12, 40, 72}, 108},
        {"MarkAtTheStopIsNotNoted", 40, 10, 30, {12}, 40},
        {"NoMarkBeforeTheStop", 30, 36, 30, {}, 36},
        {"NoMarks", 50, INT32_MAX, 95, {}, 60},
    };
    for (const Case& c : cases) {
        restart();
        // The offset 0xF8 is -8 and counts from 0x108, behind the JR, so the loop goes back to
        // 0x100. One round takes 36 cycles.
        place(0x100, {0x00, 0x3E, 0x05, 0x01, 0x34, 0x12, 0x18, 0xF8});
        LaggingDevices run{};
        RunLimit& limit = run.limit;
        limit.stop = c.stop;
        limit.markAt = c.markAt;
        limit.markEvery = c.markEvery;
        // The caller sets up the nearer of the two limits before the run starts. With INT32_MAX as
        // the first mark this is simply the stop.
        limit.next = c.markAt < c.stop ? c.markAt : c.stop;
        executeInstructions(cpu, mmu, machine.debug, &run);
        // Only the first markCount entries of the array belong to this run.
        EXPECT_EQ(std::vector<int32_t>(limit.marks, limit.marks + limit.markCount), c.marks) << c.name;
        // The run's own clock starts at zero like totalCycles after the reset, so both must end on
        // the same cycle.
        EXPECT_EQ(run.clock, c.endsAt) << c.name;
        EXPECT_EQ(cpu->totalCycles, c.endsAt) << c.name;
        // A and BC show that the instructions really ran inside the loop. Even the shortest run,
        // to cycle 36, gets through both loads.
        EXPECT_EQ(cpu->A, 0x05) << c.name;
        EXPECT_EQ(cpu->B << 8 | cpu->C, 0x1234) << c.name;
    }

    // Marks at every step of a run of NOPs: the one past the last room ends the run.
    restart();
    LaggingDevices run{};
    RunLimit& limit = run.limit;
    // Far beyond the marks, so that the full array and not the stop ends the run.
    limit.stop = 100000;
    // The first mark comes before the stop, so it is also the first limit to reach.
    limit.markAt = limit.next = 4;
    limit.markEvery = 4;
    executeInstructions(cpu, mmu, machine.debug, &run);
    // An ASSERT, because the next line reads the last entry and means nothing if the array was not
    // filled.
    ASSERT_EQ(limit.markCount, MaxStepMarks);
    EXPECT_EQ(limit.marks[MaxStepMarks - 1], 4 * MaxStepMarks);
    // The loop ends only when a mark finds no room, so one more NOP runs after the array is full.
    // That step's cycles count, though its mark is not stored.
    EXPECT_EQ(run.clock, 4 * MaxStepMarks + 4);
    EXPECT_EQ(cpu->PC, 0x100 + MaxStepMarks + 1);
}

}  // namespace
