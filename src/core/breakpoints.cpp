// The breakpoint table and the checks the bus, the processor and the
// instruction step call. Callers test perInstructionPathTaken first; the checks test it
// again so that a direct call never fires while the debugger is hidden.
#include <cstring>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/register_table.h"

namespace {

// Tests a new byte or register value against a slot's condition. With value 0x81, ConditionBitsSet
// needs both bits, so 0x83 holds and 0x80 does not, while ConditionBitsCleared holds for 0x7E. A
// value of 0 satisfies both bit conditions for whatever is written.
bool conditionHolds(int32_t condition, int32_t value, uint32_t written) {
    uint32_t mask = (uint32_t)value;
    switch (condition) {
    case ConditionAnyValue: return true;
    case ConditionCustomValue: return written == mask;
    case ConditionBitsSet: return (mask & written) == mask;
    case ConditionBitsCleared: return (mask & written) == 0;
    default: return false;
    }
}

// The named register's value; F is watched as the flags byte. False for a name
// that is not a register.
bool registerValue(const char* name, const CPU* cpu, uint32_t* out) {
    const RegisterEntry* entry = findRegister(name);
    if (!entry) return false;
    *out = entry->read(cpu);
    return true;
}

}  // namespace

namespace {

// Fills the first inactive slot and returns it, or null when the table is full. Slots are reused
// in place, so a pointer kept after deletion may later denote another breakpoint.
Breakpoint* takeSlot(DebugState* debug, uint16_t address, const char* registerName, int32_t type, int32_t condition,
                     int32_t comparison, int32_t value) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (slot.active) {
            continue;
        }
        // Clears what a deleted breakpoint left behind, including its hits, fromHit and disabled.
        // It also supplies the terminator for the register name, since strncpy below stops one
        // byte short of the array's end.
        memset(&slot, 0, sizeof slot);
        slot.breakpointType = type;
        slot.comparison = comparison;
        slot.condition = condition;
        slot.value = value;
        if (type == BreakpointRegister) {
            if (registerName) {
                strncpy(slot.target.registerName, registerName, sizeof slot.target.registerName - 1);
            }
        } else {
            slot.target.address = address;
            // A range of one address; addMemoryRangeBreakpoint widens it afterwards.
            slot.lastAddress = address;
        }
        slot.access = AccessWrite;
        slot.bank = AnyBank;
        slot.active = true;
        debug->breakpointCount++;
        refreshArming(debug);
        return &slot;
    }
    return nullptr;
}

// Counts the hit; true when it stops the machine.
bool countHit(Breakpoint* slot) {
    // With fromHit 3 the first two hits pass and the third and later ones stop. A cleared slot has
    // fromHit 0 and stops on its first hit.
    slot->hits++;
    return slot->fromHit <= 1 || slot->hits >= slot->fromHit;
}

// Decides whether a slot belongs in readBreakpointCount. Adding and deleting must get the same
// answer, so changing the access of an active slot means adjusting that count too.
bool watchesReads(const Breakpoint* slot) {
    return slot->breakpointType == BreakpointMemory && slot->access != AccessWrite;
}

}  // namespace

void addBreakpoint(DebugState* debug, uint16_t address, const char* registerName, int32_t type,
                   int32_t condition, int32_t comparison, int32_t value) {
    // A full table ignores the request without a word (the window says the table is full).
    takeSlot(debug, address, registerName, type, condition, comparison, value);
}

Breakpoint* addMemoryRangeBreakpoint(DebugState* debug, uint16_t first, uint16_t last, int32_t access,
                                     int32_t condition, int32_t value) {
    // A reversed range shrinks to the single address first.
    if (last < first) last = first;
    // Only the low byte is kept because it is compared with a byte: -1 becomes 0xFF, whereas
    // unmasked it would never equal one.
    Breakpoint* slot = takeSlot(debug, first, nullptr, BreakpointMemory, condition, CompareEqual, value & 0xFF);
    if (slot) {
        slot->lastAddress = last;
        slot->access = access;
        // takeSlot sets AccessWrite, so a read watch can only be counted once its real access is
        // stored.
        if (watchesReads(slot)) debug->readBreakpointCount++;
    }
    return slot;
}

void resetBreakpointHits(DebugState* debug) {
    for (Breakpoint& slot : debug->breakpoints) slot.hits = 0;
}

void addPcBreakpoint(DebugState* debug, uint16_t address, int32_t comparison) {
    addBreakpoint(debug, address, nullptr, BreakpointPC, ConditionNone, comparison, 0);
}

void addMemoryBreakpoint(DebugState* debug, uint16_t address, int32_t condition, int32_t value) {
    addBreakpoint(debug, address, nullptr, BreakpointMemory, condition, CompareEqual, value & 0xFF);
}

// The value is passed on unmasked, unlike for memory, because a register value may be wider than a
// byte.
void addRegisterBreakpoint(DebugState* debug, const char* registerName, int32_t condition, int32_t value) {
    addBreakpoint(debug, 0, registerName, BreakpointRegister, condition, CompareEqual, value);
}

void deleteBreakpoint(Breakpoint* slot, DebugState* debug) {
    // Deleting twice must not drive the count below the number of active slots.
    if (slot->active) {
        slot->active = false;
        debug->breakpointCount--;
        if (watchesReads(slot)) debug->readBreakpointCount--;
    }
    refreshArming(debug);
}

Breakpoint* addBankedPcBreakpoint(DebugState* debug, int32_t bank, uint16_t address) {
    Breakpoint* slot = takeSlot(debug, address, nullptr, BreakpointPC, ConditionNone, CompareEqual, 0);
    // Only 0x4000 to 0x7FFF shows a switchable ROM bank. Elsewhere the slot keeps AnyBank, the
    // same rule findBankedPcBreakpointAt applies to its argument.
    if (slot && address >= 0x4000 && address <= 0x7FFF) slot->bank = bank;
    return slot;
}

Breakpoint* findBankedPcBreakpointAt(int32_t bank, uint16_t address, DebugState* debug) {
    if (address < 0x4000 || address > 0x7FFF) bank = AnyBank;
    for (Breakpoint& slot : debug->breakpoints) {
        // The bank must be identical, so a search with AnyBank does not find a slot tied to one
        // bank. Disabled slots are found as well.
        if (slot.active && slot.breakpointType == BreakpointPC && slot.comparison == CompareEqual &&
            slot.target.address == address && slot.bank == bank) {
            return &slot;
        }
    }
    return nullptr;
}

Breakpoint* findPcBreakpointAt(uint16_t address, DebugState* debug) {
    return findBankedPcBreakpointAt(AnyBank, address, debug);
}

// Returns the first slot that stops the machine through outSlot, which is left untouched on false.
// Slots after it do not count this hit.
bool checkPcBreakpoint(uint16_t pc, const MMU* mmu, DebugState* debug, Breakpoint** outSlot) {
    if (!perInstructionPathTaken(debug)) {
        return false;
    }
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.active || slot.disabled || slot.breakpointType != BreakpointPC) {
            continue;
        }
        uint16_t address = slot.target.address;
        // The bank matters only for an exact address; the less and greater comparisons ignore it.
        bool holds = (slot.comparison == CompareEqual && pc == address && bankMatches(slot.bank, pc, mmu)) ||
                     (slot.comparison == CompareLess && pc < address) ||
                     (slot.comparison == CompareGreater && pc > address);
        if (holds && countHit(&slot)) {
            *outSlot = &slot;
            return true;
        }
    }
    return false;
}

// Compares the processor's state on either side of a step and reports through hitBreakpoint,
// stopping at the first slot that fires.
void checkRegisterBreakpoints(const CPU* before, const CPU* after, DebugState* debug) {
    if (!perInstructionPathTaken(debug)) {
        return;
    }
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.active || slot.disabled || slot.breakpointType != BreakpointRegister) {
            continue;
        }
        uint32_t oldValue, newValue;
        if (!registerValue(slot.target.registerName, before, &oldValue) ||
            !registerValue(slot.target.registerName, after, &newValue)) {
            continue;
        }
        // Rewriting a register with its own value is not a change.
        if (oldValue != newValue && conditionHolds(slot.condition, slot.value, newValue) && countHit(&slot)) {
            slot.oldValue = (uint16_t)oldValue;
            slot.newValue = (uint16_t)newValue;
            debug->hitBreakpoint = &slot;
            return;
        }
    }
}

void checkMemoryBreakpoints(uint16_t address, uint8_t value, DebugState* debug, const MMU* mmu) {
    if (!perInstructionPathTaken(debug)) {
        return;
    }
    // Every enabled slot is tested; the first in the table that holds is the hit.
    for (Breakpoint& slot : debug->breakpoints) {
        // countHit has to stay last in this chain: it changes the slot, and must run only for a
        // write that passed the type, range and condition tests.
        if (!slot.active || slot.disabled || slot.breakpointType != BreakpointMemory || slot.access == AccessRead ||
            address < slot.target.address || address > slot.lastAddress ||
            !conditionHolds(slot.condition, slot.value, value) || !countHit(&slot)) {
            continue;
        }
        // Fires also when the byte written equals the byte already there.
        slot.oldValue = readByte(address, mmu);
        slot.newValue = value;
        debug->hitBreakpoint = &slot;
        return;
    }
}

// Works out which data bytes the instruction at PC will read, and their values, without running
// it. It relies on the registers as they stand before the step. Fetching the opcode and its
// operands does not count as a data read.
void findDataReads(const CPU* cpu, const MMU* mmu, DataReads* reads) {
    reads->count = 0;
    // A step that dispatches an interrupt runs the handler's first instruction, not this one.
    if (cpu->isHalted || (cpu->enableInterrupts && (mmu->enabledInterrupts & mmu->requestedInterrupts & 0x1F))) return;
    uint8_t op = peekByte(cpu->PC, mmu);
    uint16_t hl = (uint16_t)(cpu->H << 8 | cpu->L);
    // Wider than 16 bits so that -1 can mean no read while 0xFFFF stays a valid address.
    int32_t address = -1;
    bool pops = false;
    if (op == 0x0A) address = cpu->B << 8 | cpu->C;
    else if (op == 0x1A) address = cpu->D << 8 | cpu->E;
    else if (op == 0x2A || op == 0x3A || op == 0x34 || op == 0x35) address = hl;
    else if (op >= 0x40 && op < 0xC0 && (op & 7) == 6 && op != 0x76) address = hl;
    else if (op == 0xF0) address = 0xFF00 | peekByte((uint16_t)(cpu->PC + 1), mmu);
    else if (op == 0xF2) address = 0xFF00 | cpu->C;
    else if (op == 0xFA) address = peekWord((uint16_t)(cpu->PC + 1), mmu);
    else if (op == 0xCB) {
        // The low three bits of the second opcode byte select the operand, and 6 stands for the
        // byte at HL.
        if ((peekByte((uint16_t)(cpu->PC + 1), mmu) & 7) == 6) address = hl;
    } else if ((op & 0xCF) == 0xC1 || op == 0xC9 || op == 0xD9) {
        pops = true;
    } else if (op == 0xC0 || op == 0xC8 || op == 0xD0 || op == 0xD8) {
        uint8_t flag = (op & 0x10) ? FlagC : FlagZ;
        // Bit 3 of the opcode gives the flag state that makes the return happen. 0xD8 pops when
        // carry is set, 0xD0 when it is clear; a return not taken reads nothing.
        pops = ((cpu->F & flag) != 0) == ((op & 0x08) != 0);
    }
    if (pops) {
        reads->address[0] = cpu->SP;
        // The cast wraps, so with SP at 0xFFFF the high byte comes from address 0.
        reads->address[1] = (uint16_t)(cpu->SP + 1);
        reads->count = 2;
    } else if (address >= 0) {
        reads->address[0] = (uint16_t)address;
        reads->count = 1;
    }
    for (int32_t i = 0; i < reads->count; ++i) reads->value[i] = peekByte(reads->address[i], mmu);
}

void checkReadBreakpoints(const DataReads* reads, DebugState* debug) {
    // A hit already recorded is kept, and reads then count no hits.
    if (!perInstructionPathTaken(debug) || debug->hitBreakpoint) return;
    // A slot covering both bytes of a pop can count two hits for one instruction.
    for (int32_t i = 0; i < reads->count; ++i) {
        uint16_t address = reads->address[i];
        for (Breakpoint& slot : debug->breakpoints) {
            if (!slot.active || slot.disabled || !watchesReads(&slot) || address < slot.target.address ||
                address > slot.lastAddress || !conditionHolds(slot.condition, slot.value, reads->value[i]) ||
                !countHit(&slot)) {
                continue;
            }
            // A read changes nothing, so both values are the byte read.
            slot.oldValue = reads->value[i];
            slot.newValue = reads->value[i];
            debug->hitBreakpoint = &slot;
            return;
        }
    }
}
