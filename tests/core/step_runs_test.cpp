// Halted idling in one call (stepInstructionWithin) and whole runs with the
// devices behind the processor (runInstructions) against the same cycles run
// as single steps: every device, the sound frames and the processor must end
// byte for byte alike, across LCD modes, sound events, timer wake-ups, I/O
// accesses, OAM DMA and the caller's cycle limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/machine_image.h"
#include "core/step.h"
#include "machine_test_support.h"

namespace {

constexpr uint8_t EI = 0xFB;
constexpr uint8_t HALT = 0x76;
constexpr uint8_t JR_BACK_3 = 0x18;  // JR -3: back to the HALT
constexpr uint8_t RETI = 0xD9;
constexpr uint8_t LD_HL = 0x21;
constexpr uint8_t LDH_A_N = 0xF0;
constexpr uint8_t LD_HLI_A = 0x22;

// The MMU with every pointer cleared, so two machines' records compare by value.
std::vector<uint8_t> comparableImage(const MMU* mmu) {
    MMU copy = *mmu;
    copy.soundFramesBuffer.data = nullptr;
    copy.romData = nullptr;
    copy.romName = nullptr;
    copy.cartRAM = nullptr;
    copy.cartRAMFile = {};
    copy.rtcFileData = nullptr;
    copy.lcd.screen = mmu->lcd.screen == mmu->lcd.screenStorage ? nullptr : copy.lcd.screenStorage;
    copy.lcd.backBuffer = nullptr;
    const uint8_t* bytes = (const uint8_t*)&copy;
    return std::vector<uint8_t>(bytes, bytes + sizeof(MMU));
}

struct IdleSetup {
    const char* name;
    uint8_t enabledInterrupts;
    bool timerOn;
    int32_t timerRate;
    bool soundOn;
    bool lcdOn;
    uint8_t stat;
    int32_t screensToSkip;
};

class IdleRuns : public ::testing::TestWithParam<IdleSetup> {};

// A program that halts with interrupts on; each handler logs DIV and TIMA to
// work RAM, so a wake-up at another moment shows.
void prepare(DeviceTestMachine* m, const IdleSetup& setup) {
    m->useProgram({LD_HL, 0x00, 0xC0, EI, HALT, JR_BACK_3, 0xFD});
    uint8_t* rom = m->mmu->romData;
    for (uint16_t vector = 0x40; vector <= 0x60; vector += 8) {
        const uint8_t handler[] = {LDH_A_N, 0x04, LD_HLI_A, LDH_A_N, 0x05, LD_HLI_A, RETI};
        memcpy(rom + vector, handler, sizeof handler);
    }
    MMU* mmu = m->mmu;
    DebugState* debug = m->debug;
    mmu->enabledInterrupts = setup.enabledInterrupts;
    if (setup.soundOn) {
        const uint16_t writes[][2] = {
            {0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0xFF}, {0xFF10, 0x16}, {0xFF11, 0x80}, {0xFF12, 0xF3},
            {0xFF13, 0x20}, {0xFF14, 0x87}, {0xFF16, 0x40}, {0xFF17, 0x0B}, {0xFF18, 0x90}, {0xFF19, 0xC6},
            {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x55}, {0xFF1E, 0x85}, {0xFF30, 0x1F}, {0xFF35, 0xC3},
            {0xFF21, 0xF2}, {0xFF22, 0x33}, {0xFF23, 0xC0},
        };
        for (const auto& w : writes) writeByte((uint8_t)w[1], w[0], mmu, debug);
    }
    if (setup.timerOn) writeByte((uint8_t)(0x04 | (setup.timerRate == 16 ? 1 : setup.timerRate == 64 ? 2 : 3)), 0xFF07, mmu, debug);
    writeByte(setup.stat, 0xFF41, mmu, debug);
    writeByte(72, 0xFF45, mmu, debug);
    if (!setup.lcdOn) writeByte(0x11, 0xFF40, mmu, debug);
    mmu->lcd.numScreensToSkip = setup.screensToSkip;
}

// A second machine with the same state: the ROM image is shared, the frame
// buffers, the cartridge RAM and the sound ring are its own.
struct Twin {
    CPU* cpu = pushZeroed<CPU>();
    MMU* mmu = pushZeroed<MMU>();
    DebugState* debug;
    explicit Twin(const DeviceTestMachine& original) : debug(original.debug) {
        const MMU* from = original.mmu;
        mmu->romData = from->romData;
        mmu->romSize = from->romSize;
        mmu->romName = from->romName;
        mmu->romNameLen = from->romNameLen;
        mmu->romBankMask = from->romBankMask;
        mmu->mbcType = from->mbcType;
        mmu->hasRAM = from->hasRAM;
        mmu->hasBattery = from->hasBattery;
        mmu->hasRTC = from->hasRTC;
        mmu->ramBankMask = from->ramBankMask;
        mmu->soundFramesBuffer.len = from->soundFramesBuffer.len;
        mmu->soundFramesBuffer.data = (uint32_t*)pushSize(testGeneralStack(), mmu->soundFramesBuffer.len * 4, true);
        if (from->cartRAM) {
            int64_t size = from->cartRAMSize > 8192 ? from->cartRAMSize : 8192;
            mmu->cartRAMSize = from->cartRAMSize;
            mmu->cartRAM = (uint8_t*)pushSize(testGeneralStack(), size, false);
            memcpy(mmu->cartRAM, from->cartRAM, (size_t)size);
        }
        restoreMachineRecords(original.cpu, from, cpu, mmu);
    }
};

// Processor (but for the last step's cycles), MMU and the sound frames queued
// since the last call, which both rings give up.
void expectSameMachines(const CPU* cpuA, MMU* mmuA, const CPU* cpuB, MMU* mmuB, const std::string& where) {
    CPU a = *cpuA;
    CPU b = *cpuB;
    a.instructionCycles = b.instructionCycles = 0;
    ASSERT_EQ(memcmp(&a, &b, sizeof(CPU)), 0) << where;
    ASSERT_TRUE(comparableImage(mmuA) == comparableImage(mmuB)) << where;
    int64_t queued = mmuA->soundFramesBuffer.numItemsQueued;
    ASSERT_EQ(mmuB->soundFramesBuffer.numItemsQueued, queued) << where;
    std::vector<uint32_t> framesA(queued), framesB(queued);
    takeSoundFrames(queued, mmuA, framesA.data());
    takeSoundFrames(queued, mmuB, framesB.data());
    ASSERT_TRUE(framesA == framesB) << where;
}

TEST_P(IdleRuns, EndAsFourCycleStepsDo) {
    const IdleSetup& setup = GetParam();
    DeviceTestMachine stepped;
    prepare(&stepped, setup);
    Twin idled(stepped);
    // Budgets of whole frames and odd remainders, as the frame drivers hand them out.
    const int32_t budgets[] = {CyclesPerFrame, 1000, 4, 8, 95 * 4, CyclesPerFrame * 2, 12344, CyclesPerFrame};
    int32_t overshootStepped = 0;
    int32_t overshootIdled = 0;
    int64_t callsIdled = 0;
    for (int32_t budget : budgets) {
        int32_t left = budget - overshootStepped;
        while (left > 0) {
            stepInstruction(stepped.cpu, stepped.mmu, stepped.debug, 50);
            left -= stepped.cpu->instructionCycles;
        }
        overshootStepped = -left;
        left = budget - overshootIdled;
        while (left > 0) {
            left -= stepInstructionWithin(idled.cpu, idled.mmu, idled.debug, 50, left).cycles;
            callsIdled++;
        }
        overshootIdled = -left;
        ASSERT_EQ(overshootIdled, overshootStepped) << setup.name;
        // The last step's cycles, 4 for a halted one, whichever way the run went.
        ASSERT_EQ(idled.cpu->instructionCycles, stepped.cpu->instructionCycles) << setup.name;
        expectSameMachines(stepped.cpu, stepped.mmu, idled.cpu, idled.mmu,
                           std::string(setup.name) + ", budget " + std::to_string(budget));
    }
    EXPECT_LT(callsIdled, 20000) << "halted runs should take far fewer calls than 4-cycle steps";
}

INSTANTIATE_TEST_SUITE_P(
    Step, IdleRuns,
    ::testing::Values(IdleSetup{"VBlankWakesSoundPlays", InterruptVBlank, false, 1024, true, true, 0x00, 0},
                      IdleSetup{"StatSourcesWake", InterruptLCDStat, false, 1024, true, true, 0x78, 0},
                      IdleSetup{"FastTimerWakes", InterruptTimer, true, 16, true, true, 0x00, 0},
                      IdleSetup{"TimerCountsWithoutWaking", InterruptVBlank, true, 64, true, true, 0x00, 1},
                      IdleSetup{"LCDOffSlowTimer", InterruptTimer, true, 256, false, false, 0x00, 0},
                      IdleSetup{"NothingWakes", 0x00, true, 16, true, true, 0x40, 3}),
    [](const ::testing::TestParamInfo<IdleSetup>& param) { return std::string(param.param.name); });

// Programs that keep every device busy, poll and write I/O registers, run
// OAM DMA, halt and wake, for several frames with uneven budgets.
class BatchRuns : public ::testing::TestWithParam<const char*> {};

// Runs the machine's program for several frames with uneven budgets, once in
// single steps and once in a twin through runInstructions, comparing after each.
// With skipFrames each budget first tells the LCD how many frames it may leave
// undrawn, as the frame driver does.
void expectBatchesMatchSteps(DeviceTestMachine* stepped, const std::string& name, bool skipFrames = false) {
    // Room for every sound frame of the longest budget, so none is dropped unseen.
    SoundFramesBuffer* ring = &stepped->mmu->soundFramesBuffer;
    ring->len = 24 * 740;
    ring->data = (uint32_t*)pushSize(testGeneralStack(), ring->len * 4, true);
    ring->readIndex = ring->writeIndex = ring->numItemsQueued = 0;
    Twin batched(*stepped);
    // Twenty frames at once, as after a long host stall, move the count's base.
    const int32_t budgets[] = {CyclesPerFrame, 4, 1000, CyclesPerFrame * 3, 9, 12344, CyclesPerFrame * 20, 70000};
    int32_t overshootStepped = 0;
    int32_t overshootBatched = 0;
    for (int32_t budget : budgets) {
        if (skipFrames) {
            stepped->mmu->lcd.numScreensToSkip = (budget - cyclesToEndOfFrame(&stepped->mmu->lcd)) / CyclesPerFrame;
            batched.mmu->lcd.numScreensToSkip = (budget - cyclesToEndOfFrame(&batched.mmu->lcd)) / CyclesPerFrame;
        }
        int32_t left = budget - overshootStepped;
        while (left > 0) {
            stepInstruction(stepped->cpu, stepped->mmu, stepped->debug, 50);
            left -= stepped->cpu->instructionCycles;
            if (stepped->cpu->didHitIllegalOpcode) break;
        }
        overshootStepped = -left;
        overshootBatched = runInstructions(batched.cpu, batched.mmu, batched.debug, 50, budget - overshootBatched).cycles -
                           (budget - overshootBatched);
        std::string where = name + ", budget " + std::to_string(budget);
        ASSERT_EQ(overshootBatched, overshootStepped) << where;
        ASSERT_EQ(batched.cpu->instructionCycles, stepped->cpu->instructionCycles) << where;
        expectSameMachines(stepped->cpu, stepped->mmu, batched.cpu, batched.mmu, where);
        // Between calls no device lags: the bus shows both machines alike.
        for (uint16_t address = 0xFF00; address < 0xFF80; address++) {
            ASSERT_EQ(readByte(address, stepped->mmu), readByte(address, batched.mmu)) << where << std::hex << address;
        }
    }
}

TEST_P(BatchRuns, EndAsSingleStepsDo) {
    DeviceTestMachine stepped;
    ASSERT_TRUE(stepped.loadRom(GetParam()));
    expectBatchesMatchSteps(&stepped, GetParam());
}

// Budgets of several frames leave all but the last undrawn: the frames skipped
// and the buffers swapped must be the same in both runs.
TEST_P(BatchRuns, SkippingFramesEndAsSingleStepsDo) {
    DeviceTestMachine stepped;
    ASSERT_TRUE(stepped.loadRom(GetParam()));
    expectBatchesMatchSteps(&stepped, std::string(GetParam()) + " skipping frames", true);
}

// LCD STAT requests made while IE ignores them are held back with the lagging
// LCD; switching the STAT bit of IE on must find them in IF at once, and LY
// and STAT, polled all along, must show the present line and mode.
TEST(BatchRunsWithProgram, IEWritesSeeHeldBackStatRequests) {
    DeviceTestMachine stepped;
    stepped.useProgram({
        LD_HL, 0x00, 0xC0,  // log pointer
        0x3E, 0x20, 0xE0, 0x41,  // STAT: ScanOAM source
        0xAF, 0xE0, 0x0F,  // IF = 0
        EI,
        0x3E, 0x02, 0xEA, 0xFF, 0xFF,  // IE = STAT
        0x3E, 0x00, 0xEA, 0xFF, 0xFF,  // IE = 0
        0xF0, 0x44, 0x83, 0x5F,  // E += LY
        0xF0, 0x41, 0xAA, 0x57,  // D ^= STAT
        0x18, 0xEC,  // JR back to IE = STAT
    });
    const uint8_t handler[] = {LDH_A_N, 0x44, LD_HLI_A, LDH_A_N, 0x04, LD_HLI_A, RETI};
    memcpy(stepped.mmu->romData + 0x48, handler, sizeof handler);
    expectBatchesMatchSteps(&stepped, "IE toggling");
}

// Low bits in F (from a loaded state or the debugger) are seen by the first
// instruction and cleared after it, as single steps do.
TEST(BatchRunsWithProgram, LowFlagBitsLeftInFLastOneInstruction) {
    DeviceTestMachine stepped;
    stepped.useProgram({
        0xF5, 0xD1,  // PUSH AF, POP DE: E holds F as the first instruction saw it
        0x2F,        // CPL keeps F's other bits
        0xF5, 0xC1,  // PUSH AF, POP BC
        0x18, 0xF9,  // JR back to the start
    });
    stepped.cpu->F = 0xFF;
    expectBatchesMatchSteps(&stepped, "F = 0xFF");
    EXPECT_EQ(stepped.cpu->C & 0x0F, 0);
}

INSTANTIATE_TEST_SUITE_P(Step, BatchRuns,
                         ::testing::Values("sound_lcd_busy", "bench_sound_cpu", "dma_oam_copy", "timer_overflow_irq",
                                           "halt_timer_wake", "lcd_stat_sources", "sound_length_status",
                                           "timer_rates", "rom_interrupts", "mbc_mbc1_ram", "rom_illegal",
                                           "bench_noise_halt", "bench_high_pitch", "bench_beep_end", "bench_raster",
                                           "bench_gameplay", "sound_step_lengths", "lcd_video_writes",
                                           "serial_internal_clock", "stop_wakes_on_press", "power_on_state",
                                           "io_read_back", "mbc5_ram_banks"));

}  // namespace
