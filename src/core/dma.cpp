// OAM DMA.
#include "core/dma.h"

#include "core/device_timing.h"
#include "core/mmu.h"

namespace {

constexpr int32_t CyclesPerDMACopy = 4;
constexpr int32_t OAMSize = 0xA0;
constexpr uint8_t LastDMAPage = 0xF0;

}  // namespace

// The copies go through the ordinary bus, so each OAM write passes the write-breakpoint check.
void advanceDMA(MMU* mmu, DebugState* debug, int32_t cycles) {
    if (!mmu->isDMAOccurring) return;
    mmu->cyclesSinceLastDMACopy += cycles;
    while (mmu->cyclesSinceLastDMACopy >= CyclesPerDMACopy) {
        int32_t offset = mmu->currentDMAAddress & 0xFF;
        if (offset >= OAMSize) {
            mmu->isDMAOccurring = false;
            mmu->cyclesSinceLastDMACopy = 0;
            mmu->currentDMAAddress = 0;
            break;
        }
        writeByte(readByte(mmu->currentDMAAddress, mmu), (uint16_t)(0xFE00 + offset), mmu, debug);
        mmu->cyclesSinceLastDMACopy -= CyclesPerDMACopy;
        mmu->currentDMAAddress += 1;
    }
}

int32_t cyclesToDMAEvent(const MMU* mmu) { return mmu->isDMAOccurring ? 0 : NoDeviceEvent; }

void startDMA(uint8_t page, MMU* mmu) {
    if (page > LastDMAPage) return;
    mmu->currentDMAAddress = (uint16_t)(page << 8);
    mmu->isDMAOccurring = true;
}
