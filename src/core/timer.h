// The divider and the timer: DIV counts every 256 cycles; TIMA counts at the
// rate TAC selects and, when it overflows, reloads from TMA and requests the
// timer interrupt.
#pragma once
#include <cstdint>

struct MMU;

void advanceDividerAndTimer(MMU* mmu, int32_t cycles);

// Cycles until TIMA next overflows, the only change the processor can see
// without reading a timer register; NoDeviceEvent while the timer is stopped,
// 0 for a rate only a damaged save can hold.
int32_t cyclesToTimerEvent(const MMU* mmu);

uint8_t readTimerControl(const MMU* mmu);
void writeTimerControl(uint8_t value, MMU* mmu);
void resetDivider(MMU* mmu);
