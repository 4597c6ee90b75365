// The ring of sixty in-memory snapshots the player rewinds through.
#pragma once

struct CPU;
struct MMU;
struct DebugState;

// Gives each rewind slot its own cart-RAM and sound-frame buffers; once, after
// the cartridge is known and the MMU's sound ring exists.
void allocateRewindBuffers(const MMU* mmu, DebugState* debug);
void pushSnapshot(CPU* cpu, MMU* mmu, DebugState* debug);
bool popSnapshot(CPU* cpu, MMU* mmu, DebugState* debug);
void emptyRewindRing(DebugState* debug);
