// OAM DMA in the hardware timing model: a write to 0xFF46 starts the transfer
// one cycle later (a transfer under way goes on until then), and it copies a
// byte a cycle for 160 cycles. While it runs the processor reads 0xFF from OAM
// and, on the bus the transfer reads from, the byte being moved.
#include "core/hardware_devices.h"

namespace {

constexpr int32_t OAMBytes = 160;
constexpr uint8_t StartDelayCycles = 2;

// What the transfer reads: the ordinary bus without side effects; pages past
// 0xDF reach work RAM's echo, as the handheld's address lines do.
uint8_t dmaSourceByte(const MMU* m, uint16_t address) {
    if (address >= 0xE000) address = (uint16_t)(address - 0x2000);
    return readByte(address, m);
}

}  // namespace

void dmaCycle(HardwareBus* b) {
    HardwareTiming* hw = b->hw;
    MMU* m = b->mmu;
    if (hw->dmaActive) {
        uint16_t source = (uint16_t)(hw->dmaPage << 8 | hw->dmaIndex);
        hw->dmaByte = dmaSourceByte(m, source);
        m->lcd.oam[hw->dmaIndex] = hw->dmaByte;
        if (++hw->dmaIndex >= OAMBytes) hw->dmaActive = false;
    }
    if (hw->dmaStartDelay > 0 && --hw->dmaStartDelay == 0) {
        hw->dmaActive = true;
        hw->dmaPage = hw->dmaPendingPage;
        hw->dmaIndex = 0;
    }
}

void startHardwareDMA(HardwareBus* b, uint8_t page) {
    HardwareTiming* hw = b->hw;
    hw->dmaPendingPage = page;
    hw->dmaStartDelay = StartDelayCycles;
    // The register reads back what was written.
    b->mmu->currentDMAAddress = (uint16_t)(page << 8);
}
