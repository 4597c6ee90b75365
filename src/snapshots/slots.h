// Numbered save-state slots: "%s_%d.kvst" in the current (save) directory.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct ProgramState;

// FileResultCode values.
int32_t saveStateToSlot(CPU* cpu, MMU* mmu, ProgramState* program, int32_t slot);
// 0 restored, 1 no slot file, 2 could not be restored (machine untouched).
int32_t loadStateFromSlot(CPU* cpu, MMU* mmu, ProgramState* program, int32_t slot);
