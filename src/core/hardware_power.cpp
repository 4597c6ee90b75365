// Which machines run the hardware timing model, and the state the DMG's
// start-up program hands over to the cartridge in it.
#include <cstring>

#include "core/hardware_devices.h"
#include "core/hardware_timing.h"

namespace {

// The internal counter as the start-up program leaves it on models A to C.
constexpr uint16_t PowerOnDivider = 0xABCC;
// Where the LCD stands in its frame then: line 153, LY already showing 0.
constexpr int32_t PowerOnFrameDots = 70128;

}  // namespace

bool setTimingModel(MMU* mmu, TimingModel model) {
    bool hardware = model == TimingHardware;
    if (hardware && !mmu->hardwareTimingOn) memset(&mmu->hardwareTiming, 0, sizeof mmu->hardwareTiming);
    mmu->hardwareTimingOn = hardware;
    return true;
}

HardwareTiming* hardwareTimingOf(MMU* mmu) { return mmu->hardwareTimingOn ? &mmu->hardwareTiming : nullptr; }

const HardwareTiming* hardwareTimingOf(const MMU* mmu) {
    return mmu->hardwareTimingOn ? &mmu->hardwareTiming : nullptr;
}

TimingModel timingModelOf(const MMU* mmu) { return mmu->hardwareTimingOn ? TimingHardware : TimingSpecified; }

void powerOnHardware(CPU* cpu, MMU* mmu, HardwareTiming* hardware) {
    memset(hardware, 0, sizeof *hardware);
    cpu->A = 0x01;
    cpu->B = 0x00;
    cpu->C = 0x13;
    cpu->D = 0x00;
    cpu->E = 0xD8;
    cpu->H = 0x01;
    cpu->L = 0x4D;
    cpu->SP = 0xFFFE;
    cpu->PC = 0x0100;
    // H and C follow the header checksum the start-up program checked.
    uint8_t headerChecksum = mmu->romSize > 0x14D ? mmu->romData[0x14D] : 0;
    cpu->F = (uint8_t)(0x80 | (headerChecksum != 0 ? 0x30 : 0));
    cpu->enableInterrupts = false;
    cpu->isHalted = false;
    hardware->divider = PowerOnDivider;
    mmu->divider = (uint8_t)(PowerOnDivider >> 8);
    mmu->requestedInterrupts = 0x01;
    powerOnHardwareLCD(cpu, mmu, hardware, PowerOnFrameDots);
    refreshDividerWatch(hardware, mmu);
}
