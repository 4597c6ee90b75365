// The rewind ring: sixty images of the whole machine in the DebugState, each with
// buffers of its own for the cart RAM and the queued sound frames.
#include "snapshots/rewind.h"

#include <cstring>

#include "core/debug_state.h"
#include "core/machine_image.h"
#include "core/rtc.h"
#include "foundation/memory.h"

namespace {

MachineImage* slotAt(DebugState* debug, int64_t index) { return &debug->rewindRing[index]; }

// The oldest of the queued frames a ring of capacity keeps: the newest ones.
int64_t framesToKeep(const SoundFramesBuffer* ring, int64_t capacity) {
    if (!ring->data || ring->len <= 0) return 0;
    int64_t queued = ring->numItemsQueued;
    if (queued < 0) return 0;
    return queued < capacity ? queued : capacity;
}

// Copies the newest queued frames of one ring to the end of another's queue,
// which then holds exactly them: the target keeps its own write position.
void copyQueuedFrames(const SoundFramesBuffer* from, SoundFramesBuffer* to, int64_t toWriteIndex) {
    int64_t count = framesToKeep(from, to->len);
    if (count == 0) {
        to->readIndex = to->writeIndex = toWriteIndex % to->len;
        to->numItemsQueued = 0;
        return;
    }
    int64_t first = ((from->writeIndex - count) % from->len + from->len) % from->len;
    int64_t toFirst = ((toWriteIndex - count) % to->len + to->len) % to->len;
    for (int64_t i = 0; i < count; i++) to->data[(toFirst + i) % to->len] = from->data[(first + i) % from->len];
    to->readIndex = toFirst;
    to->writeIndex = toWriteIndex % to->len;
    to->numItemsQueued = count;
}

void emptySoundRing(SoundFramesBuffer* ring) {
    ring->readIndex = ring->writeIndex = 0;
    ring->numItemsQueued = 0;
}

}  // namespace

void allocateRewindBuffers(const MMU* mmu, DebugState* debug) {
    MemoryStack* general = generalStack();
    for (int i = 0; i < RewindSlots; i++) {
        // The slot describes the same cartridge; the cart RAM and the sound ring
        // are its own, the battery file is not.
        MMU* image = &slotAt(debug, i)->mmu;
        memcpy((void*)image, mmu, sizeof(MMU));
        image->cartRAM = mmu->cartRAMSize > 0 ? (uint8_t*)pushSize(general, mmu->cartRAMSize, false) : nullptr;
        image->cartRAMSize = mmu->cartRAMSize;
        image->cartRAMFile = {};
        image->rtcFileData = nullptr;
        image->soundFramesBuffer.data = (uint32_t*)pushSize(general, RewindSoundFrames * sizeof(uint32_t), false);
        image->soundFramesBuffer.len = RewindSoundFrames;
        emptySoundRing(&image->soundFramesBuffer);
        image->lcd.screen = image->lcd.screenStorage;
        image->lcd.backBuffer = image->lcd.backBufferStorage;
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

    restoreMachineRecords(cpu, mmu, &slot->cpu, &slot->mmu);
    MMU* image = &slot->mmu;
    if (mmu->hasRAM && mmu->cartRAM && image->cartRAM) memcpy(image->cartRAM, mmu->cartRAM, (size_t)image->cartRAMSize);
    if (image->soundFramesBuffer.data) {
        // The slot's own ring holds them from its start.
        int64_t count = framesToKeep(&mmu->soundFramesBuffer, image->soundFramesBuffer.len);
        copyQueuedFrames(&mmu->soundFramesBuffer, &image->soundFramesBuffer, count);
    }

    debug->rewindWriteIndex = (debug->rewindWriteIndex + 1) % RewindSlots;
}

bool popSnapshot(CPU* cpu, MMU* mmu, DebugState* debug) {
    if (debug->rewindCount <= 0) return false;
    debug->rewindWriteIndex = (debug->rewindWriteIndex + RewindSlots - 1) % RewindSlots;
    debug->rewindCount--;
    const MachineImage* slot = slotAt(debug, debug->rewindWriteIndex);
    const MMU* image = &slot->mmu;

    int64_t runningWriteIndex = mmu->soundFramesBuffer.writeIndex;
    restoreMachineRecords(&slot->cpu, image, cpu, mmu);
    if (mmu->hasRAM && mmu->cartRAM && image->cartRAM) {
        memcpy(mmu->cartRAM, image->cartRAM, (size_t)mmu->cartRAMSize);
        // The battery save follows the rewound game.
        if (mmu->hasBattery && mmu->cartRAMFile.view) {
            int64_t bytes = mmu->cartRAMSize < mmu->cartRAMFile.size ? mmu->cartRAMSize : mmu->cartRAMFile.size;
            memcpy(mmu->cartRAMFile.view, image->cartRAM, (size_t)bytes);
        }
    }
    // The frames that were queued play again, from where the running ring stands.
    SoundFramesBuffer* ring = &mmu->soundFramesBuffer;
    if (ring->data && ring->len > 0 && image->soundFramesBuffer.data && image->soundFramesBuffer.len > 0) {
        int64_t at = runningWriteIndex >= 0 && runningWriteIndex < ring->len ? runningWriteIndex : 0;
        copyQueuedFrames(&image->soundFramesBuffer, ring, at);
    } else {
        emptySoundRing(ring);
    }

    // The clock registers come back and then catch up with the wall clock.
    if (mmu->hasRTC && mmu->rtcFileData) updateRTC(&mmu->rtc, mmu->rtcFileData);
    debug->microsecondsSinceSnapshot = 0;
    return true;
}
