// OAM DMA: a write to 0xFF46 copies 160 bytes from the page it names into OAM,
// one byte every 4 cycles, through the ordinary bus.
#pragma once
#include <cstdint>

struct MMU;
struct DebugState;

void advanceDMA(MMU* mmu, DebugState* debug, int32_t cycles);

// 0 while a copy runs (every copy writes OAM, which the processor may read at
// any moment), NoDeviceEvent otherwise.
int32_t cyclesToDMAEvent(const MMU* mmu);

// The 0xFF46 write: pages above 0xF0 start nothing; a new request restarts a running copy.
void startDMA(uint8_t page, MMU* mmu);
