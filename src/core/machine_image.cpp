// The machine's records hold a few pointers to buffers outside them (the ROM,
// the cart RAM, the mapped battery file, the sound ring) and two into them (the
// frame buffers). A copy of the records must never carry another machine's
// pointers over, so every copy and clear goes through here.
#include "core/machine_image.h"

#include <cstring>

#include "core/cpu.h"
#include "core/mmu.h"

namespace {

// An image made by a plain copy points into the record it was copied from; one
// that was put right points into its own storage. Either way it names which
// storage holds the finished frame.
bool showsBackBufferStorage(const LCD* image, const LCD* running) {
    return image->screen == image->backBufferStorage || image->screen == running->backBufferStorage;
}

void pointFrameBuffers(bool swapped, LCD* lcd) {
    lcd->screen = swapped ? lcd->backBufferStorage : lcd->screenStorage;
    lcd->backBuffer = swapped ? lcd->screenStorage : lcd->backBufferStorage;
}

bool isRingPosition(int64_t index, int64_t len) { return index >= 0 && index < len; }

}  // namespace

MachineBuffers keepMachineBuffers(const MMU* mmu) {
    MachineBuffers kept;
    kept.soundData = mmu->soundFramesBuffer.data;
    kept.soundLen = mmu->soundFramesBuffer.len;
    kept.romData = mmu->romData;
    kept.romSize = mmu->romSize;
    kept.romName = mmu->romName;
    kept.romNameLen = mmu->romNameLen;
    kept.romBankMask = mmu->romBankMask;
    kept.mbcType = mmu->mbcType;
    kept.cartRAM = mmu->cartRAM;
    kept.cartRAMSize = mmu->cartRAMSize;
    kept.ramBankMask = mmu->ramBankMask;
    kept.cartRAMFile = mmu->cartRAMFile;
    kept.rtcFileData = mmu->rtcFileData;
    kept.hasRAM = mmu->hasRAM;
    kept.hasBattery = mmu->hasBattery;
    kept.hasRTC = mmu->hasRTC;
    return kept;
}

void putMachineBuffersBack(const MachineBuffers* kept, bool showsBackBufferStorage, MMU* mmu) {
    mmu->soundFramesBuffer.data = kept->soundData;
    mmu->soundFramesBuffer.len = kept->soundLen;
    mmu->romData = kept->romData;
    mmu->romSize = kept->romSize;
    mmu->romName = kept->romName;
    mmu->romNameLen = kept->romNameLen;
    mmu->romBankMask = kept->romBankMask;
    mmu->mbcType = kept->mbcType;
    mmu->cartRAM = kept->cartRAM;
    mmu->cartRAMSize = kept->cartRAMSize;
    mmu->ramBankMask = kept->ramBankMask;
    mmu->cartRAMFile = kept->cartRAMFile;
    mmu->rtcFileData = kept->rtcFileData;
    mmu->hasRAM = kept->hasRAM;
    mmu->hasBattery = kept->hasBattery;
    mmu->hasRTC = kept->hasRTC;
    pointFrameBuffers(showsBackBufferStorage, &mmu->lcd);

    SoundFramesBuffer* ring = &mmu->soundFramesBuffer;
    if (!isRingPosition(ring->readIndex, ring->len) || !isRingPosition(ring->writeIndex, ring->len) ||
        ring->numItemsQueued < 0 || ring->numItemsQueued > ring->len) {
        ring->readIndex = ring->writeIndex = ring->numItemsQueued = 0;
    }
}

void restoreMachineRecords(const CPU* imageCpu, const MMU* imageMmu, CPU* cpu, MMU* mmu) {
    if (imageCpu != cpu) memcpy((void*)cpu, imageCpu, sizeof(CPU));
    if (imageMmu == mmu) return;
    MachineBuffers kept = keepMachineBuffers(mmu);
    bool swapped = showsBackBufferStorage(&imageMmu->lcd, &mmu->lcd);
    memcpy((void*)mmu, imageMmu, sizeof(MMU));
    putMachineBuffersBack(&kept, swapped, mmu);
}

void clearMachineRecords(CPU* cpu, MMU* mmu) {
    MachineBuffers kept = keepMachineBuffers(mmu);
    bool swapped = mmu->lcd.screen == mmu->lcd.backBufferStorage;
    // The timing model is the machine's choice, not part of its power-on state.
    bool hardwareTimingOn = mmu->hardwareTimingOn;
    memset((void*)cpu, 0, sizeof(CPU));
    memset((void*)mmu, 0, sizeof(MMU));
    putMachineBuffersBack(&kept, swapped, mmu);
    mmu->hardwareTimingOn = hardwareTimingOn;
}
