// The processor running real programs: assembled test ROMs that compute known
// results into memory and check themselves, driven by executeInstruction alone
// until they report with LD B,B.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

struct ExpectedByte {
    uint16_t address;
    uint8_t value;
};

struct ProgramCase {
    const char* rom;
    std::vector<ExpectedByte> memory;
};

// Runs until the opcode at PC is LD B,B (0x40); false when the budget runs out first.
bool runUntilReport(TestMachine* machine, int64_t maxInstructions) {
    for (int64_t i = 0; i < maxInstructions; ++i) {
        if (readByte(machine->cpu->PC, machine->mmu) == 0x40) return true;
        executeInstruction(machine->cpu, machine->mmu, machine->debug);
        if (machine->cpu->didHitIllegalOpcode) return false;
    }
    return false;
}

void expectPassReport(const CPU* cpu) {
    // On failure A holds the number of the failed check.
    EXPECT_EQ(cpu->B, 3) << "failed check " << (int)cpu->A;
    EXPECT_EQ(cpu->C, 5);
    EXPECT_EQ(cpu->D, 8);
    EXPECT_EQ(cpu->E, 13);
    EXPECT_EQ(cpu->H, 21);
    EXPECT_EQ(cpu->L, 34);
}

// The checksum program's pattern and sums, computed here from the same rule.
std::vector<ExpectedByte> checksumResults() {
    uint16_t sum = 0;
    uint8_t rotated = 0;
    for (int i = 0; i < 256; ++i) {
        uint8_t v = (uint8_t)(i * 7 + 3);
        sum = (uint16_t)(sum + v);
        rotated = (uint8_t)((rotated << 1 | rotated >> 7) ^ v);
    }
    uint16_t product = 0xAB * 0xCD;
    return {{0xC000, (uint8_t)(sum >> 8)},      {0xC001, (uint8_t)sum},
            {0xC002, rotated},                  {0xC003, (uint8_t)(product >> 8)},
            {0xC004, (uint8_t)product},         {0xC1FF, (uint8_t)(255 * 7 + 3)},
            {0xC2FF, (uint8_t)(255 * 7 + 3)},   {0xC280, (uint8_t)(128 * 7 + 3)}};
}

class CpuProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(CpuProgramTest, RunsToItsPassReportWithKnownResults) {
    const ProgramCase& program = GetParam();
    GeneralStackScope scope;
    TestMachine machine = makeTestMachine();
    std::string path = std::string(KAVEO_ROM_DIR) + "/" + program.rom + ".gb";
    ASSERT_TRUE(mapRomFile(&machine, path.c_str())) << path;
    ASSERT_TRUE(runUntilReport(&machine, 5000000)) << "PC 0x" << std::hex << machine.cpu->PC;
    expectPassReport(machine.cpu);
    for (const ExpectedByte& expected : program.memory) {
        EXPECT_EQ(readByte(expected.address, machine.mmu), expected.value)
            << "at 0x" << std::hex << expected.address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CpuProgramTest,
    ::testing::Values(
        // BCD sum of 1..99 = 4950; 50 - 7*7 = 01; 00 - 01 = 99; ADD SP,1 from 0x000F.
        ProgramCase{"cpu_alu", {{0xC000, 0x49}, {0xC001, 0x50}, {0xC002, 0x01}, {0xC003, 0x99},
                                {0xC010, 0x00}, {0xC011, 0xB0}, {0xC080, 0x10}, {0xC081, 0x00}}},
        // fib(16) = 987 recursively; ten RST 08 calls; 8 odd and 8 even numbers below 16;
        // the jump table's routines summed; two pairs swapped through the stack.
        ProgramCase{"cpu_calls", {{0xC000, 0x03}, {0xC001, 0xDB}, {0xC010, 10}, {0xC011, 8}, {0xC012, 8},
                                  {0xC013, 0x1 + 0x2 + 0x4 + 0x8}, {0xC014, 0x56}, {0xC015, 0x78},
                                  {0xC016, 0x12}, {0xC017, 0x34}}},
        // 1024 bits set in 0..255; bit-reversed and nibble-swapped bytes each sum to 0x7F80.
        ProgramCase{"cpu_cb", {{0xC000, 0x04}, {0xC001, 0x00}, {0xC002, 0x7F}, {0xC003, 0x80},
                               {0xC004, 0x7F}, {0xC005, 0x80}, {0xC006, 0xB8}, {0xC007, 0xFF},
                               {0xC020, 0xD7}, {0xC021, 0x08}}},
        ProgramCase{"cpu_checksum", checksumResults()}),
    [](const ::testing::TestParamInfo<ProgramCase>& param) { return std::string(param.param.rom); });

}  // namespace
