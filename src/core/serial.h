// The serial port with nothing plugged in: a transfer on the internal clock
// shifts its eight bits out at 8192 Hz and 0xFF in (the open line reads 1),
// then requests the serial interrupt; one on the external clock waits for a
// partner's clock that never comes.
#pragma once
#include <cstdint>

#include "core/debug_state.h"
#include "core/device_timing.h"
#include "core/mmu.h"

constexpr int32_t SerialTransferCycles = 4096;  // 8 bits at 8192 Hz
constexpr uint8_t InterruptSerial = 0x08;

uint8_t readSerialControl(const MMU* mmu);
void writeSerialData(uint8_t value, MMU* mmu);
// A transfer started on the internal clock shows its byte to debug's serial
// observer, when there is one.
void writeSerialControl(uint8_t value, MMU* mmu, const DebugState* debug);

void finishSerialTransfer(MMU* mmu, int32_t cycles);
inline void advanceSerial(MMU* mmu, int32_t cycles) {
    // Nothing to do but one test while no transfer runs, which is nearly always.
    if (mmu->serialCyclesLeft > 0) [[unlikely]] finishSerialTransfer(mmu, cycles);
}

// Cycles until a running transfer completes; NoDeviceEvent while none runs.
inline int32_t cyclesToSerialEvent(const MMU* mmu) {
    return mmu->serialCyclesLeft > 0 ? mmu->serialCyclesLeft : NoDeviceEvent;
}

// kaveo-headless watches a machine's serial port through its DebugState:
// each byte a program sends (SB when a transfer on the internal clock starts).
void setSerialObserver(DebugState* debug, SerialObserver observer, void* context);
