// The serial port: SB, SC and the count of a running transfer, all in the
// machine's record.
#include "core/serial.h"

namespace {

constexpr uint8_t TransferRequested = 0x80;
constexpr uint8_t InternalClock = 0x01;
// SC's other six bits have no flip-flop behind them and read 1.
constexpr uint8_t SerialControlUnusedBits = 0x7E;
// What a line with nothing on its other end shifts in.
constexpr uint8_t OpenLineByte = 0xFF;

}  // namespace

uint8_t readSerialControl(const MMU* mmu) {
    return (uint8_t)((mmu->serialControl & (TransferRequested | InternalClock)) | SerialControlUnusedBits);
}

void writeSerialData(uint8_t value, MMU* mmu) { mmu->serialData = value; }

void writeSerialControl(uint8_t value, MMU* mmu, const DebugState* debug) {
    mmu->serialControl = (uint8_t)(value & (TransferRequested | InternalClock));
    bool startsOnOwnClock = (value & (TransferRequested | InternalClock)) == (TransferRequested | InternalClock);
    // An external-clock transfer waits for a partner: it has no count.
    mmu->serialCyclesLeft = startsOnOwnClock ? SerialTransferCycles : 0;
    // The observer is the host's (the headless runner's output), not machine
    // state: a byte goes to it when a program starts sending it.
    if (startsOnOwnClock && debug && debug->serialObserver) [[unlikely]] {
        debug->serialObserver(mmu->serialData, debug->serialObserverContext);
    }
}

void finishSerialTransfer(MMU* mmu, int32_t cycles) {
    mmu->serialCyclesLeft -= cycles;
    if (mmu->serialCyclesLeft > 0) return;
    mmu->serialCyclesLeft = 0;
    mmu->serialData = OpenLineByte;
    mmu->serialControl &= (uint8_t)~TransferRequested;
    mmu->requestedInterrupts |= InterruptSerial;
}

void setSerialObserver(DebugState* debug, SerialObserver observer, void* context) {
    debug->serialObserver = observer;
    debug->serialObserverContext = context;
}
