// The hardware timing model: the processor's every memory access at its own
// machine cycle, the devices brought up to that cycle first. It runs on the
// same CPU and MMU records as the instruction-step model; what the handheld
// keeps besides (the whole 16-bit divider, the timer's reload, the OAM DMA
// pipeline, the LCD's dot within the line and its STAT line) lives in a
// record of its own, held by whoever owns the machine.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;

enum TimingModel : int32_t {
    TimingSpecified = 0,
    TimingHardware = 1,
};

struct HardwareTiming {
    uint16_t divider;          // DIV is its upper byte
    uint8_t timaState;         // 0 counting, 1 overflowed (reload next cycle), 2 the reload's cycle
    uint8_t serialBitsLeft;    // of an internal-clock transfer
    bool eiPending;            // EI's one-instruction delay
    bool haltBug;              // the next opcode fetch leaves PC where it is
    bool statLine;             // the LCD's STAT interrupt line
    bool dmaActive;            // OAM DMA copying (OAM closed to the processor)
    uint8_t dmaStartDelay;     // cycles until a requested transfer starts, 0 for none
    uint8_t dmaPendingPage;
    uint8_t dmaPage;
    uint8_t dmaByte;           // the byte on the transfer's bus
    int32_t dmaIndex;          // next byte to copy
    int32_t lineDot;           // dots into the present line
    int32_t nextLCDEvent;      // dots until the LCD's next change
    int32_t mode3Length;       // of the present line
    uint8_t lcdStep;           // which change comes next (see hardware_lcd.cpp)
    bool lcdFirstLine;         // the line after switching on: no mode 2
    uint8_t lyCompared;        // the LY the LY=LYC comparison sees
    int32_t soundBehind;       // cycles the sound unit lags the processor
    // Worked out afresh by every run from the timer's and the serial port's
    // registers (not part of a save state): the divider bits whose fall
    // something waits for.
    uint16_t dividerWatch;
    uint16_t serialWatch;
};

// The model a machine runs, looked up once per run call; the hardware model's
// record lives in the machine's MMU record. Choosing the hardware model anew
// zeroes that record (powerOnHardware or a loaded state fills it in).
// Always true: the record is the machine's own.
bool setTimingModel(MMU* mmu, TimingModel model);
TimingModel timingModelOf(const MMU* mmu);
// Null while the machine runs the specified model.
HardwareTiming* hardwareTimingOf(MMU* mmu);
const HardwareTiming* hardwareTimingOf(const MMU* mmu);

// The state the DMG's start-up program leaves, in both records: registers
// (C = 0x13), I/O, the divider's phase and the LCD's place in its frame.
void powerOnHardware(CPU* cpu, MMU* mmu, HardwareTiming* hardware);

// runInstructions and stepInstruction for a machine in the hardware model.
int32_t runHardwareInstructions(CPU* cpu, MMU* mmu, DebugState* debug, HardwareTiming* hardware, int32_t volume,
                                int32_t budget);
void stepHardwareInstruction(CPU* cpu, MMU* mmu, DebugState* debug, HardwareTiming* hardware, int32_t volume);
