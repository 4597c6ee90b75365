// The breakpoint table and the three checks the bus, the processor and the
// instruction step call. Callers test breakpointsArmed first; the checks test it
// again so that a direct call never fires while the debugger is hidden.
#include <cstring>

#include "core/debug_state.h"

namespace {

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
    auto pair = [](uint8_t high, uint8_t low) { return (uint32_t)(high << 8 | low); };
    if (name[0] != 0 && name[1] == 0) {
        switch (name[0]) {
        case 'A': *out = cpu->A; return true;
        case 'B': *out = cpu->B; return true;
        case 'C': *out = cpu->C; return true;
        case 'D': *out = cpu->D; return true;
        case 'E': *out = cpu->E; return true;
        case 'F': *out = cpu->F; return true;
        case 'H': *out = cpu->H; return true;
        case 'L': *out = cpu->L; return true;
        default: return false;
        }
    }
    if (strcmp(name, "AF") == 0) { *out = pair(cpu->A, cpu->F); return true; }
    if (strcmp(name, "BC") == 0) { *out = pair(cpu->B, cpu->C); return true; }
    if (strcmp(name, "DE") == 0) { *out = pair(cpu->D, cpu->E); return true; }
    if (strcmp(name, "HL") == 0) { *out = pair(cpu->H, cpu->L); return true; }
    if (strcmp(name, "SP") == 0) { *out = cpu->SP; return true; }
    if (strcmp(name, "PC") == 0) { *out = cpu->PC; return true; }
    return false;
}

}  // namespace

void addBreakpoint(DebugState* debug, uint16_t address, const char* registerName, int32_t type,
                   int32_t condition, int32_t comparison, int32_t value) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (slot.active) {
            continue;
        }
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
        }
        slot.active = true;
        debug->breakpointCount++;
        refreshArming(debug);
        return;
    }
    // A full table ignores the request without a word.
}

void addPcBreakpoint(DebugState* debug, uint16_t address, int32_t comparison) {
    addBreakpoint(debug, address, nullptr, BreakpointPC, ConditionNone, comparison, 0);
}

void addMemoryBreakpoint(DebugState* debug, uint16_t address, int32_t condition, int32_t value) {
    addBreakpoint(debug, address, nullptr, BreakpointMemory, condition, CompareEqual, value & 0xFF);
}

void addRegisterBreakpoint(DebugState* debug, const char* registerName, int32_t condition, int32_t value) {
    addBreakpoint(debug, 0, registerName, BreakpointRegister, condition, CompareEqual, value);
}

void deleteBreakpoint(Breakpoint* slot, DebugState* debug) {
    // Deleting twice must not drive the count below the number of active slots.
    if (slot->active) {
        slot->active = false;
        debug->breakpointCount--;
    }
    refreshArming(debug);
}

Breakpoint* findPcBreakpointAt(uint16_t address, DebugState* debug) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (slot.active && slot.breakpointType == BreakpointPC && slot.comparison == CompareEqual &&
            slot.target.address == address) {
            return &slot;
        }
    }
    return nullptr;
}

bool checkPcBreakpoint(uint16_t pc, DebugState* debug, Breakpoint** outSlot) {
    if (!breakpointsArmed(debug)) {
        return false;
    }
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.active || slot.disabled || slot.breakpointType != BreakpointPC) {
            continue;
        }
        uint16_t address = slot.target.address;
        bool holds = (slot.comparison == CompareEqual && pc == address) ||
                     (slot.comparison == CompareLess && pc < address) ||
                     (slot.comparison == CompareGreater && pc > address);
        if (holds) {
            *outSlot = &slot;
            return true;
        }
    }
    return false;
}

void checkRegisterBreakpoints(const CPU* before, const CPU* after, DebugState* debug) {
    if (!breakpointsArmed(debug)) {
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
        if (oldValue != newValue && conditionHolds(slot.condition, slot.value, newValue)) {
            slot.oldValue = (uint16_t)oldValue;
            slot.newValue = (uint16_t)newValue;
            debug->hitBreakpoint = &slot;
            return;
        }
    }
}

void checkMemoryBreakpoints(uint16_t address, uint8_t value, DebugState* debug, const MMU* mmu) {
    if (!breakpointsArmed(debug)) {
        return;
    }
    // Every enabled slot is tested; the first in the table that holds is the hit.
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.active || slot.disabled || slot.breakpointType != BreakpointMemory ||
            slot.comparison != CompareEqual || slot.target.address != address ||
            !conditionHolds(slot.condition, slot.value, value)) {
            continue;
        }
        // Fires also when the byte written equals the byte already there.
        slot.oldValue = readByte(address, mmu);
        slot.newValue = value;
        debug->hitBreakpoint = &slot;
        return;
    }
}
