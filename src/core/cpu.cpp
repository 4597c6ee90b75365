// The Game Boy processor: interrupt dispatch and the whole instruction set.
// Each opcode is a specialisation of one template, so operand decoding happens at
// compile time and the dispatch is a single jump table.
#include "core/cpu.h"

#include <array>
#include <bit>

#include "core/debug_state.h"
#include "core/mmu.h"
#include "core/step.h"
#include "core/timer.h"

namespace {

// Register operand index: 0..7 = B, C, D, E, H, L, (HL), A. Index 6 never reaches here.
template <int R>
inline uint8_t& reg(CPU* cpu) {
    static_assert(R >= 0 && R <= 7 && R != 6);
    if constexpr (R == 0) return cpu->B;
    else if constexpr (R == 1) return cpu->C;
    else if constexpr (R == 2) return cpu->D;
    else if constexpr (R == 3) return cpu->E;
    else if constexpr (R == 4) return cpu->H;
    else if constexpr (R == 5) return cpu->L;
    else return cpu->A;
}

inline uint16_t getHL(const CPU* cpu) { return (uint16_t)(cpu->H << 8 | cpu->L); }

inline void setHL(CPU* cpu, uint16_t value) {
    cpu->H = (uint8_t)(value >> 8);
    cpu->L = (uint8_t)value;
}

template <int R>
inline uint8_t readOperand(CPU* cpu, const MMU* mmu, LaggingDevices* lagging) {
    if constexpr (R == 6) return readBus(getHL(cpu), mmu, lagging);
    else return reg<R>(cpu);
}

template <int R>
inline void writeOperand(uint8_t value, CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    if constexpr (R == 6) writeBus(value, getHL(cpu), mmu, debug, lagging);
    else reg<R>(cpu) = value;
}

// Pairs of LD rr,d16, INC rr, DEC rr and ADD HL,rr: BC, DE, HL, SP.
template <int P>
inline uint16_t getPair(const CPU* cpu) {
    if constexpr (P == 0) return (uint16_t)(cpu->B << 8 | cpu->C);
    else if constexpr (P == 1) return (uint16_t)(cpu->D << 8 | cpu->E);
    else if constexpr (P == 2) return getHL(cpu);
    else return cpu->SP;
}

template <int P>
inline void setPair(CPU* cpu, uint16_t value) {
    if constexpr (P == 0) {
        cpu->B = (uint8_t)(value >> 8);
        cpu->C = (uint8_t)value;
    } else if constexpr (P == 1) {
        cpu->D = (uint8_t)(value >> 8);
        cpu->E = (uint8_t)value;
    } else if constexpr (P == 2) {
        setHL(cpu, value);
    } else {
        cpu->SP = value;
    }
}

// Pairs of PUSH and POP: BC, DE, HL, AF. Only the flag bits of F exist.
template <int P>
inline uint16_t getStackPair(const CPU* cpu) {
    if constexpr (P == 3) return (uint16_t)(cpu->A << 8 | cpu->F);
    else return getPair<P>(cpu);
}

template <int P>
inline void setStackPair(CPU* cpu, uint16_t value) {
    if constexpr (P == 3) {
        cpu->A = (uint8_t)(value >> 8);
        cpu->F = (uint8_t)(value & 0xF0);
    } else {
        setPair<P>(cpu, value);
    }
}

// NZ, Z, NC, C.
template <int Condition>
inline bool conditionHolds(const CPU* cpu) {
    if constexpr (Condition == 0) return !(cpu->F & FlagZ);
    else if constexpr (Condition == 1) return (cpu->F & FlagZ) != 0;
    else if constexpr (Condition == 2) return !(cpu->F & FlagC);
    else return (cpu->F & FlagC) != 0;
}

inline uint8_t zeroFlag(uint32_t result) { return (uint8_t)((result & 0xFF) == 0 ? FlagZ : 0); }

inline uint8_t carryIn(const CPU* cpu) { return (uint8_t)((cpu->F >> 4) & 1); }

// ADD, ADC, SUB, SBC, AND, XOR, OR, CP on A.
template <int Operation>
inline void alu(CPU* cpu, uint8_t value) {
    uint32_t a = cpu->A;
    uint32_t v = value;
    if constexpr (Operation == 0 || Operation == 1) {
        uint32_t r = a + v + (Operation == 1 ? carryIn(cpu) : 0u);
        cpu->F = (uint8_t)(zeroFlag(r) | ((a ^ v ^ r) & 0x10) << 1 | (r & 0x100) >> 4);
        cpu->A = (uint8_t)r;
    } else if constexpr (Operation == 2 || Operation == 3 || Operation == 7) {
        // A borrow leaves bit 8 set in the 32-bit wrap, as r > 0xFF does in 16 bits.
        uint32_t r = a - v - (Operation == 3 ? carryIn(cpu) : 0u);
        cpu->F = (uint8_t)(zeroFlag(r) | FlagN | ((a ^ v ^ r) & 0x10) << 1 | (r & 0x100) >> 4);
        if constexpr (Operation != 7) cpu->A = (uint8_t)r;
    } else if constexpr (Operation == 4) {
        cpu->A = (uint8_t)(a & v);
        cpu->F = (uint8_t)(zeroFlag(cpu->A) | FlagH);
    } else if constexpr (Operation == 5) {
        cpu->A = (uint8_t)(a ^ v);
        cpu->F = zeroFlag(cpu->A);
    } else {
        cpu->A = (uint8_t)(a | v);
        cpu->F = zeroFlag(cpu->A);
    }
}

inline uint8_t increment(CPU* cpu, uint8_t value) {
    uint8_t r = (uint8_t)(value + 1);
    cpu->F = (uint8_t)((cpu->F & FlagC) | zeroFlag(r) | ((r & 0x0F) == 0 ? FlagH : 0));
    return r;
}

inline uint8_t decrement(CPU* cpu, uint8_t value) {
    uint8_t r = (uint8_t)(value - 1);
    cpu->F = (uint8_t)((cpu->F & FlagC) | FlagN | zeroFlag(r) | ((r & 0x0F) == 0x0F ? FlagH : 0));
    return r;
}

// SP plus a signed byte, as ADD SP,e and LD HL,SP+e compute it; sets the flags.
inline uint16_t offsetSP(CPU* cpu, uint8_t operand) {
    uint32_t e = (uint16_t)(int16_t)(int8_t)operand;
    uint32_t r = (cpu->SP + e) & 0xFFFF;
    uint32_t carries = e ^ cpu->SP ^ r;
    cpu->F = (uint8_t)((carries & 0x10) << 1 | (carries & 0x100) >> 4);
    return (uint16_t)r;
}

inline void decimalAdjust(CPU* cpu) {
    uint8_t a = cpu->A;
    uint8_t flags = cpu->F;
    if (flags & FlagN) {
        if (flags & FlagH) a = (uint8_t)(a - 0x06);
        if (flags & FlagC) a = (uint8_t)(a - 0x60);
    } else {
        if ((flags & FlagC) || a > 0x99) {
            a = (uint8_t)(a + 0x60);
            flags |= FlagC;
        }
        if ((flags & FlagH) || (a & 0x0F) > 9) a = (uint8_t)(a + 0x06);
    }
    cpu->A = a;
    cpu->F = (uint8_t)((flags & (FlagN | FlagC)) | zeroFlag(a));
}

// CB-prefixed shifts, rotates and bit operations on one operand.
template <int Op>
[[gnu::always_inline]] inline int32_t executePrefixed(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    constexpr int Operand = Op & 7;
    constexpr int Bit = (Op >> 3) & 7;
    constexpr int32_t Cycles = Operand == 6 ? 16 : 8;
    uint8_t v = readOperand<Operand>(cpu, mmu, lagging);
    if constexpr (Op >= 0x40 && Op < 0x80) {
        // BIT never writes its operand back.
        cpu->F = (uint8_t)((cpu->F & FlagC) | FlagH | ((v >> Bit) & 1 ? 0 : FlagZ));
        return Cycles;
    } else if constexpr (Op >= 0x80 && Op < 0xC0) {
        writeOperand<Operand>((uint8_t)(v & ~(1u << Bit)), cpu, mmu, debug, lagging);
        return Cycles;
    } else if constexpr (Op >= 0xC0) {
        writeOperand<Operand>((uint8_t)(v | (1u << Bit)), cpu, mmu, debug, lagging);
        return Cycles;
    } else {
        uint32_t r;
        uint32_t carry;
        if constexpr (Bit == 0) {  // RLC
            carry = v >> 7;
            r = (uint32_t)(v << 1) | carry;
        } else if constexpr (Bit == 1) {  // RRC
            carry = v & 1;
            r = (uint32_t)(v >> 1) | carry << 7;
        } else if constexpr (Bit == 2) {  // RL
            carry = v >> 7;
            r = (uint32_t)(v << 1) | carryIn(cpu);
        } else if constexpr (Bit == 3) {  // RR
            carry = v & 1;
            r = (uint32_t)(v >> 1) | (uint32_t)carryIn(cpu) << 7;
        } else if constexpr (Bit == 4) {  // SLA
            carry = v >> 7;
            r = (uint32_t)(v << 1);
        } else if constexpr (Bit == 5) {  // SRA
            carry = v & 1;
            r = (uint32_t)(v >> 1) | (v & 0x80);
        } else if constexpr (Bit == 6) {  // SWAP
            carry = 0;
            r = (uint32_t)(v >> 4) | (uint32_t)(v << 4);
        } else {  // SRL
            carry = v & 1;
            r = (uint32_t)(v >> 1);
        }
        cpu->F = (uint8_t)(zeroFlag(r) | carry << 4);
        writeOperand<Operand>((uint8_t)r, cpu, mmu, debug, lagging);
        return Cycles;
    }
}

#define KAVEO_PREFIXED_CASE(n) \
    case (n): return executePrefixed<(n)>(cpu, mmu, debug, lagging);
#define KAVEO_PREFIXED_CASE4(n) \
    KAVEO_PREFIXED_CASE(n) KAVEO_PREFIXED_CASE((n) + 1) KAVEO_PREFIXED_CASE((n) + 2) KAVEO_PREFIXED_CASE((n) + 3)
#define KAVEO_PREFIXED_CASE16(n) \
    KAVEO_PREFIXED_CASE4(n) KAVEO_PREFIXED_CASE4((n) + 4) KAVEO_PREFIXED_CASE4((n) + 8) KAVEO_PREFIXED_CASE4((n) + 12)
#define KAVEO_PREFIXED_CASE64(n)                                                    \
    KAVEO_PREFIXED_CASE16(n) KAVEO_PREFIXED_CASE16((n) + 16) KAVEO_PREFIXED_CASE16((n) + 32) \
    KAVEO_PREFIXED_CASE16((n) + 48)

[[gnu::always_inline]] inline int32_t executePrefixedAt(uint8_t op, CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    switch (op) {
        KAVEO_PREFIXED_CASE64(0x00)
        KAVEO_PREFIXED_CASE64(0x40)
        KAVEO_PREFIXED_CASE64(0x80)
        KAVEO_PREFIXED_CASE64(0xC0)
    }
    return 8;
}

#undef KAVEO_PREFIXED_CASE64
#undef KAVEO_PREFIXED_CASE16
#undef KAVEO_PREFIXED_CASE4
#undef KAVEO_PREFIXED_CASE

inline uint16_t operandAddress(const CPU* cpu) { return (uint16_t)(cpu->PC + 1); }

// Operands follow the opcode, most often in ROM bank 0, which no bank register
// moves: read there straight from the image, as readByte would.
[[gnu::always_inline]] inline uint8_t readCodeByte(uint16_t address, const MMU* mmu, LaggingDevices* lagging) {
    if (address < 0x4000 && address < mmu->romSize && mmu->romData) return mmu->romData[address];
    return readBus(address, mmu, lagging);
}

[[gnu::always_inline]] inline uint8_t readOperandByte(const CPU* cpu, const MMU* mmu, LaggingDevices* lagging) {
    return readCodeByte(operandAddress(cpu), mmu, lagging);
}

[[gnu::always_inline]] inline uint16_t readOperandWord(const CPU* cpu, const MMU* mmu, LaggingDevices* lagging) {
    uint16_t address = operandAddress(cpu);
    uint8_t low = readCodeByte(address, mmu, lagging);
    uint8_t high = readCodeByte((uint16_t)(address + 1), mmu, lagging);
    return (uint16_t)(high << 8 | low);
}

// PC moves after the operands are read, which are read relative to it.
inline void advance(CPU* cpu, int length) { cpu->PC = (uint16_t)(cpu->PC + length); }

[[gnu::always_inline]] inline void jumpRelative(CPU* cpu, const MMU* mmu, LaggingDevices* lagging) {
    int8_t offset = (int8_t)readOperandByte(cpu, mmu, lagging);
    cpu->PC = (uint16_t)(cpu->PC + 2 + offset);
}

// SP is moved here rather than through the bus's pushBusWord, which would take
// its address and keep the run loop's registers in memory.
[[gnu::always_inline]] inline void push(uint16_t value, CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    uint16_t sp = (uint16_t)(cpu->SP - 2);
    cpu->SP = sp;
    writeBusWord(value, sp, mmu, debug, lagging);
}

[[gnu::always_inline]] inline void call(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    uint16_t target = readOperandWord(cpu, mmu, lagging);
    push((uint16_t)(cpu->PC + 3), cpu, mmu, debug, lagging);
    cpu->PC = target;
}

constexpr bool isUndefined(int op) {
    return op == 0xD3 || op == 0xDB || op == 0xDD || op == 0xE3 || op == 0xE4 || op == 0xEB ||
           op == 0xEC || op == 0xED || op == 0xF4 || op == 0xFC || op == 0xFD;
}

// STOP, HALT and the undefined opcodes: the only ones that halt or stop the processor.
constexpr std::array<bool, 256> OpcodeEndsRun = [] {
    std::array<bool, 256> ends{};
    for (int op = 0; op < 256; ++op) ends[op] = op == 0x10 || op == 0x76 || isUndefined(op);
    return ends;
}();

// STOP on the monochrome machine stops the system clock: the divider starts
// again from 0, and nothing runs until a button is pressed. Through the
// devices' own path, as a DIV write, so devices running behind see it where
// the processor is.
[[gnu::noinline]] uint8_t stopSystemClock(MMU* mmu, LaggingDevices* lagging) {
    bringDevicesUpToDate(lagging, 0xFF04, true);
    resetDivider(mmu);
    return (uint8_t)(heldButtons(&mmu->joyPad) & selectedButtons(&mmu->joyPad));
}

// One opcode: sets PC and returns its cycles. Operands are read at PC + 1 before PC moves.
template <int Op>
[[gnu::always_inline]] inline int32_t executeOpcode(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    constexpr int High = (Op >> 3) & 7;  // bits 3..5
    constexpr int Low = Op & 7;          // bits 0..2
    constexpr int Pair = (Op >> 4) & 3;  // bits 4..5

    if constexpr (isUndefined(Op)) {
        cpu->didHitIllegalOpcode = true;
        return 4;
    } else if constexpr (Op == 0x00) {  // NOP
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0x10) {  // STOP
        // The processor's record is not handed out: the run loop keeps it in host registers.
        cpu->stopHeldButtons = stopSystemClock(mmu, lagging);
        cpu->isStopped = true;
        advance(cpu, 2);
        return 4;
    } else if constexpr (Op == 0x76) {  // HALT
        cpu->isHalted = true;
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op >= 0x40 && Op < 0x80) {  // LD r,r' and LD (HL),r
        // The homebrew conventions: LD B,B stops, LD D,D leaves a message. The
        // test costs only when these rare opcodes run.
        if constexpr (Op == 0x40) {
            // The step loops leave at the pending stop; the fast loop at its limit.
            if (ldBBArmed(debug) && stopAtSourceBreakpoint(debug)) [[unlikely]] endRunAfterThisInstruction(lagging);
        } else if constexpr (Op == 0x52) {
            if (messagesArmed(debug)) [[unlikely]] takeDebugMessage(cpu->PC, mmu, debug);
        }
        writeOperand<High>(readOperand<Low>(cpu, mmu, lagging), cpu, mmu, debug, lagging);
        advance(cpu, 1);
        return (High == 6 || Low == 6) ? 8 : 4;
    } else if constexpr (Op >= 0x80 && Op < 0xC0) {  // ALU A,r
        alu<High>(cpu, readOperand<Low>(cpu, mmu, lagging));
        advance(cpu, 1);
        return Low == 6 ? 8 : 4;
    } else if constexpr (Op < 0x40 && Low == 1 && !(Op & 8)) {  // LD rr,d16
        setPair<Pair>(cpu, readOperandWord(cpu, mmu, lagging));
        advance(cpu, 3);
        return 12;
    } else if constexpr (Op < 0x40 && Low == 1) {  // ADD HL,rr
        uint32_t hl = getHL(cpu);
        uint32_t v = getPair<Pair>(cpu);
        uint32_t r = hl + v;
        cpu->F = (uint8_t)((cpu->F & FlagZ) | ((hl ^ v ^ r) & 0x1000) >> 7 | (r & 0x10000) >> 12);
        setHL(cpu, (uint16_t)r);
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op < 0x40 && Low == 2) {  // loads through (BC), (DE), (HL+), (HL-)
        uint16_t address;
        if constexpr (Pair == 0) address = getPair<0>(cpu);
        else if constexpr (Pair == 1) address = getPair<1>(cpu);
        else address = getHL(cpu);
        if constexpr (Op & 8) cpu->A = readBus(address, mmu, lagging);
        else writeBus(cpu->A, address, mmu, debug, lagging);
        if constexpr (Pair == 2) setHL(cpu, (uint16_t)(getHL(cpu) + 1));
        if constexpr (Pair == 3) setHL(cpu, (uint16_t)(getHL(cpu) - 1));
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op < 0x40 && Low == 3) {  // INC rr / DEC rr
        setPair<Pair>(cpu, (uint16_t)(getPair<Pair>(cpu) + ((Op & 8) ? -1 : 1)));
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op < 0x40 && (Low == 4 || Low == 5)) {  // INC r / DEC r
        uint8_t v = readOperand<High>(cpu, mmu, lagging);
        v = Low == 4 ? increment(cpu, v) : decrement(cpu, v);
        writeOperand<High>(v, cpu, mmu, debug, lagging);
        advance(cpu, 1);
        return High == 6 ? 12 : 4;
    } else if constexpr (Op < 0x40 && Low == 6) {  // LD r,d8
        writeOperand<High>(readOperandByte(cpu, mmu, lagging), cpu, mmu, debug, lagging);
        advance(cpu, 2);
        return High == 6 ? 12 : 8;
    } else if constexpr (Op == 0x07 || Op == 0x0F || Op == 0x17 || Op == 0x1F) {  // RLCA RRCA RLA RRA
        uint32_t a = cpu->A;
        uint32_t carry;
        uint32_t r;
        if constexpr (Op == 0x07) {
            carry = a >> 7;
            r = a << 1 | carry;
        } else if constexpr (Op == 0x0F) {
            carry = a & 1;
            r = a >> 1 | carry << 7;
        } else if constexpr (Op == 0x17) {
            carry = a >> 7;
            r = a << 1 | carryIn(cpu);
        } else {
            carry = a & 1;
            r = a >> 1 | (uint32_t)carryIn(cpu) << 7;
        }
        cpu->A = (uint8_t)r;
        cpu->F = (uint8_t)(carry << 4);
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0x08) {  // LD (a16),SP
        writeBusWord(cpu->SP, readOperandWord(cpu, mmu, lagging), mmu, debug, lagging);
        advance(cpu, 3);
        return 20;
    } else if constexpr (Op == 0x18) {  // JR e
        jumpRelative(cpu, mmu, lagging);
        return 12;
    } else if constexpr (Op == 0x20 || Op == 0x28 || Op == 0x30 || Op == 0x38) {  // JR cc,e
        if (conditionHolds<High - 4>(cpu)) {
            jumpRelative(cpu, mmu, lagging);
            return 12;
        }
        advance(cpu, 2);
        return 8;
    } else if constexpr (Op == 0x27) {
        decimalAdjust(cpu);
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0x2F) {  // CPL
        cpu->A = (uint8_t)~cpu->A;
        cpu->F = (uint8_t)(cpu->F | FlagN | FlagH);
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0x37) {  // SCF
        cpu->F = (uint8_t)((cpu->F & FlagZ) | FlagC);
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0x3F) {  // CCF
        cpu->F = (uint8_t)((cpu->F & FlagZ) | ((cpu->F & FlagC) ^ FlagC));
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0xC0 || Op == 0xC8 || Op == 0xD0 || Op == 0xD8) {  // RET cc
        if (conditionHolds<High>(cpu)) {
            cpu->PC = popBusWord(&cpu->SP, mmu, lagging);
            return 20;
        }
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op == 0xC1 || Op == 0xD1 || Op == 0xE1 || Op == 0xF1) {  // POP rr
        setStackPair<Pair>(cpu, popBusWord(&cpu->SP, mmu, lagging));
        advance(cpu, 1);
        return 12;
    } else if constexpr (Op == 0xC5 || Op == 0xD5 || Op == 0xE5 || Op == 0xF5) {  // PUSH rr
        push(getStackPair<Pair>(cpu), cpu, mmu, debug, lagging);
        advance(cpu, 1);
        return 16;
    } else if constexpr (Op == 0xC2 || Op == 0xCA || Op == 0xD2 || Op == 0xDA) {  // JP cc,a16
        if (conditionHolds<High>(cpu)) {
            cpu->PC = readOperandWord(cpu, mmu, lagging);
            return 16;
        }
        advance(cpu, 3);
        return 12;
    } else if constexpr (Op == 0xC3) {
        cpu->PC = readOperandWord(cpu, mmu, lagging);
        return 16;
    } else if constexpr (Op == 0xC4 || Op == 0xCC || Op == 0xD4 || Op == 0xDC) {  // CALL cc,a16
        if (conditionHolds<High>(cpu)) {
            call(cpu, mmu, debug, lagging);
            return 24;
        }
        advance(cpu, 3);
        return 12;
    } else if constexpr (Op == 0xCD) {
        call(cpu, mmu, debug, lagging);
        return 24;
    } else if constexpr (Op >= 0xC0 && Low == 6) {  // ALU A,d8
        alu<High>(cpu, readOperandByte(cpu, mmu, lagging));
        advance(cpu, 2);
        return 8;
    } else if constexpr (Op >= 0xC0 && Low == 7) {  // RST n
        push(operandAddress(cpu), cpu, mmu, debug, lagging);
        cpu->PC = (uint16_t)(Op & 0x38);
        return 16;
    } else if constexpr (Op == 0xC9) {
        cpu->PC = popBusWord(&cpu->SP, mmu, lagging);
        return 16;
    } else if constexpr (Op == 0xD9) {  // RETI: IME first, then the pop
        cpu->enableInterrupts = true;
        cpu->PC = popBusWord(&cpu->SP, mmu, lagging);
        return 20;
    } else if constexpr (Op == 0xCB) {
        uint8_t second = readOperandByte(cpu, mmu, lagging);
        advance(cpu, 2);
        return executePrefixedAt(second, cpu, mmu, debug, lagging);
    } else if constexpr (Op == 0xE0) {  // LDH (a8),A
        writeBus(cpu->A, (uint16_t)(0xFF00 | readOperandByte(cpu, mmu, lagging)), mmu, debug, lagging);
        advance(cpu, 2);
        return 12;
    } else if constexpr (Op == 0xF0) {  // LDH A,(a8)
        cpu->A = readBus((uint16_t)(0xFF00 | readOperandByte(cpu, mmu, lagging)), mmu, lagging);
        advance(cpu, 2);
        return 12;
    } else if constexpr (Op == 0xE2) {  // LD (C),A
        writeBus(cpu->A, (uint16_t)(0xFF00 | cpu->C), mmu, debug, lagging);
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op == 0xF2) {  // LD A,(C)
        cpu->A = readBus((uint16_t)(0xFF00 | cpu->C), mmu, lagging);
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op == 0xE8) {  // ADD SP,e
        cpu->SP = offsetSP(cpu, readOperandByte(cpu, mmu, lagging));
        advance(cpu, 2);
        return 16;
    } else if constexpr (Op == 0xF8) {  // LD HL,SP+e
        setHL(cpu, offsetSP(cpu, readOperandByte(cpu, mmu, lagging)));
        advance(cpu, 2);
        return 12;
    } else if constexpr (Op == 0xE9) {  // JP (HL)
        cpu->PC = getHL(cpu);
        return 4;
    } else if constexpr (Op == 0xF9) {  // LD SP,HL
        cpu->SP = getHL(cpu);
        advance(cpu, 1);
        return 8;
    } else if constexpr (Op == 0xEA) {  // LD (a16),A
        writeBus(cpu->A, readOperandWord(cpu, mmu, lagging), mmu, debug, lagging);
        advance(cpu, 3);
        return 16;
    } else if constexpr (Op == 0xFA) {  // LD A,(a16)
        cpu->A = readBus(readOperandWord(cpu, mmu, lagging), mmu, lagging);
        advance(cpu, 3);
        return 16;
    } else if constexpr (Op == 0xF3) {  // DI
        cpu->enableInterrupts = false;
        advance(cpu, 1);
        return 4;
    } else if constexpr (Op == 0xFB) {  // EI takes effect at once
        cpu->enableInterrupts = true;
        advance(cpu, 1);
        return 4;
    } else {
        static_assert(Op < 0, "opcode without a case");
        return 4;
    }
}

#define KAVEO_OPCODE_CASE(n) \
    case (n): return executeOpcode<(n)>(cpu, mmu, debug, lagging);
#define KAVEO_OPCODE_CASE4(n) \
    KAVEO_OPCODE_CASE(n) KAVEO_OPCODE_CASE((n) + 1) KAVEO_OPCODE_CASE((n) + 2) KAVEO_OPCODE_CASE((n) + 3)
#define KAVEO_OPCODE_CASE16(n) \
    KAVEO_OPCODE_CASE4(n) KAVEO_OPCODE_CASE4((n) + 4) KAVEO_OPCODE_CASE4((n) + 8) KAVEO_OPCODE_CASE4((n) + 12)
#define KAVEO_OPCODE_CASE64(n) \
    KAVEO_OPCODE_CASE16(n) KAVEO_OPCODE_CASE16((n) + 16) KAVEO_OPCODE_CASE16((n) + 32) KAVEO_OPCODE_CASE16((n) + 48)

[[gnu::always_inline]] inline int32_t executeOpcodeAt(uint8_t op, CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    switch (op) {
        KAVEO_OPCODE_CASE64(0x00)
        KAVEO_OPCODE_CASE64(0x40)
        KAVEO_OPCODE_CASE64(0x80)
        KAVEO_OPCODE_CASE64(0xC0)
    }
    return 4;
}

#undef KAVEO_OPCODE_CASE64
#undef KAVEO_OPCODE_CASE16
#undef KAVEO_OPCODE_CASE4
#undef KAVEO_OPCODE_CASE

// Fetches, executes and accounts one instruction.
[[gnu::always_inline]] inline void fetchAndExecute(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    int32_t cycles = executeOpcodeAt(readBus(cpu->PC, mmu, lagging), cpu, mmu, debug, lagging);
    cpu->F &= 0xF0;
    cpu->instructionCycles = cycles;
    cpu->totalCycles += cycles;
}

// Out of line so that the check in executeInstruction needs no saved
// registers and ends in a jump here.
[[gnu::noinline]] void runInstruction(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) { fetchAndExecute(cpu, mmu, debug, lagging); }

// Cold path: IE AND IF is not 0, or the processor is halted.
[[gnu::noinline]] void runWithPendingOrHalted(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    bool dispatched = false;
    uint8_t pending = (uint8_t)(mmu->enabledInterrupts & mmu->requestedInterrupts);
    if (pending) {
        bool wasHalted = cpu->isHalted;
        cpu->isHalted = false;
        if (!cpu->enableInterrupts && wasHalted && debug && (debug->replaySplit || perInstructionPathTaken(debug))) {
            // Woken without a dispatch: the woken instruction is about to run,
            // and no check saw its address while the processor idled. The
            // stop takes no time; the instruction runs in the next step. (A
            // run through the history splits the step where the recorded run did.)
            Breakpoint* slot = nullptr;
            bool hit = perInstructionPathTaken(debug) && checkPcBreakpoint(cpu->PC, mmu, debug, &slot);
            if (hit || debug->replaySplit == SplitWake) {
                if (hit) debug->hitBreakpoint = slot;
                debug->splitStep = SplitWake;
                cpu->instructionCycles = 0;
                return;
            }
        }
        if (cpu->enableInterrupts) {
            // Bits 5..7 have no vector; they still count as a dispatch and keep IME set.
            dispatched = true;
            uint8_t vectored = (uint8_t)(pending & 0x1F);
            if (vectored) {
                int bit = std::countr_zero(vectored);
                pushBusWord(cpu->PC, &cpu->SP, mmu, debug, lagging);
                cpu->PC = (uint16_t)(0x0040 + bit * 8);
                mmu->requestedInterrupts = (uint8_t)(mmu->requestedInterrupts & ~(1u << bit));
                cpu->enableInterrupts = false;
                Breakpoint* slot = nullptr;
                bool hit = perInstructionPathTaken(debug) && checkPcBreakpoint(cpu->PC, mmu, debug, &slot);
                if (hit || (debug && debug->replaySplit == SplitDispatch)) {
                    // Stop before the handler's first instruction, after the
                    // dispatch's own 20 cycles, so the program's timing is kept.
                    if (hit) debug->hitBreakpoint = slot;
                    debug->splitStep = SplitDispatch;
                    cpu->instructionCycles = 20;
                    cpu->totalCycles += 20;
                    return;
                }
            }
        }
    }
    if (cpu->isHalted) {
        cpu->F &= 0xF0;
        cpu->instructionCycles = 4;
        cpu->totalCycles += 4;
        return;
    }
    runInstruction(cpu, mmu, debug, lagging);
    if (dispatched) {
        cpu->instructionCycles += 20;
        cpu->totalCycles += 20;
    }
}

// What the opcodes read and write: the registers and the three flags an
// opcode can set (the cycle counts are the run loop's).
inline void copyOpcodeFields(const CPU* from, CPU* to) {
    to->PC = from->PC;
    to->SP = from->SP;
    to->A = from->A;
    to->B = from->B;
    to->C = from->C;
    to->D = from->D;
    to->E = from->E;
    to->F = from->F;
    to->H = from->H;
    to->L = from->L;
    to->enableInterrupts = from->enableInterrupts;
    to->isHalted = from->isHalted;
    to->didHitIllegalOpcode = from->didHitIllegalOpcode;
    to->isStopped = from->isStopped;
    to->stopHeldButtons = from->stopHeldButtons;
}

// At limit->next without reaching the stop: the step reached a mark. Notes
// where it ended and moves the marks on past it; false when the run ends here.
inline bool noteMark(RunLimit* limit, int32_t count) {
    if (count >= limit->stop || limit->markCount >= MaxStepMarks || limit->markEvery <= 0) return false;
    limit->marks[limit->markCount++] = count;
    do {
        limit->markAt += limit->markEvery;
    } while (limit->markAt <= count);
    limit->next = limit->markAt < limit->stop ? limit->markAt : limit->stop;
    return true;
}

}  // namespace

bool staysStopped(CPU* cpu, const MMU* mmu) {
    uint8_t held = (uint8_t)(heldButtons(&mmu->joyPad) & selectedButtons(&mmu->joyPad));
    uint8_t pressed = (uint8_t)(held & ~cpu->stopHeldButtons);
    // A button let go may wake the processor when it is pressed again.
    cpu->stopHeldButtons = held;
    if (pressed) cpu->isStopped = false;
    return cpu->isStopped;
}

void executeInstruction(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    if ((mmu->enabledInterrupts & mmu->requestedInterrupts) || cpu->isHalted) [[unlikely]] {
        runWithPendingOrHalted(cpu, mmu, debug, lagging);
        return;
    }
    runInstruction(cpu, mmu, debug, lagging);
}

void executeInstructions(CPU* cpu, MMU* mmu, DebugState* debug, LaggingDevices* lagging) {
    int32_t* const counter = &lagging->clock;
    RunLimit* const limit = &lagging->limit;
    // Most code runs from ROM bank 0, which no bank register moves: fetches
    // there skip the bus (the image and its size do not change while this runs).
    // Without a bank controller the whole 32 KB stays put.
    const uint8_t* rom = mmu->romData;
    int64_t fixedEnd = mmu->mbcType == MBC0 ? 0x8000 : 0x4000;
    uint32_t fixedCodeEnd = rom ? (uint32_t)(mmu->romSize < fixedEnd ? mmu->romSize : fixedEnd) : 0;
    if (cpu->isHalted) return;
    // A pending interrupt, and low flag bits a loaded state or the debugger
    // left in F, take executeInstruction's way.
    while ((mmu->enabledInterrupts & mmu->requestedInterrupts) || (cpu->F & 0x0F)) {
        executeInstruction(cpu, mmu, debug, lagging);
        *counter += cpu->instructionCycles;
        if (*counter >= limit->next || cpu->didHitIllegalOpcode || cpu->isHalted ||
            cpu->instructionCycles > LongestInstructionCycles) {
            return;
        }
    }
    // From here nothing can become pending without ending the loop: IE and IF
    // change only through bus writes, which move the limit to the present
    // step, and through the devices' events, which are handled outside. Every
    // instruction writes flag bits alone, so F's low half stays clear.
    //
    // Each opcode ends with a fetch and a jump of its own to the next one, so
    // the host predicts each jump from the opcode before it rather than
    // sharing one jump among all (labels as values, a GNU extension gcc and
    // clang both take). The table holds addresses, which the loader fills in
    // once (read-only after that); a table of offsets from one label would
    // need no filling in, but costs an add and a load per instruction (1 to
    // 3.6% more host instructions per frame).
#define KAVEO_THREADED_LABEL(h, l) &&opcode_##h##l,
#define KAVEO_THREADED_LABELS16(h)                                                                        \
    KAVEO_THREADED_LABEL(h, 0) KAVEO_THREADED_LABEL(h, 1) KAVEO_THREADED_LABEL(h, 2) KAVEO_THREADED_LABEL(h, 3) \
    KAVEO_THREADED_LABEL(h, 4) KAVEO_THREADED_LABEL(h, 5) KAVEO_THREADED_LABEL(h, 6) KAVEO_THREADED_LABEL(h, 7) \
    KAVEO_THREADED_LABEL(h, 8) KAVEO_THREADED_LABEL(h, 9) KAVEO_THREADED_LABEL(h, A) KAVEO_THREADED_LABEL(h, B) \
    KAVEO_THREADED_LABEL(h, C) KAVEO_THREADED_LABEL(h, D) KAVEO_THREADED_LABEL(h, E) KAVEO_THREADED_LABEL(h, F)
    static const void* const opcodeLabels[256] = {
        KAVEO_THREADED_LABELS16(0) KAVEO_THREADED_LABELS16(1) KAVEO_THREADED_LABELS16(2) KAVEO_THREADED_LABELS16(3)
        KAVEO_THREADED_LABELS16(4) KAVEO_THREADED_LABELS16(5) KAVEO_THREADED_LABELS16(6) KAVEO_THREADED_LABELS16(7)
        KAVEO_THREADED_LABELS16(8) KAVEO_THREADED_LABELS16(9) KAVEO_THREADED_LABELS16(A) KAVEO_THREADED_LABELS16(B)
        KAVEO_THREADED_LABELS16(C) KAVEO_THREADED_LABELS16(D) KAVEO_THREADED_LABELS16(E) KAVEO_THREADED_LABELS16(F)
    };
#undef KAVEO_THREADED_LABELS16
#undef KAVEO_THREADED_LABEL

    // Nothing reads the processor's total while this loop runs (the recording
    // and the breakpoints run the machine another way): it is brought up to
    // date from the counter when the loop ends.
    //
    // The opcodes work on a copy of the record that only this loop can reach
    // (the bus never reads the processor), so the compiler keeps the
    // registers in host registers: a store through a byte pointer to memory
    // could otherwise change any of them, and each opcode would wait for the
    // last one's PC, A and F to come back from memory. The copy goes back at
    // every way out.
    const int32_t countBefore = *counter;
    CPU registers{};
    copyOpcodeFields(cpu, &registers);
    CPU* const record = cpu;
    cpu = &registers;
    int32_t lastCycles;
    uint16_t pc = cpu->PC;
    goto *opcodeLabels[pc < fixedCodeEnd ? rom[pc] : readBus(pc, mmu, lagging)];

    // The limit is read again each time: a bus access may have lowered it.
#define KAVEO_THREADED_OPCODE(h, l)                                                          \
    opcode_##h##l : {                                                                        \
        int32_t cycles = executeOpcode<0x##h##l>(cpu, mmu, debug, lagging);                           \
        int32_t count = *counter + cycles;                                                   \
        *counter = count;                                                                    \
        if ((count >= limit->next) | OpcodeEndsRun[0x##h##l]) [[unlikely]] {                 \
            if (OpcodeEndsRun[0x##h##l] || !noteMark(limit, count)) {                        \
                lastCycles = cycles;                                                         \
                goto leave;                                                                  \
            }                                                                                \
        }                                                                                    \
        pc = cpu->PC;                                                                        \
        goto *opcodeLabels[pc < fixedCodeEnd ? rom[pc] : readBus(pc, mmu, lagging)];                 \
    }
#define KAVEO_THREADED_OPCODES16(h)                                                                          \
    KAVEO_THREADED_OPCODE(h, 0) KAVEO_THREADED_OPCODE(h, 1) KAVEO_THREADED_OPCODE(h, 2) KAVEO_THREADED_OPCODE(h, 3) \
    KAVEO_THREADED_OPCODE(h, 4) KAVEO_THREADED_OPCODE(h, 5) KAVEO_THREADED_OPCODE(h, 6) KAVEO_THREADED_OPCODE(h, 7) \
    KAVEO_THREADED_OPCODE(h, 8) KAVEO_THREADED_OPCODE(h, 9) KAVEO_THREADED_OPCODE(h, A) KAVEO_THREADED_OPCODE(h, B) \
    KAVEO_THREADED_OPCODE(h, C) KAVEO_THREADED_OPCODE(h, D) KAVEO_THREADED_OPCODE(h, E) KAVEO_THREADED_OPCODE(h, F)
    KAVEO_THREADED_OPCODES16(0) KAVEO_THREADED_OPCODES16(1) KAVEO_THREADED_OPCODES16(2) KAVEO_THREADED_OPCODES16(3)
    KAVEO_THREADED_OPCODES16(4) KAVEO_THREADED_OPCODES16(5) KAVEO_THREADED_OPCODES16(6) KAVEO_THREADED_OPCODES16(7)
    KAVEO_THREADED_OPCODES16(8) KAVEO_THREADED_OPCODES16(9) KAVEO_THREADED_OPCODES16(A) KAVEO_THREADED_OPCODES16(B)
    KAVEO_THREADED_OPCODES16(C) KAVEO_THREADED_OPCODES16(D) KAVEO_THREADED_OPCODES16(E) KAVEO_THREADED_OPCODES16(F)
#undef KAVEO_THREADED_OPCODES16
#undef KAVEO_THREADED_OPCODE

leave:
    copyOpcodeFields(&registers, record);
    record->totalCycles += *counter - countBefore;
    record->instructionCycles = lastCycles;
}
