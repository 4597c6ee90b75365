// The machine's records hold a few pointers to buffers outside them (the ROM,
// the cart RAM, the mapped battery file, the sound ring) and two into them (the
// frame buffers). A copy of the records must never carry another machine's
// pointers over, so every copy and clear goes through here.
#include "core/machine_image.h"

#include <cstring>

#include "core/cpu.h"
#include "core/mmu.h"

namespace {

// What belongs to the running machine and outlives any image put in its place.
struct RunningParts {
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

RunningParts takeRunningParts(const MMU* mmu) {
    RunningParts parts;
    parts.soundData = mmu->soundFramesBuffer.data;
    parts.soundLen = mmu->soundFramesBuffer.len;
    parts.romData = mmu->romData;
    parts.romSize = mmu->romSize;
    parts.romName = mmu->romName;
    parts.romNameLen = mmu->romNameLen;
    parts.romBankMask = mmu->romBankMask;
    parts.mbcType = mmu->mbcType;
    parts.cartRAM = mmu->cartRAM;
    parts.cartRAMSize = mmu->cartRAMSize;
    parts.ramBankMask = mmu->ramBankMask;
    parts.cartRAMFile = mmu->cartRAMFile;
    parts.rtcFileData = mmu->rtcFileData;
    parts.hasRAM = mmu->hasRAM;
    parts.hasBattery = mmu->hasBattery;
    parts.hasRTC = mmu->hasRTC;
    return parts;
}

void putRunningParts(const RunningParts* parts, MMU* mmu) {
    mmu->soundFramesBuffer.data = parts->soundData;
    mmu->soundFramesBuffer.len = parts->soundLen;
    mmu->romData = parts->romData;
    mmu->romSize = parts->romSize;
    mmu->romName = parts->romName;
    mmu->romNameLen = parts->romNameLen;
    mmu->romBankMask = parts->romBankMask;
    mmu->mbcType = parts->mbcType;
    mmu->cartRAM = parts->cartRAM;
    mmu->cartRAMSize = parts->cartRAMSize;
    mmu->ramBankMask = parts->ramBankMask;
    mmu->cartRAMFile = parts->cartRAMFile;
    mmu->rtcFileData = parts->rtcFileData;
    mmu->hasRAM = parts->hasRAM;
    mmu->hasBattery = parts->hasBattery;
    mmu->hasRTC = parts->hasRTC;
}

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

void restoreMachineRecords(const CPU* imageCpu, const MMU* imageMmu, CPU* cpu, MMU* mmu) {
    if (imageCpu != cpu) memcpy((void*)cpu, imageCpu, sizeof(CPU));
    if (imageMmu == mmu) return;
    RunningParts parts = takeRunningParts(mmu);
    bool swapped = showsBackBufferStorage(&imageMmu->lcd, &mmu->lcd);
    memcpy((void*)mmu, imageMmu, sizeof(MMU));
    putRunningParts(&parts, mmu);
    pointFrameBuffers(swapped, &mmu->lcd);

    SoundFramesBuffer* ring = &mmu->soundFramesBuffer;
    if (!isRingPosition(ring->readIndex, ring->len) || !isRingPosition(ring->writeIndex, ring->len) ||
        ring->numItemsQueued < 0 || ring->numItemsQueued > ring->len) {
        ring->readIndex = ring->writeIndex = ring->numItemsQueued = 0;
    }
}

void clearMachineRecords(CPU* cpu, MMU* mmu) {
    RunningParts parts = takeRunningParts(mmu);
    bool swapped = mmu->lcd.screen == mmu->lcd.backBufferStorage;
    memset((void*)cpu, 0, sizeof(CPU));
    memset((void*)mmu, 0, sizeof(MMU));
    putRunningParts(&parts, mmu);
    pointFrameBuffers(swapped, &mmu->lcd);
}
