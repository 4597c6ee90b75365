/*
 * Checks the debugger's read-only view of the machine: memory peeks, the reason a run ended, and
 * tile decoding. The first two tests build a DeviceTestMachine, bring it to a known state, act on
 * it and compare the result with the machine's own fields. The run test does this once per table
 * row on a fresh machine, so a breakpoint or stop in one row cannot leak into the next. The tile
 * test needs no machine, just a local video RAM array.
 */
#include <cstring>
#include <vector>

#include "core/debug_state.h"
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
    // The counter is wider than an address because a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (uint32_t address = 0; address <= 0xFFFF; address++) {
        uint8_t peeked = peekByte((uint16_t)address, m.mmu);
        EXPECT_EQ(peeked, readByte((uint16_t)address, m.mmu)) << std::hex << address;
    }
    // A word at the last address wraps: its low byte comes from 0xFFFF and its high byte from
    // 0x0000.
    EXPECT_EQ(peekWord(0xFFFF, m.mmu), (uint16_t)(peekByte(0x0000, m.mmu) << 8 | peekByte(0xFFFF, m.mmu)));
    EXPECT_TRUE(memcmp(cpuBefore.data(), m.cpu, sizeof(CPU)) == 0);
    EXPECT_TRUE(memcmp(mmuBefore.data(), m.mmu, sizeof(MMU)) == 0);
}

// Every way a run ends, said by the run itself.
TEST(Inspect, RunsSayWhyTheyStopped) {
    struct Row {
        const char* what;
        std::initializer_list<uint8_t> program;  // at 0x0100; empty: the debugger_target ROM
        bool breakpoint;                         // a PC breakpoint at breakAt
        uint16_t breakAt;
        bool stepOver;  // Step Over the CALL at 0x0100
        int32_t budget;
        StopReason reason;
    };
    const Row rows[] = {
        {"budget spent", {}, false, 0, false, 1000, StopRunLimit},
        {"PC breakpoint", {}, true, 0x0203, false, CyclesPerFrame, StopBreakpoint},
        {"undefined opcode", {0x00, 0xD3}, false, 0, false, CyclesPerFrame, StopIllegalOpcode},
        {"STOP", {0x00, 0x10, 0x00}, false, 0, false, 1000, StopProcessorStopped},
        // CALL 0x0110; ...; 0x0110: RET
        {"Step Over done", {0xCD, 0x10, 0x01, 0x00, 0x18, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC9}, false, 0, true,
         CyclesPerFrame, StopRunControlDone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceTestMachine m;
        if (row.program.size() == 0) {
            ASSERT_TRUE(m.loadRom("debugger_target"));
        } else {
            m.useProgram(row.program);
            m.cpu->PC = 0x0100;
            m.cpu->SP = 0xFFFE;
        }
        m.debug->debuggerShown = true;
        Breakpoint* slot = nullptr;
        if (row.breakpoint) {
            addPcBreakpoint(m.debug, row.breakAt, CompareEqual);
            slot = findPcBreakpointAt(row.breakAt, m.debug);
        }
        if (row.stepOver) {
            ASSERT_TRUE(startStepOver(m.cpu, m.mmu, m.debug));
        }
        RunResult run = runInstructions(m.cpu, m.mmu, m.debug, 50, row.budget);
        EXPECT_EQ(run.reason, row.reason);
        EXPECT_EQ(stopReasonOf(m.cpu, m.debug).reason, row.reason) << "the machine says the same afterwards";
        // Rows without a breakpoint leave slot null, so this also checks that their runs report
        // none.
        EXPECT_EQ(run.breakpoint, slot);
        if (row.breakpoint) {
            EXPECT_EQ(m.cpu->PC, row.breakAt);
        }
        if (row.stepOver) {
            // The CALL takes three bytes, so returning from 0x0110 lands on 0x0103.
            EXPECT_EQ(m.cpu->PC, 0x0103);
        }
        // The budget is a minimum here, and a processor halted by STOP still uses it up.
        if (row.reason == StopRunLimit || row.reason == StopProcessorStopped) {
            EXPECT_GE(run.cycles, row.budget);
        }
        EXPECT_EQ(stopsTheMachine(run.reason), row.reason != StopRunLimit && row.reason != StopProcessorStopped);
    }
}

TEST(Inspect, TileDecodingTakesBitSevenFirstAndTheSecondByteAsTheHighBit) {
    uint8_t videoRAM[8192] = {};
    videoRAM[16 * 3 + 0] = 0x0F;  // tile 3, row 0
    videoRAM[16 * 3 + 1] = 0x33;
    videoRAM[16 * 3 + 14] = 0x80;  // row 7: leftmost pixel colour 1
    int32_t pixels[64];
    decodeTile(videoRAM, 3, pixels);
    // Bits pair up by column, low byte first: column 2 has 0 from 0x0F and 1 from 0x33, giving 2;
    // column 4 has 1 and 0, giving 1.
    const int32_t firstRow[8] = {0, 0, 2, 2, 1, 1, 3, 3};
    for (int c = 0; c < 8; c++) EXPECT_EQ(pixels[c], firstRow[c]) << c;
    EXPECT_EQ(pixels[56], 1);
    for (int i = 8; i < 56; i++) EXPECT_EQ(pixels[i], 0) << i;
    for (int c = 0; c < 8; c++) EXPECT_EQ(tilePixel(0x0F, 0x33, c), firstRow[c]) << c;
}
