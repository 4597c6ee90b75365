// OAM DMA.
#include "core/dma.h"

#include "core/device_timing.h"
#include "core/mmu.h"
#include "core/lcd.h"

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

// The end of the transfer, or the next line drawn before it (the line shows
// OAM as the copies up to its step left it); bus accesses that see OAM or could
// change what is still to be copied bring the transfer up to date first.
int32_t cyclesToDMAEvent(const MMU* mmu) {
    if (!mmu->isDMAOccurring) return NoDeviceEvent;
    int32_t offset = mmu->currentDMAAddress & 0xFF;
    int32_t toEnd = (offset >= OAMSize ? 1 : OAMSize + 1 - offset) * CyclesPerDMACopy - mmu->cyclesSinceLastDMACopy;
    if (toEnd < 0) toEnd = 0;
    int32_t toLine = cyclesToLineDrawn(&mmu->lcd);
    return toLine < toEnd ? toLine : toEnd;
}

void startDMA(uint8_t page, MMU* mmu) {
    if (page > LastDMAPage) return;
    mmu->currentDMAAddress = (uint16_t)(page << 8);
    mmu->isDMAOccurring = true;
}
