// One way to put a machine image in place of the running machine, for rewind,
// save-state loads, reset, the debugger's step back and the tests.
#pragma once

struct CPU;
struct MMU;

// Puts the image's CPU and MMU records in place of the running ones while keeping
// the running machine's own buffers and their sizes: ROM image, cart RAM and the
// battery mapping (pointers and sizes), the clock tail pointer, the sound ring's
// data pointer and len, the title pointer, and the cartridge description that
// goes with them (controller type, RAM, battery and clock flags, bank masks).
// The screen and back buffer point into the running record's own storage, the
// image's choice of which storage is the finished frame kept. Buffer CONTENTS are
// not copied (callers that need cart RAM or queued sound frames copied, like
// rewind, do that themselves). Sound ring positions that do not fit the running
// ring's len leave it empty instead.
void restoreMachineRecords(const CPU* imageCpu, const MMU* imageMmu, CPU* cpu, MMU* mmu);

// Zeroes the CPU and the MMU but for what restoreMachineRecords keeps; the screen
// and the back buffer keep pointing where they did. Reset builds power-on from here.
void clearMachineRecords(CPU* cpu, MMU* mmu);
