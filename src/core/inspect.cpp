#include "core/inspect.h"

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/mmu.h"
#include "core/step.h"

uint8_t peekByte(uint16_t address, const MMU* mmu) {
    // Only the I/O range brings devices up to date on a read; everything else
    // in readByte is a plain load.
    if (address >= 0xFF00 && address < 0xFF80) return peekIORegister(address, mmu);
    return readByte(address, mmu);
}

uint16_t peekWord(uint16_t address, const MMU* mmu) {
    uint8_t low = peekByte(address, mmu);
    uint8_t high = peekByte((uint16_t)(address + 1), mmu);
    return (uint16_t)(high << 8 | low);
}

RunStopReason stopReasonOf(const CPU* cpu, const DebugState* debug) {
    if (cpu->didHitIllegalOpcode) return RunHitIllegalOpcode;
    if (debug && debug->hitBreakpoint) return RunHitBreakpoint;
    return RunBudgetSpent;
}

RunResult runInstructionsUntilStop(CPU* cpu, MMU* mmu, DebugState* debug, int32_t volume, int32_t budget) {
    RunResult result;
    result.cycles = runInstructions(cpu, mmu, debug, volume, budget);
    result.reason = stopReasonOf(cpu, debug);
    return result;
}
