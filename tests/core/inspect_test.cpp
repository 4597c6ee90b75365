#include <cstring>
#include <vector>

#include "core/inspect.h"
#include "core/step.h"
#include "core/tile_row.h"
#include "machine_test_support.h"

// Reading every address through peekByte leaves the whole machine as it was and
// gives what the processor reads there.
TEST(Inspect, PeekingTheWholeAddressSpaceChangesNothing) {
    DeviceTestMachine m;
    ASSERT_TRUE(m.loadRom("debugger_target"));
    m.runCycles(3 * CyclesPerFrame + 1234);
    std::vector<uint8_t> cpuBefore((uint8_t*)m.cpu, (uint8_t*)m.cpu + sizeof(CPU));
    std::vector<uint8_t> mmuBefore((uint8_t*)m.mmu, (uint8_t*)m.mmu + sizeof(MMU));
    for (uint32_t address = 0; address <= 0xFFFF; address++) {
        uint8_t peeked = peekByte((uint16_t)address, m.mmu);
        EXPECT_EQ(peeked, readByte((uint16_t)address, m.mmu)) << std::hex << address;
    }
    EXPECT_EQ(peekWord(0xFFFF, m.mmu), (uint16_t)(peekByte(0x0000, m.mmu) << 8 | peekByte(0xFFFF, m.mmu)));
    EXPECT_TRUE(memcmp(cpuBefore.data(), m.cpu, sizeof(CPU)) == 0);
    EXPECT_TRUE(memcmp(mmuBefore.data(), m.mmu, sizeof(MMU)) == 0);
}

TEST(Inspect, RunsSayWhyTheyStopped) {
    DeviceTestMachine m;
    ASSERT_TRUE(m.loadRom("debugger_target"));
    RunResult spent = runInstructionsUntilStop(m.cpu, m.mmu, m.debug, 50, 1000);
    EXPECT_EQ(spent.reason, RunBudgetSpent);
    EXPECT_GE(spent.cycles, 1000);

    m.debug->debuggerShown = true;
    addPcBreakpoint(m.debug, 0x0203, CompareEqual);
    RunResult hit = runInstructionsUntilStop(m.cpu, m.mmu, m.debug, 50, CyclesPerFrame);
    EXPECT_EQ(hit.reason, RunHitBreakpoint);
    EXPECT_EQ(m.cpu->PC, 0x0203);
}

TEST(Inspect, ARunStoppedByAnUndefinedOpcodeSaysSo) {
    DeviceTestMachine illegal;
    illegal.useProgram({0x00, 0xD3});
    RunResult stopped = runInstructionsUntilStop(illegal.cpu, illegal.mmu, illegal.debug, 50, CyclesPerFrame);
    EXPECT_EQ(stopped.reason, RunHitIllegalOpcode);
}

TEST(Inspect, TileDecodingTakesBitSevenFirstAndTheSecondByteAsTheHighBit) {
    uint8_t videoRAM[8192] = {};
    videoRAM[16 * 3 + 0] = 0x0F;  // tile 3, row 0
    videoRAM[16 * 3 + 1] = 0x33;
    videoRAM[16 * 3 + 14] = 0x80;  // row 7: leftmost pixel colour 1
    int32_t pixels[64];
    decodeTile(videoRAM, 3, pixels);
    const int32_t firstRow[8] = {0, 0, 2, 2, 1, 1, 3, 3};
    for (int c = 0; c < 8; c++) EXPECT_EQ(pixels[c], firstRow[c]) << c;
    EXPECT_EQ(pixels[56], 1);
    for (int i = 8; i < 56; i++) EXPECT_EQ(pixels[i], 0) << i;
    for (int c = 0; c < 8; c++) EXPECT_EQ(tilePixel(0x0F, 0x33, c), firstRow[c]) << c;
}
