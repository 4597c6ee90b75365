// The processor in the hardware timing model: every opcode as its machine
// cycles, each memory access in its own, with the devices brought up to that
// cycle before it. Interrupt dispatch takes five cycles and looks at IE and IF
// between its two pushes; EI takes effect after the next instruction; HALT
// with IME clear and an interrupt pending does not halt, and the next opcode
// is read twice.
#include <bit>

#include "core/debug_state.h"
#include "core/hardware_devices.h"
#include "core/hardware_timing.h"
#include "core/sound.h"
#include "core/step.h"

namespace {

// The access sees the devices as the cycles before left them; its own cycle follows.
inline uint8_t readCycle(HardwareBus* b, uint16_t address) {
    uint8_t value = hardwareRead(b, address);
    machineCycle(b);
    return value;
}

// The store reaches the bus before this cycle's time passes, so the devices run this cycle with
// the new value already in place.
inline void writeCycle(HardwareBus* b, uint16_t address, uint8_t value) {
    hardwareWrite(b, address, value);
    machineCycle(b);
}

inline void internalCycle(HardwareBus* b) { machineCycle(b); }

// PC moves on only after the read cycle has passed, and the cast wraps it from 0xFFFF to 0x0000.
inline uint8_t fetch(HardwareBus* b) {
    uint8_t value = readCycle(b, b->cpu->PC);
    b->cpu->PC = (uint16_t)(b->cpu->PC + 1);
    return value;
}

// Two separate statements fix the order: the low byte comes first in memory, and C++ would not
// guarantee which of two fetches in one expression ran first.
inline uint16_t fetchWord(HardwareBus* b) {
    uint8_t low = fetch(b);
    uint8_t high = fetch(b);
    return (uint16_t)(high << 8 | low);
}

// SP drops before each write and the high byte goes first, so the word ends up little-endian. With
// SP at 0xFFFE, pushing 0x1234 puts 0x12 at 0xFFFD and 0x34 at 0xFFFC, where SP then stays.
inline void push(HardwareBus* b, uint16_t value) {
    CPU* cpu = b->cpu;
    cpu->SP = (uint16_t)(cpu->SP - 1);
    writeCycle(b, cpu->SP, (uint8_t)(value >> 8));
    cpu->SP = (uint16_t)(cpu->SP - 1);
    writeCycle(b, cpu->SP, (uint8_t)value);
}

// Mirrors push: the low byte is read at SP, the high byte one above it, and SP moves up after each
// read. It costs two cycles, and callers add any internal cycle themselves.
inline uint16_t pop(HardwareBus* b) {
    CPU* cpu = b->cpu;
    uint8_t low = readCycle(b, cpu->SP);
    cpu->SP = (uint16_t)(cpu->SP + 1);
    uint8_t high = readCycle(b, cpu->SP);
    cpu->SP = (uint16_t)(cpu->SP + 1);
    return (uint16_t)(high << 8 | low);
}

inline uint16_t pairBC(const CPU* c) { return (uint16_t)(c->B << 8 | c->C); }
inline uint16_t pairDE(const CPU* c) { return (uint16_t)(c->D << 8 | c->E); }
inline uint16_t pairHL(const CPU* c) { return (uint16_t)(c->H << 8 | c->L); }
inline void setHL(CPU* c, uint16_t v) {
    c->H = (uint8_t)(v >> 8);
    c->L = (uint8_t)v;
}

// Pairs 0..3 of LD rr,d16, INC rr, DEC rr, ADD HL,rr: BC, DE, HL, SP.
inline uint16_t getPair(const CPU* c, int p) {
    switch (p) {
    case 0: return pairBC(c);
    case 1: return pairDE(c);
    case 2: return pairHL(c);
    default: return c->SP;
    }
}

inline void setPair(CPU* c, int p, uint16_t v) {
    switch (p) {
    case 0: c->B = (uint8_t)(v >> 8); c->C = (uint8_t)v; break;
    case 1: c->D = (uint8_t)(v >> 8); c->E = (uint8_t)v; break;
    case 2: setHL(c, v); break;
    default: c->SP = v; break;
    }
}

// Register numbers as the opcodes encode them. Number 6 means the byte at HL and has no pointer;
// here it would fall through to A, so readR and writeR take it out first.
inline uint8_t* regPointer(CPU* c, int r) {
    switch (r) {
    case 0: return &c->B;
    case 1: return &c->C;
    case 2: return &c->D;
    case 3: return &c->E;
    case 4: return &c->H;
    case 5: return &c->L;
    default: return &c->A;
    }
}

// Costs a machine cycle only for operand 6, which is how the (HL) forms of an instruction become
// longer than the register forms without code of their own.
inline uint8_t readR(HardwareBus* b, int r) {
    if (r == 6) return readCycle(b, pairHL(b->cpu));
    return *regPointer(b->cpu, r);
}

inline void writeR(HardwareBus* b, int r, uint8_t v) {
    if (r == 6) {
        writeCycle(b, pairHL(b->cpu), v);
    } else {
        *regPointer(b->cpu, r) = v;
    }
}

// Operations 0..7 are bits 3..5 of the opcode, shared by the register forms and the immediate
// forms. Results are computed in int so that carry shows as a value above 0xFF and borrow as a
// negative one. F is rebuilt whole each time, so any flag not named in a case ends up clear.
inline void alu(CPU* c, int op, uint8_t v) {
    uint8_t a = c->A;
    switch (op) {
    case 0: {  // ADD
        int r = a + v;
        // Half carry comes from adding the low nibbles alone. With A = 0x3A and v = 0xC6 the sum
        // is 0x100: A becomes 0, 0xA + 6 exceeds 0xF, and Z, H and C are all set.
        c->F = (uint8_t)(((r & 0xFF) == 0 ? FlagZ : 0) | (((a & 0xF) + (v & 0xF)) > 0xF ? FlagH : 0) |
                         (r > 0xFF ? FlagC : 0));
        c->A = (uint8_t)r;
        break;
    }
    case 1: {  // ADC
        // The old carry has to be read before F is overwritten, and it counts in the nibble sum as
        // well as in the full one.
        int carry = (c->F & FlagC) ? 1 : 0;
        int r = a + v + carry;
        c->F = (uint8_t)(((r & 0xFF) == 0 ? FlagZ : 0) | (((a & 0xF) + (v & 0xF) + carry) > 0xF ? FlagH : 0) |
                         (r > 0xFF ? FlagC : 0));
        c->A = (uint8_t)r;
        break;
    }
    case 2:    // SUB
    // CP sets the flags of a subtraction but leaves A alone. For A = 0x10 and v = 0x20, r is -16,
    // so C is set, H is not, and SUB would store 0xF0.
    case 7: {  // CP
        int r = a - v;
        c->F = (uint8_t)(((r & 0xFF) == 0 ? FlagZ : 0) | FlagN | ((a & 0xF) < (v & 0xF) ? FlagH : 0) |
                         (r < 0 ? FlagC : 0));
        if (op == 2) c->A = (uint8_t)r;
        break;
    }
    case 3: {  // SBC
        int carry = (c->F & FlagC) ? 1 : 0;
        int r = a - v - carry;
        // The nibble comparison is done in int, so a low nibble of 0xF plus the carry makes 16 and
        // borrows whatever A holds.
        c->F = (uint8_t)(((r & 0xFF) == 0 ? FlagZ : 0) | FlagN | ((a & 0xF) < (v & 0xF) + carry ? FlagH : 0) |
                         (r < 0 ? FlagC : 0));
        c->A = (uint8_t)r;
        break;
    }
    case 4:
        c->A = a & v;
        c->F = (uint8_t)((c->A == 0 ? FlagZ : 0) | FlagH);
        break;
    case 5:
        c->A = a ^ v;
        c->F = (uint8_t)(c->A == 0 ? FlagZ : 0);
        break;
    default:
        c->A = a | v;
        c->F = (uint8_t)(c->A == 0 ? FlagZ : 0);
        break;
    }
}

// The carry flag passes through untouched, unlike ADD with 1. Half carry follows from the old
// value: only a low nibble of 0xF overflows.
inline uint8_t increment(CPU* c, uint8_t v) {
    uint8_t r = (uint8_t)(v + 1);
    c->F = (uint8_t)((c->F & FlagC) | (r == 0 ? FlagZ : 0) | ((v & 0xF) == 0xF ? FlagH : 0));
    return r;
}

// Keeps the carry flag as increment does. A low nibble of 0 has to borrow, so 0x10 becomes 0x0F
// with H set.
inline uint8_t decrement(CPU* c, uint8_t v) {
    uint8_t r = (uint8_t)(v - 1);
    c->F = (uint8_t)((c->F & FlagC) | (r == 0 ? FlagZ : 0) | FlagN | ((v & 0xF) == 0 ? FlagH : 0));
    return r;
}

// The CB-prefixed rotates, shifts and SWAP, by bits 3..5 of the opcode.
inline uint8_t shift(CPU* c, int op, uint8_t v) {
    // RL and RR take their incoming bit from the old carry flag, so F may be replaced only after
    // the switch. RL of 0x80 with carry clear gives 0 and sets both Z and C.
    uint8_t r;
    bool carry;
    switch (op) {
    case 0: carry = v & 0x80; r = (uint8_t)(v << 1 | v >> 7); break;                       // RLC
    case 1: carry = v & 1; r = (uint8_t)(v >> 1 | v << 7); break;                          // RRC
    case 2: carry = v & 0x80; r = (uint8_t)(v << 1 | ((c->F & FlagC) ? 1 : 0)); break;     // RL
    case 3: carry = v & 1; r = (uint8_t)(v >> 1 | ((c->F & FlagC) ? 0x80 : 0)); break;     // RR
    case 4: carry = v & 0x80; r = (uint8_t)(v << 1); break;                                // SLA
    case 5: carry = v & 1; r = (uint8_t)((v >> 1) | (v & 0x80)); break;                    // SRA
    case 6: carry = false; r = (uint8_t)(v << 4 | v >> 4); break;                          // SWAP
    default: carry = v & 1; r = (uint8_t)(v >> 1); break;                                  // SRL
    }
    c->F = (uint8_t)((r == 0 ? FlagZ : 0) | (carry ? FlagC : 0));
    return r;
}

// The two condition bits of conditional jumps, calls and returns: 0 is Z clear, 1 is Z set, 2 is C
// clear, 3 is C set.
inline bool condition(const CPU* c, int cc) {
    switch (cc) {
    case 0: return !(c->F & FlagZ);
    case 1: return (c->F & FlagZ) != 0;
    case 2: return !(c->F & FlagC);
    default: return (c->F & FlagC) != 0;
    }
}

// The offset is signed for the result but unsigned for the flags, which come from adding the low
// bytes. Base 0x0001 with offset 0xFF (-1) gives 0x0000 with H and C set; Z stays clear although
// the result is zero.
inline uint16_t addSigned(CPU* c, uint16_t base, uint8_t offset) {
    uint16_t r = (uint16_t)(base + (int8_t)offset);
    c->F = (uint8_t)((((base & 0xF) + (offset & 0xF)) > 0xF ? FlagH : 0) |
                     (((base & 0xFF) + offset) > 0xFF ? FlagC : 0));
    return r;
}

void executeCB(HardwareBus* b) {
    CPU* c = b->cpu;
    uint8_t op = fetch(b);
    int r = op & 7;
    int n = (op >> 3) & 7;
    // With operand 6 this read is a cycle and the write back another, so those forms take four
    // cycles with the two fetches. BIT writes nothing back and takes three.
    uint8_t v = readR(b, r);
    switch (op >> 6) {
    case 0: writeR(b, r, shift(c, n, v)); break;
    // BIT sets Z when the tested bit is 0, sets H, clears N and keeps the carry.
    case 1: c->F = (uint8_t)((c->F & FlagC) | FlagH | ((v & (1 << n)) ? 0 : FlagZ)); break;
    case 2: writeR(b, r, (uint8_t)(v & ~(1 << n))); break;
    default: writeR(b, r, (uint8_t)(v | (1 << n))); break;
    }
}

// STOP: the system clock stands (as in the other model) and the divider restarts.
[[gnu::noinline]] void stop(HardwareBus* b) {
    // The byte after STOP is stepped over without a bus read, so it takes no cycle.
    CPU* c = b->cpu;
    c->PC = (uint16_t)(c->PC + 1);
    writeHardwareDivider(b);
    c->stopHeldButtons = (uint8_t)(heldButtons(&b->mmu->joyPad) & selectedButtons(&b->mmu->joyPad));
    c->isStopped = true;
}

// With IME set and an interrupt already pending the processor still halts, but the next runStep
// finds it pending, wakes it without idling and dispatches. The mask keeps the five interrupt
// bits.
[[gnu::noinline]] void executeHalt(HardwareBus* b) {
    CPU* c = b->cpu;
    uint8_t pending = (uint8_t)(b->mmu->enabledInterrupts & b->mmu->requestedInterrupts & 0x1F);
    if (!c->enableInterrupts && pending) {
        b->hw->haltBug = true;
    } else {
        c->isHalted = true;
    }
}

constexpr bool isUndefined(int op) {
    return op == 0xD3 || op == 0xDB || op == 0xDD || op == 0xE3 || op == 0xE4 || op == 0xEB || op == 0xEC ||
           op == 0xED || op == 0xF4 || op == 0xFC || op == 0xFD;
}

// Runs one opcode whose fetch cycle runStep has already spent, so each case adds only the cycles
// after the first. PC normally stands just past the opcode. The order of accesses and internal
// cycles within a case decides what the devices show to each access, so it is part of the
// behaviour.
void execute(HardwareBus* b, uint8_t op) {
    CPU* c = b->cpu;
    int high = (op >> 3) & 7;
    int low = op & 7;
    int pair = (op >> 4) & 3;
    if (op >= 0x40 && op < 0x80) {
        // By its bit pattern 0x76 would be a load from (HL) to (HL), so it must be caught before
        // the general load below.
        if (op == 0x76) {
            executeHalt(b);
            return;
        }
        // LD B,B and LD D,D change no register, which lets them double as debugger signals; both
        // still go on to the ordinary load.
        if (op == 0x40) {
            DebugState* d = b->debug;
            // The illegal-opcode flag is borrowed here to end the run loop. The run functions
            // clear it again when hitBreakpoint shows that the stop came from sourceStop.
            if (ldBBArmed(d) && stopAtSourceBreakpoint(d)) [[unlikely]] c->didHitIllegalOpcode = true;
        } else if (op == 0x52) {
            // PC is already past the opcode, so PC - 1 is the address of the LD D,D itself.
            if (messagesArmed(b->debug)) [[unlikely]] takeDebugMessage((uint16_t)(c->PC - 1), b->mmu, b->debug);
        }
        writeR(b, high, readR(b, low));
        return;
    }
    if (op >= 0x80 && op < 0xC0) {
        alu(c, high, readR(b, low));
        return;
    }
    switch (op) {
    case 0x00: return;
    case 0x10: stop(b); return;
    case 0x01: case 0x11: case 0x21: case 0x31: setPair(c, pair, fetchWord(b)); return;
    case 0x02: writeCycle(b, pairBC(c), c->A); return;
    case 0x12: writeCycle(b, pairDE(c), c->A); return;
    case 0x22: { uint16_t hl = pairHL(c); writeCycle(b, hl, c->A); setHL(c, (uint16_t)(hl + 1)); return; }
    case 0x32: { uint16_t hl = pairHL(c); writeCycle(b, hl, c->A); setHL(c, (uint16_t)(hl - 1)); return; }
    case 0x0A: c->A = readCycle(b, pairBC(c)); return;
    case 0x1A: c->A = readCycle(b, pairDE(c)); return;
    case 0x2A: { uint16_t hl = pairHL(c); c->A = readCycle(b, hl); setHL(c, (uint16_t)(hl + 1)); return; }
    case 0x3A: { uint16_t hl = pairHL(c); c->A = readCycle(b, hl); setHL(c, (uint16_t)(hl - 1)); return; }
    // The 16-bit INC and DEC touch no flags, and cost one internal cycle beyond the fetch.
    case 0x03: case 0x13: case 0x23: case 0x33:
        setPair(c, pair, (uint16_t)(getPair(c, pair) + 1));
        internalCycle(b);
        return;
    case 0x0B: case 0x1B: case 0x2B: case 0x3B:
        setPair(c, pair, (uint16_t)(getPair(c, pair) - 1));
        internalCycle(b);
        return;
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x34: case 0x3C:
        // For 0x34 the read and the write back are separate cycles, three in all with the fetch;
        // the register forms take one.
        writeR(b, high, increment(c, readR(b, high)));
        return;
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x35: case 0x3D:
        writeR(b, high, decrement(c, readR(b, high)));
        return;
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x36: case 0x3E:
        writeR(b, high, fetch(b));
        return;
    // The four accumulator rotates share shift with the CB forms, but leave Z clear even when A
    // becomes 0, hence the mask down to the carry.
    case 0x07: c->A = shift(c, 0, c->A); c->F &= FlagC; return;
    case 0x0F: c->A = shift(c, 1, c->A); c->F &= FlagC; return;
    case 0x17: c->A = shift(c, 2, c->A); c->F &= FlagC; return;
    case 0x1F: c->A = shift(c, 3, c->A); c->F &= FlagC; return;
    case 0x08: {
        uint16_t address = fetchWord(b);
        writeCycle(b, address, (uint8_t)c->SP);
        writeCycle(b, (uint16_t)(address + 1), (uint8_t)(c->SP >> 8));
        return;
    }
    // Z survives, and half carry is the carry out of bit 11. HL = 0x8000 added to itself gives
    // 0x10000: HL becomes 0 and C is set, with Z unchanged.
    case 0x09: case 0x19: case 0x29: case 0x39: {
        uint16_t hl = pairHL(c), v = getPair(c, pair);
        int r = hl + v;
        c->F = (uint8_t)((c->F & FlagZ) | (((hl & 0xFFF) + (v & 0xFFF)) > 0xFFF ? FlagH : 0) |
                         (r > 0xFFFF ? FlagC : 0));
        setHL(c, (uint16_t)r);
        internalCycle(b);
        return;
    }
    // The offset counts from the address after the operand. A jump at 0x0150 with 0xFE (-2) starts
    // from 0x0152 and lands on itself.
    case 0x18: {
        int8_t e = (int8_t)fetch(b);
        internalCycle(b);
        c->PC = (uint16_t)(c->PC + e);
        return;
    }
    // The operand is fetched whether or not the jump is taken: two cycles when it is not, three
    // when it is.
    case 0x20: case 0x28: case 0x30: case 0x38: {
        int8_t e = (int8_t)fetch(b);
        if (condition(c, (op >> 3) & 3)) {
            internalCycle(b);
            c->PC = (uint16_t)(c->PC + e);
        }
        return;
    }
    case 0x27: {  // DAA
        int a = c->A;
        uint8_t f = c->F;
        if (!(f & FlagN)) {
            // The upper correction is decided before the lower one is added, which is why it
            // compares with 0x99 and not with the high digit alone. For 0x9A both apply: 0xFA,
            // then 0x100, leaving A = 0 with Z and C set. For 0x7D only the 6 is added, giving
            // 0x83.
            if ((f & FlagC) || a > 0x99) {
                a += 0x60;
                f |= FlagC;
            }
            if ((f & FlagH) || (a & 0xF) > 9) a += 6;
        } else {
            // After a subtraction the flags alone decide, since the digits do not show whether a
            // borrow happened. The carry is kept as it was.
            if (f & FlagC) a -= 0x60;
            if (f & FlagH) a -= 6;
        }
        c->A = (uint8_t)a;
        c->F = (uint8_t)((f & (FlagN | FlagC)) | (c->A == 0 ? FlagZ : 0));
        return;
    }
    case 0x2F: c->A = (uint8_t)~c->A; c->F |= FlagN | FlagH; return;
    case 0x37: c->F = (uint8_t)((c->F & FlagZ) | FlagC); return;
    case 0x3F: c->F = (uint8_t)((c->F & FlagZ) | ((c->F & FlagC) ? 0 : FlagC)); return;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
        // Testing the condition costs a cycle of its own, so a return not taken lasts two cycles
        // and a taken one five, against four for the plain return below.
        internalCycle(b);
        if (condition(c, (op >> 3) & 3)) {
            c->PC = pop(b);
            internalCycle(b);
        }
        return;
    case 0xC9: c->PC = pop(b); internalCycle(b); return;
    case 0xD9:
        c->PC = pop(b);
        internalCycle(b);
        // RETI sets IME directly, without the delay of EI, so a pending interrupt can be
        // dispatched at the start of the next step.
        c->enableInterrupts = true;
        return;
    case 0xC1: case 0xD1: case 0xE1: {
        uint16_t v = pop(b);
        setPair(c, pair, v);
        return;
    }
    case 0xF1: {
        uint16_t v = pop(b);
        c->A = (uint8_t)(v >> 8);
        // The low four bits of F do not exist as flags; dropping them here keeps whatever the
        // stack held from appearing in a later PUSH AF.
        c->F = (uint8_t)(v & 0xF0);
        return;
    }
    case 0xC5: case 0xD5: case 0xE5:
        internalCycle(b);
        push(b, getPair(c, pair));
        return;
    case 0xF5:
        internalCycle(b);
        push(b, (uint16_t)(c->A << 8 | (c->F & 0xF0)));
        return;
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
        uint16_t target = fetchWord(b);
        if (condition(c, (op >> 3) & 3)) {
            internalCycle(b);
            c->PC = target;
        }
        return;
    }
    case 0xC3: {
        uint16_t target = fetchWord(b);
        internalCycle(b);
        c->PC = target;
        return;
    }
    // No internal cycle here: unlike the other jumps it is finished within its fetch.
    case 0xE9: c->PC = pairHL(c); return;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: {
        uint16_t target = fetchWord(b);
        if (condition(c, (op >> 3) & 3)) {
            internalCycle(b);
            // Both operand bytes have been fetched by now, so the PC pushed is the instruction
            // after the call. Three cycles when not taken, six when taken.
            push(b, c->PC);
            c->PC = target;
        }
        return;
    }
    case 0xCD: {
        uint16_t target = fetchWord(b);
        internalCycle(b);
        push(b, c->PC);
        c->PC = target;
        return;
    }
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        internalCycle(b);
        push(b, c->PC);
        // Bits 3..5 of the opcode are the target itself: 0xEF & 0x38 is 0x28.
        c->PC = (uint16_t)(op & 0x38);
        return;
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        alu(c, high, fetch(b));
        return;
    case 0xCB: executeCB(b); return;
    case 0xE0: writeCycle(b, (uint16_t)(0xFF00 | fetch(b)), c->A); return;
    case 0xF0: { uint16_t address = (uint16_t)(0xFF00 | fetch(b)); c->A = readCycle(b, address); return; }
    case 0xE2: writeCycle(b, (uint16_t)(0xFF00 | c->C), c->A); return;
    case 0xF2: c->A = readCycle(b, (uint16_t)(0xFF00 | c->C)); return;
    case 0xEA: { uint16_t address = fetchWord(b); writeCycle(b, address, c->A); return; }
    case 0xFA: { uint16_t address = fetchWord(b); c->A = readCycle(b, address); return; }
    // Takes one internal cycle more than LD HL,SP+e below, which does the same sum: four cycles
    // against three.
    case 0xE8: {
        uint8_t e = fetch(b);
        c->SP = addSigned(c, c->SP, e);
        internalCycle(b);
        internalCycle(b);
        return;
    }
    case 0xF8: {
        uint8_t e = fetch(b);
        setHL(c, addSigned(c, c->SP, e));
        internalCycle(b);
        return;
    }
    case 0xF9: c->SP = pairHL(c); internalCycle(b); return;
    case 0xF3:
        // DI acts at once. After EI directly followed by DI, runStep has already turned the
        // pending EI into IME before this opcode ran, so clearing IME is what leaves interrupts
        // off.
        c->enableInterrupts = false;
        b->hw->eiPending = false;
        return;
    // IME itself stays unchanged here; runStep sets it after the next step's interrupt check, so
    // that one instruction runs before a dispatch can happen.
    case 0xFB: b->hw->eiPending = true; return;
    default:
        if (isUndefined(op)) {
            // The processor locks up; the run ends here, as in the other model.
            c->PC = (uint16_t)(c->PC - 1);
            // With PC back on the opcode, a further step would read the same byte again instead of
            // running on past it.
            c->didHitIllegalOpcode = true;
        }
        return;
    }
}

// Five cycles: two internal, PC's high byte pushed, IE AND IF looked at (the
// push may have changed IE), the low byte pushed, then PC set. Nothing left
// pending by then sends the processor to 0x0000.
[[gnu::noinline]] void dispatchInterrupt(HardwareBus* b) {
    CPU* c = b->cpu;
    MMU* m = b->mmu;
    c->enableInterrupts = false;
    internalCycle(b);
    internalCycle(b);
    c->SP = (uint16_t)(c->SP - 1);
    writeCycle(b, c->SP, (uint8_t)(c->PC >> 8));
    // The choice is made between the pushes. With SP at 0x0000 the high byte goes to 0xFFFF, which
    // is IE, and counts here; a low byte landing there comes too late to matter.
    uint8_t pending = (uint8_t)(m->enabledInterrupts & m->requestedInterrupts & 0x1F);
    c->SP = (uint16_t)(c->SP - 1);
    writeCycle(b, c->SP, (uint8_t)c->PC);
    if (pending) {
        // The lowest set bit wins, and only its request is cleared, so others wait their turn. Bit
        // 2 leads to 0x40 + 16 = 0x50.
        int bit = std::countr_zero(pending);
        m->requestedInterrupts = (uint8_t)(m->requestedInterrupts & ~(1u << bit));
        c->PC = (uint16_t)(0x40 + 8 * bit);
    } else {
        c->PC = 0;
    }
    internalCycle(b);
}

inline uint8_t pendingInterrupts(const MMU* m) { return (uint8_t)(m->enabledInterrupts & m->requestedInterrupts & 0x1F); }

// One step: a halted processor's idle cycles until something is pending (at
// most up to `until` cycles of the call), a dispatch, then one instruction.
// False when the step only idled.
inline bool runStep(HardwareBus* b, int32_t until) {
    CPU* c = b->cpu;
    HardwareTiming* hw = b->hw;
    if (c->isHalted) [[unlikely]] {
        while (!pendingInterrupts(b->mmu)) {
            // Up to the cycle before the next device's work, in one go.
            int32_t idle = cyclesToDeviceWork(hw) - 1;
            // Cycles left in the call, in machine cycles rounded up. The skip stops one short of
            // both this and the next device work, because the internalCycle after it runs the last
            // one in full. With 4 clocks left, left is 1, nothing is skipped and one cycle passes.
            int32_t left = (until - b->cycles + 3) >> 2;
            if (idle >= left) idle = left - 1;
            if (idle > 0) skipCycles(b, idle);
            internalCycle(b);
            // The processor stays halted when the budget runs out, so the next call resumes
            // idling, or wakes if this last cycle raised a request.
            if (b->cycles >= until) return false;
        }
        c->isHalted = false;
    }
    // A dispatch does not end the step: the handler's first instruction runs in it too, and its
    // cycles are counted together.
    if (c->enableInterrupts && pendingInterrupts(b->mmu)) [[unlikely]] dispatchInterrupt(b);
    // This must come after the dispatch check above. The other way round, an interrupt could be
    // taken straight after EI, before the instruction that follows it.
    if (hw->eiPending) [[unlikely]] {
        hw->eiPending = false;
        c->enableInterrupts = true;
    }
    uint8_t op = readCycle(b, c->PC);
    // After the HALT case PC stays where it is for one fetch, so the byte just run as an opcode is
    // read again, as the next opcode or as this one's operand.
    if (!hw->haltBug) [[likely]] {
        c->PC = (uint16_t)(c->PC + 1);
    } else {
        hw->haltBug = false;
    }
    execute(b, op);
    return true;
}

// The timing model counts in its own wider divider; this copies the upper byte into the MMU's
// field so that it is current when a run returns.
void syncDivider(HardwareBus* b) { b->mmu->divider = (uint8_t)(b->hw->divider >> 8); }

// A stopped processor stands with its clock; the steps pass time as the other model's.
int32_t standStopped(CPU* cpu, int32_t cycles) {
    // Time is handed back in whole machine cycles and never as zero, so a caller's loop always
    // advances: 0 gives 4, 5 gives 8.
    cpu->instructionCycles = 4;
    return cycles <= 4 ? 4 : (cycles + 3) & ~3;
}

}  // namespace

// Runs until at least budget clock cycles have passed and returns how many did. Instructions are
// not split, so the result can exceed the budget by the tail of the last one. An illegal opcode or
// a debugger stop can end it early.
int32_t runHardwareInstructions(CPU* cpu, MMU* mmu, DebugState* debug, HardwareTiming* hardware, int32_t volume,
                                int32_t budget) {
    if (cpu->isStopped && staysStopped(cpu, mmu)) return standStopped(cpu, budget);
    // A breakpoint already hit on entry also selects the slow path, where the loop leaves after a
    // single step while it remains set.
    bool armed = refreshArming(debug) || (debug && debug->hitBreakpoint);
    if (armed) {
        int32_t ran = 0;
        while (ran < budget) {
            stepHardwareInstruction(cpu, mmu, debug, hardware, volume);
            ran += cpu->instructionCycles;
            if (cpu->didHitIllegalOpcode || cpu->isStopped || debug->hitBreakpoint != nullptr) break;
        }
        if (cpu->didHitIllegalOpcode && debug->hitBreakpoint == &debug->sourceStop) cpu->didHitIllegalOpcode = false;
        return ran;
    }
    // The last field is watched. False lets hardwareWriteOther store to work RAM and high RAM
    // directly, past the debugger's checks, which is right only because the armed case has
    // returned above.
    HardwareBus bus = {cpu, mmu, debug, hardware, volume, 0, false};
    refreshDividerWatch(hardware, mmu);
    int32_t last = 0;
    while (bus.cycles < budget) {
        last = bus.cycles;
        runStep(&bus, budget);
        if (cpu->didHitIllegalOpcode | cpu->isStopped) break;
    }
    // Sound owed in soundBehind and the divider copy are settled once per run, after the loop, so
    // both are up to date for the caller.
    catchSoundUp(&bus);
    syncDivider(&bus);
    // Holds the length of the last step alone, while totalCycles takes the whole run.
    cpu->instructionCycles = bus.cycles - last;
    cpu->totalCycles += bus.cycles;
    if (cpu->didHitIllegalOpcode && debug && debug->hitBreakpoint == &debug->sourceStop) {
        cpu->didHitIllegalOpcode = false;
    }
    // When STOP ran partway through, the rest of the budget passes as stopped time, so the caller
    // still gets a full slice.
    if (cpu->isStopped && bus.cycles < budget) return bus.cycles + standStopped(cpu, budget - bus.cycles);
    return bus.cycles;
}

void stepHardwareInstruction(CPU* cpu, MMU* mmu, DebugState* debug, HardwareTiming* hardware, int32_t volume) {
    if (cpu->isStopped && staysStopped(cpu, mmu)) {
        standStopped(cpu, 4);
        return;
    }
    bool armed = refreshArming(debug);
    // Kept from before the step because checkRunControl compares them with where the instruction
    // left the processor.
    uint16_t pcBefore = cpu->PC, spBefore = cpu->SP;
    HardwareBus bus = {cpu, mmu, debug, hardware, volume, 0, armed};
    refreshDividerWatch(hardware, mmu);
    // A halted step idles one cycle, as the other model's idle step.
    bool ran = runStep(&bus, 4);
    catchSoundUp(&bus);
    syncDivider(&bus);
    cpu->instructionCycles = bus.cycles;
    cpu->totalCycles += bus.cycles;
    if (debug && cpu->didHitIllegalOpcode && debug->hitBreakpoint == &debug->sourceStop) {
        cpu->didHitIllegalOpcode = false;
    }
    // The PC breakpoint is tested against the instruction about to run, not the one just finished.
    // Steps that only idled, or that left the processor halted, are passed over, and a breakpoint
    // already hit during the step is not replaced.
    if (armed && ran && !cpu->didHitIllegalOpcode && !cpu->isHalted && debug->hitBreakpoint == nullptr) {
        Breakpoint* hit = nullptr;
        if (checkPcBreakpoint(cpu->PC, mmu, debug, &hit)) debug->hitBreakpoint = hit;
        if (debug->runControl.kind != RunControlNone) checkRunControl(pcBefore, spBefore, cpu, mmu, debug);
    }
}
