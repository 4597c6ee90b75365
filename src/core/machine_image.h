// One way to put a machine image in place of the running machine, for rewind,
// save-state loads, reset, the debugger's step back and the tests.
#pragma once
#include <cstdint>

#include "core/mmu.h"

struct CPU;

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

// What belongs to the running machine and outlives any image put in its place:
// the parts restoreMachineRecords keeps.
struct MachineBuffers {
    uint32_t* soundData;
    int64_t soundLen;
    uint8_t* romData;
    int64_t romSize;
    uint8_t* romName;
    int64_t romNameLen;
    uint32_t romBankMask;
    MBCType mbcType;
    uint8_t* cartRAM;
    int64_t cartRAMSize;
    uint32_t ramBankMask;
    CartRAMFile cartRAMFile;
    uint8_t* rtcFileData;
    bool hasRAM;
    bool hasBattery;
    bool hasRTC;
};

// For a caller that writes an earlier state of the same machine over its
// records piece by piece (the debugger's step back): keep the buffers first,
// put them back afterwards, and the records end as restoreMachineRecords would
// leave them. showsBackBufferStorage: the restored state's finished frame is
// in the back buffer storage.
MachineBuffers keepMachineBuffers(const MMU* mmu);
void putMachineBuffersBack(const MachineBuffers* kept, bool showsBackBufferStorage, MMU* mmu);
