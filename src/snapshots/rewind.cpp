// The rewind ring: sixty images of the whole machine in the DebugState, each with
// buffers of its own for the cart RAM and the queued sound frames.
#include "snapshots/rewind.h"

#include <cstring>

#include "core/debug_state.h"
#include "core/rtc.h"
#include "foundation/memory.h"

namespace {

MachineImage* slotAt(DebugState* debug, int64_t index) { return &debug->rewindRing[index]; }

// Frames that are queued and still to be played, oldest first, as positions of the ring.
int64_t framesToKeep(const SoundFramesBuffer* ring) {
    if (!ring->data || ring->len <= 0) return 0;
    int64_t queued = ring->numItemsQueued;
    if (queued < 0) return 0;
    return queued < RewindSoundFrames ? queued : RewindSoundFrames;
}

// The slot keeps the newest queued frames (the front end plays at most the
// newest 1000 of a pass, so these are all that can ever be heard again).
void storeQueuedFrames(const SoundFramesBuffer* ring, uint32_t* slotFrames) {
    int64_t count = framesToKeep(ring);
    int64_t first = ((ring->writeIndex - count) % ring->len + ring->len) % ring->len;
    for (int64_t i = 0; i < count; i++) slotFrames[i] = ring->data[(first + i) % ring->len];
}

// Puts the kept frames back in front of the image's write position; frames that
// did not fit into the slot are dropped from the front of the queue, as the ring
// itself drops frames it has no room for.
void restoreQueuedFrames(const SoundFramesBuffer* image, const uint32_t* slotFrames, SoundFramesBuffer* ring) {
    int64_t count = framesToKeep(image);
    int64_t first = ((image->writeIndex - count) % ring->len + ring->len) % ring->len;
    for (int64_t i = 0; i < count; i++) ring->data[(first + i) % ring->len] = slotFrames[i];
    ring->readIndex = first;
    ring->writeIndex = image->writeIndex;
    ring->numItemsQueued = count;
}

}  // namespace

void allocateRewindBuffers(const MMU* mmu, DebugState* debug) {
    MemoryStack* general = generalStack();
    for (int i = 0; i < RewindSlots; i++) {
        MMU* image = &slotAt(debug, i)->mmu;
        image->cartRAM = mmu->cartRAMSize > 0 ? (uint8_t*)pushSize(general, mmu->cartRAMSize, false) : nullptr;
        image->cartRAMSize = mmu->cartRAMSize;
        image->soundFramesBuffer.data = (uint32_t*)pushSize(general, RewindSoundFrames * sizeof(uint32_t), false);
        image->soundFramesBuffer.len = mmu->soundFramesBuffer.len;
    }
    debug->rewindWriteIndex = 0;
}

void emptyRewindRing(DebugState* debug) {
    debug->rewindWriteIndex = 0;
    debug->rewindCount = 0;
}

void pushSnapshot(CPU* cpu, MMU* mmu, DebugState* debug) {
    if (debug->rewindCount < RewindSlots) debug->rewindCount++;
    MachineImage* slot = slotAt(debug, debug->rewindWriteIndex);
    uint8_t* slotCartRAM = slot->mmu.cartRAM;
    uint32_t* slotFrames = slot->mmu.soundFramesBuffer.data;

    slot->cpu = *cpu;
    if (mmu->hasRAM && slotCartRAM) memcpy(slotCartRAM, mmu->cartRAM, (size_t)mmu->cartRAMSize);
    if (slotFrames) storeQueuedFrames(&mmu->soundFramesBuffer, slotFrames);
    memcpy(&slot->mmu, mmu, sizeof(MMU));
    if (mmu->hasRAM) slot->mmu.cartRAM = slotCartRAM;
    slot->mmu.soundFramesBuffer.data = slotFrames;

    debug->rewindWriteIndex = (debug->rewindWriteIndex + 1) % RewindSlots;
}

bool popSnapshot(CPU* cpu, MMU* mmu, DebugState* debug) {
    if (debug->rewindCount <= 0) return false;
    debug->rewindWriteIndex = (debug->rewindWriteIndex + RewindSlots - 1) % RewindSlots;
    debug->rewindCount--;
    const MachineImage* slot = slotAt(debug, debug->rewindWriteIndex);

    *cpu = slot->cpu;
    if (mmu->hasRAM && slot->mmu.cartRAM) {
        memcpy(mmu->cartRAM, slot->mmu.cartRAM, (size_t)mmu->cartRAMSize);
        // The battery save follows the rewound game.
        if (mmu->hasBattery && mmu->cartRAMFile.view) {
            int64_t bytes = mmu->cartRAMSize < mmu->cartRAMFile.size ? mmu->cartRAMSize : mmu->cartRAMFile.size;
            memcpy(mmu->cartRAMFile.view, slot->mmu.cartRAM, (size_t)bytes);
        }
    }
    uint8_t* runningCartRAM = mmu->cartRAM;
    SoundFramesBuffer runningRing = mmu->soundFramesBuffer;
    memcpy(mmu, &slot->mmu, sizeof(MMU));
    mmu->cartRAM = runningCartRAM;
    mmu->soundFramesBuffer = runningRing;
    if (runningRing.data && slot->mmu.soundFramesBuffer.data) {
        restoreQueuedFrames(&slot->mmu.soundFramesBuffer, slot->mmu.soundFramesBuffer.data, &mmu->soundFramesBuffer);
    } else {
        mmu->soundFramesBuffer.readIndex = mmu->soundFramesBuffer.writeIndex = 0;
        mmu->soundFramesBuffer.numItemsQueued = 0;
    }

    // The clock registers come back and then catch up with the wall clock.
    if (mmu->hasRTC && mmu->rtcFileData) updateRTC(&mmu->rtc, mmu->rtcFileData);
    debug->microsecondsSinceSnapshot = 0;
    return true;
}
