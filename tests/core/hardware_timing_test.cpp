// The hardware timing model against the handheld: Gekkio's acceptance ROMs
// for the DMG (tests/roms/mooneye-acceptance, each run to its LD B,B and
// judged by the registers it leaves), and test ROMs of our own for what they
// leave out.
#include <gtest/gtest.h>

#include <string>

#include "core/hardware_timing.h"
#include "machine_test_support.h"

namespace {

// LD B,B copies B to itself, so a ROM can use it as an end marker without disturbing the registers
// it reports in.
constexpr uint8_t OpcodeLdBB = 0x40;
// The slowest of the suite (the sprite stalls) needs 238 frames.
constexpr int64_t RunLimitCycles = 400LL * CyclesPerFrame;

// A test machine in the hardware model, from the start-up program's hand-over.
struct HardwareMachine {
    DeviceTestMachine device;
    // The body of a destructor runs before the members are destroyed, so device.mmu is still there
    // to be switched back.
    ~HardwareMachine() { setTimingModel(device.mmu, TimingSpecified); }

    bool load(const std::string& path) {
        // Kept from before the ROM is mapped and the machine reset, then put back ahead of
        // giveSoundRing, so the machine goes on with the buffer it started with.
        uint32_t* ring = device.mmu->soundFramesBuffer.data;
        if (!mapRomFile(&device.machine, path.c_str())) return false;
        resetTestMachine(&device.machine);
        device.mmu->soundFramesBuffer.data = ring;
        device.giveSoundRing();
        // The model has to be chosen before powerOnHardware, which is handed the timing state
        // looked up from this mmu.
        if (!setTimingModel(device.mmu, TimingHardware)) return false;
        powerOnHardware(device.cpu, device.mmu, hardwareTimingOf(device.mmu));
        return true;
    }

    // Steps until the next instruction is LD B,B; false when the limit comes first.
    bool runToLdBB() {
        // Looks at the opcode under PC before each step, so the loop stops with LD B,B not yet
        // executed. A halted processor is stepped on even if PC already points at the marker,
        // because it hasn't resumed there. Cycles are added after the step, so the last
        // instruction may overrun the limit.
        CPU* cpu = device.cpu;
        int64_t run = 0;
        while (run < RunLimitCycles) {
            if (!cpu->isHalted && readByte(cpu->PC, device.mmu) == OpcodeLdBB) return true;
            device.step();
            run += cpu->instructionCycles;
            // Gives up at once instead of stepping on to the cycle limit.
            if (cpu->didHitIllegalOpcode) return false;
        }
        return false;
    }

    // The suite's sign of success is the Fibonacci run 3, 5, 8, 13, 21, 34 in B, C, D, E, H and L.
    // One wrong register is enough to fail.
    bool passed() const {
        const CPU* c = device.cpu;
        return c->B == 3 && c->C == 5 && c->D == 8 && c->E == 13 && c->H == 21 && c->L == 34;
    }
};

enum Expected { Pass, FailsPerLinePicture };

// The path is relative to the suite's folder and has no extension: the test adds ".gb" to load it
// and also derives the test's name from it.
struct AcceptanceRom {
    const char* path;
    Expected expected;
};

const AcceptanceRom acceptanceRoms[] = {
    {"add_sp_e_timing", Pass},
    {"bits/mem_oam", Pass},
    {"bits/reg_f", Pass},
    {"bits/unused_hwio-GS", Pass},
    {"boot_div-dmgABCmgb", Pass},
    {"boot_hwio-dmgABCmgb", Pass},
    {"boot_regs-dmgABC", Pass},
    {"call_cc_timing", Pass},
    {"call_cc_timing2", Pass},
    {"call_timing", Pass},
    {"call_timing2", Pass},
    {"di_timing-GS", Pass},
    {"div_timing", Pass},
    {"ei_sequence", Pass},
    {"ei_timing", Pass},
    {"halt_ime0_ei", Pass},
    {"halt_ime0_nointr_timing", Pass},
    {"halt_ime1_timing", Pass},
    {"halt_ime1_timing2-GS", Pass},
    {"if_ie_registers", Pass},
    {"instr/daa", Pass},
    {"interrupts/ie_push", Pass},
    {"intr_timing", Pass},
    {"jp_cc_timing", Pass},
    {"jp_timing", Pass},
    {"ld_hl_sp_e_timing", Pass},
    {"oam_dma/basic", Pass},
    {"oam_dma/reg_read", Pass},
    {"oam_dma/sources-GS", Pass},
    {"oam_dma_restart", Pass},
    {"oam_dma_start", Pass},
    {"oam_dma_timing", Pass},
    {"pop_timing", Pass},
    {"ppu/hblank_ly_scx_timing-GS", Pass},
    {"ppu/intr_1_2_timing-GS", Pass},
    {"ppu/intr_2_0_timing", Pass},
    {"ppu/intr_2_mode0_timing", Pass},
    {"ppu/intr_2_mode0_timing_sprites", Pass},
    {"ppu/intr_2_mode3_timing", Pass},
    {"ppu/intr_2_oam_ok_timing", Pass},
    {"ppu/lcdon_timing-GS", Pass},
    {"ppu/lcdon_write_timing-GS", Pass},
    {"ppu/stat_irq_blocking", Pass},
    {"ppu/stat_lyc_onoff", Pass},
    {"ppu/vblank_stat_intr-GS", Pass},
    {"push_timing", Pass},
    {"rapid_di_ei", Pass},
    {"ret_cc_timing", Pass},
    {"ret_timing", Pass},
    {"reti_intr_timing", Pass},
    {"reti_timing", Pass},
    {"rst_timing", Pass},
    {"serial/boot_sclk_align-dmgABCmgb", Pass},
    {"timer/div_write", Pass},
    {"timer/rapid_toggle", Pass},
    {"timer/tim00", Pass},
    {"timer/tim00_div_trigger", Pass},
    {"timer/tim01", Pass},
    {"timer/tim01_div_trigger", Pass},
    {"timer/tim10", Pass},
    {"timer/tim10_div_trigger", Pass},
    {"timer/tim11", Pass},
    {"timer/tim11_div_trigger", Pass},
    {"timer/tima_reload", Pass},
    {"timer/tima_write_reloading", Pass},
    {"timer/tma_write_reloading", Pass},
};

class Acceptance : public ::testing::TestWithParam<AcceptanceRom> {};

TEST_P(Acceptance, EndsAsOnTheHandheld) {
    const AcceptanceRom& rom = GetParam();
    // Built inside the test body, so no ROM inherits a machine from the one before.
    HardwareMachine m;
    ASSERT_TRUE(m.load(std::string(KAVEO_TEST_SOURCE_DIR) + "/roms/mooneye-acceptance/" + rom.path + ".gb"));
    // Must stop the test here: after a timeout the registers are no verdict, and a ROM expected to
    // fail would otherwise seem to do so properly.
    ASSERT_TRUE(m.runToLdBB()) << "never reached LD B,B";
    // Compares both ways, so a ROM not marked Pass breaks the test once it starts passing, and its
    // row then has to be updated.
    EXPECT_EQ(m.passed(), rom.expected == Pass);
}

// GoogleTest takes only letters, digits and underscores in parameter names, so
// "ppu/lcdon_timing-GS" becomes "ppu_lcdon_timing_GS". Names must also be unique: two paths that
// differ only in punctuation would collide.
std::string romTestName(const ::testing::TestParamInfo<AcceptanceRom>& info) {
    std::string name = info.param.path;
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!isalnum((unsigned char)c)) c = '_';
    }
    return name;
}

// Makes one test per table row, named like Mooneye/Acceptance.EndsAsOnTheHandheld/timer_tim00, so
// a single ROM can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Mooneye, Acceptance, ::testing::ValuesIn(acceptanceRoms), romTestName);

}  // namespace
