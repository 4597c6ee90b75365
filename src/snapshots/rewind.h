// The ring of sixty in-memory snapshots the player rewinds through.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

// Sound frames each rewind slot keeps: the newest of the frames queued when the
// snapshot was taken. The front end plays at most the newest 1000 frames of a
// pass, so a rewind sounds the same as with a copy of the whole ring, at a
// fraction of the memory (60 whole rings would take 16.8 MB). A slot's image
// says so: its ring's len is this capacity, never the running ring's.
constexpr int64_t RewindSoundFrames = 8192;

// Gives each rewind slot its own cart-RAM and sound-frame buffers; once, after
// the cartridge is known and the MMU's sound ring exists.
void allocateRewindBuffers(const MMU* mmu, DebugState* debug);
void pushSnapshot(CPU* cpu, MMU* mmu, DebugState* debug);
bool popSnapshot(CPU* cpu, MMU* mmu, DebugState* debug);
void emptyRewindRing(DebugState* debug);
