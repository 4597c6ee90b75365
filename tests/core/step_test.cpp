// The instruction step: device order and timing (timer, divider, OAM DMA),
// HALT woken by the timer, the breakpoint hooks, and the step's test ROMs.
#include <gtest/gtest.h>

#include <cstring>

#include "core/change_log.h"
#include "core/step.h"
#include "machine_test_support.h"

namespace {

constexpr uint8_t NOP = 0x00;
constexpr uint8_t HALT = 0x76;
constexpr uint8_t PUSH_BC = 0xC5;  // 16 cycles
constexpr uint8_t CALL = 0xCD;     // 24 cycles
constexpr uint8_t LD_A_N = 0x3E;
constexpr uint8_t ILLEGAL = 0xD3;
constexpr uint8_t STOP = 0x10;
constexpr uint8_t JR_BACK = 0x18;  // JR -2 with 0xFE: a loop on itself

struct StepFixture : ::testing::Test {
    DeviceTestMachine m;
    CPU* cpu = m.cpu;
    MMU* mmu = m.mmu;

    void enableTimer(int32_t rate, uint8_t timer, uint8_t modulo) {
        mmu->isTimerEnabled = true;
        mmu->timerIncrementRate = rate;
        mmu->timer = timer;
        mmu->timerModulo = modulo;
        mmu->cyclesSinceTimerIncrement = 0;
    }
};

TEST_F(StepFixture, TimerOverflowReloadsAndRequestsWithinTheStep) {
    m.useProgram({PUSH_BC});
    enableTimer(16, 0xFF, 0xAB);
    m.step();
    EXPECT_EQ(cpu->instructionCycles, 16);
    EXPECT_EQ(mmu->timer, 0xAB);
    EXPECT_TRUE(mmu->requestedInterrupts & InterruptTimer);
}

TEST_F(StepFixture, LongInstructionLeavesTheRemainderInTheTimer) {
    m.useProgram({CALL, 0x00, 0x02});
    enableTimer(16, 0x10, 0);
    m.step();
    EXPECT_EQ(cpu->instructionCycles, 24);
    EXPECT_EQ(mmu->timer, 0x11);
    EXPECT_EQ(mmu->cyclesSinceTimerIncrement, 8);
    EXPECT_FALSE(mmu->requestedInterrupts & InterruptTimer);
}

TEST_F(StepFixture, SlowestRateCountsAfter256FourCycleSteps) {
    m.useProgram({NOP});  // the blank image is all NOPs
    enableTimer(1024, 0x40, 0);
    for (int i = 0; i < 255; i++) m.step();
    EXPECT_EQ(mmu->timer, 0x40);
    m.step();
    EXPECT_EQ(mmu->timer, 0x41);
}

TEST_F(StepFixture, DisabledTimerKeepsItsAccumulator) {
    m.useProgram({NOP});
    enableTimer(64, 0x00, 0);
    mmu->cyclesSinceTimerIncrement = 40;
    mmu->isTimerEnabled = false;
    m.runCycles(1000);
    EXPECT_EQ(mmu->timer, 0);
    EXPECT_EQ(mmu->cyclesSinceTimerIncrement, 40);
}

// A damaged state can hold any rate; the loop must still end and count sensibly.
TEST_F(StepFixture, InvalidTimerRatesCountAtThePowerOnRate) {
    const int32_t rates[] = {0, -16, 7, 100000};
    for (int32_t rate : rates) {
        m.useProgram({NOP});
        enableTimer(rate, 0x00, 0);
        m.runCycles(1020);
        EXPECT_EQ(mmu->timer, 0) << rate;
        m.runCycles(4);
        EXPECT_EQ(mmu->timer, 1) << rate;
        EXPECT_EQ(mmu->timerIncrementRate, 1024);
    }
}

TEST_F(StepFixture, DividerCountsFromPowerOnAndWrapsSilently) {
    m.useProgram({NOP});
    EXPECT_EQ(mmu->divider, 0xCF);
    m.runCycles(256);
    EXPECT_EQ(mmu->divider, 0xD0);
    m.runCycles(256 * 0x2F);
    EXPECT_EQ(mmu->divider, 0xFF);
    mmu->requestedInterrupts = 0;
    mmu->lcd.isEnabled = false;  // only the divider could request anything now
    m.runCycles(256);
    EXPECT_EQ(mmu->divider, 0x00);
    EXPECT_EQ(mmu->requestedInterrupts, 0);
}

TEST_F(StepFixture, OAMDMACopies160BytesIn640Cycles) {
    const struct {
        uint8_t page;
        const char* source;
    } cases[] = {{0xC1, "working RAM"}, {0xD0, "working RAM high"}, {0x00, "ROM"}};
    for (const auto& c : cases) {
        m.useProgram({NOP});
        uint8_t* rom = mmu->romData;
        for (int i = 0; i < 0x100; i++) {
            rom[i] = (uint8_t)(0x80 ^ i);
            writeByte((uint8_t)(i * 7 + c.page), (uint16_t)(0xC100 + i), mmu, m.debug);
            writeByte((uint8_t)(i * 3 + 1), (uint16_t)(0xD000 + i), mmu, m.debug);
        }
        for (int i = 0; i < 160; i++) mmu->lcd.oam[i] = 0xEE;
        writeByte(c.page, 0xFF46, mmu, m.debug);
        for (int i = 0; i < 160; i++) m.step();
        for (int i = 0; i < 160; i++) {
            ASSERT_EQ(mmu->lcd.oam[i], readByte((uint16_t)(c.page * 256 + i), mmu)) << c.source << " " << i;
        }
        EXPECT_TRUE(mmu->isDMAOccurring);
        EXPECT_EQ(readByte(0xFF46, mmu), c.page);
        m.step();
        EXPECT_FALSE(mmu->isDMAOccurring) << c.source;
        EXPECT_EQ(readByte(0xFF46, mmu), 0x00);
        EXPECT_EQ(mmu->cyclesSinceLastDMACopy, 0);
    }
}

TEST_F(StepFixture, DMAWritePassesTheWriteBreakpointCheck) {
    m.useProgram({NOP});
    DebugState* debug = m.debug;
    debug->debuggerShown = true;
    addMemoryBreakpoint(debug, 0xFE05, ConditionAnyValue, 0);
    writeByte(0xC0, 0xFF46, mmu, debug);
    for (int i = 0; i < 5; i++) m.step();
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
    m.step();
    ASSERT_NE(debug->hitBreakpoint, nullptr);
    EXPECT_EQ(debug->hitBreakpoint->target.address, 0xFE05);
}

TEST_F(StepFixture, HaltedStepsKeepTheDevicesRunningUntilTheTimerWakes) {
    m.useProgram({HALT, LD_A_N, 0x42});
    mmu->enabledInterrupts = InterruptTimer;
    cpu->enableInterrupts = false;
    enableTimer(64, 0xFE, 0x00);
    m.step();
    ASSERT_TRUE(cpu->isHalted);
    uint16_t haltedPC = cpu->PC;
    int steps = 0;
    while (cpu->isHalted && steps < 1000) {
        m.step();
        if (cpu->isHalted) {
            EXPECT_EQ(cpu->instructionCycles, 4);
        }
        steps++;
    }
    // Two increments of 64 cycles overflow the timer in the 31st halted step
    // (128 cycles with the HALT itself); the next step wakes the processor.
    EXPECT_EQ(steps, 32);
    EXPECT_EQ(cpu->PC, haltedPC + 2);  // LD A,0x42 ran in the waking step
    EXPECT_EQ(cpu->A, 0x42);
    EXPECT_TRUE(mmu->requestedInterrupts & InterruptTimer);  // IME off: not dispatched
    EXPECT_EQ(mmu->cyclesSinceDividerIncrement, 4 + 31 * 4 + 8);  // the divider ran throughout
}

TEST_F(StepFixture, HaltWithInterruptsEnabledDispatchesToTheTimerVector) {
    m.useProgram({HALT});
    mmu->enabledInterrupts = InterruptTimer;
    cpu->enableInterrupts = true;
    enableTimer(16, 0xFF, 0x00);
    m.step();
    int halted = 0;
    while (!(mmu->requestedInterrupts & InterruptTimer) && halted < 100) {
        m.step();
        EXPECT_TRUE(cpu->isHalted);
        halted++;
    }
    EXPECT_EQ(halted, 3);  // 16 cycles at rate 16, with the HALT's own 4
    m.step();
    EXPECT_FALSE(cpu->isHalted);
    EXPECT_FALSE(mmu->requestedInterrupts & InterruptTimer);
    EXPECT_EQ(cpu->PC, 0x0051) << "dispatched, and the handler's first NOP has run";
}

TEST_F(StepFixture, LCDRequestsReachIFAfterTheStep) {
    m.useProgram({NOP});
    mmu->requestedInterrupts = 0;
    int64_t cycles = 0;
    while (!(mmu->requestedInterrupts & InterruptVBlank)) {
        m.step();
        cycles += cpu->instructionCycles;
        ASSERT_LT(cycles, CyclesPerFrame);
    }
    EXPECT_EQ(cycles, 340 + 144 * 456);
}

TEST_F(StepFixture, IllegalOpcodeAdvancesDevicesAndSkipsThePCCheck) {
    m.useProgram({ILLEGAL});
    DebugState* debug = m.debug;
    debug->debuggerShown = true;
    addPcBreakpoint(debug, 0xFFFF, CompareLess);  // matches nearly any PC
    int32_t dividerCycles = mmu->cyclesSinceDividerIncrement;
    m.step();
    EXPECT_TRUE(cpu->didHitIllegalOpcode);
    EXPECT_EQ(cpu->instructionCycles, 4);
    EXPECT_EQ(mmu->cyclesSinceDividerIncrement, dividerCycles + 4);
    EXPECT_EQ(mmu->lcd.modeClock, 116 + 4);
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
}

TEST_F(StepFixture, PCBreakpointStopsBeforeTheMatchingInstruction) {
    m.useProgram({NOP, NOP, NOP});
    DebugState* debug = m.debug;
    addPcBreakpoint(debug, 0x0102, CompareEqual);
    m.step();  // debugger hidden: no check at all
    m.step();
    EXPECT_EQ(debug->hitBreakpoint, nullptr);

    cpu->PC = 0x0100;
    debug->debuggerShown = true;
    m.step();
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
    m.step();
    ASSERT_NE(debug->hitBreakpoint, nullptr);
    EXPECT_EQ(cpu->PC, 0x0102);
}

TEST_F(StepFixture, RegisterBreakpointsAndRecordingRunOnlyWhileArmed) {
    m.useProgram({LD_A_N, 0x05, LD_A_N, 0x05, LD_A_N, 0x06});
    DebugState* debug = m.debug;
    debug->recordingEnabled = true;
    addRegisterBreakpoint(debug, "A", ConditionAnyValue, 0);
    m.step();  // hidden debugger: nothing recorded, nothing checked
    EXPECT_EQ(debug->recordingCount, 0);
    EXPECT_EQ(debug->hitBreakpoint, nullptr);

    debug->debuggerShown = true;
    m.step();  // A stays 5: a register breakpoint needs a change
    EXPECT_EQ(debug->recordingCount, 1);
    EXPECT_EQ(debug->recordingLog[0].cpu.PC, 0x0102);  // recorded before the instruction
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
    m.step();
    ASSERT_NE(debug->hitBreakpoint, nullptr);
    EXPECT_EQ(debug->hitBreakpoint->oldValue, 5);
    EXPECT_EQ(debug->hitBreakpoint->newValue, 6);
    EXPECT_EQ(debug->recordingCount, 2);
}

// STOP stops the system clock: nothing advances (the LCD shows its off
// picture) and no interrupt wakes it; a button pressed in a selected group
// does, but not one already held when STOP ran.
TEST_F(StepFixture, StopStandsUntilASelectedButtonIsPressed) {
    m.useProgram({STOP, 0x00, LD_A_N, 0x42, JR_BACK, 0xFE});
    enableTimer(16, 0x00, 0x00);
    mmu->joyPad.selectedButtonGroup = ActionButtons;
    mmu->joyPad.b = 0;  // held through STOP
    for (int32_t i = 0; i < ScreenPixels; i++) mmu->lcd.screen[i] = 3;
    m.step();
    ASSERT_TRUE(cpu->isStopped);
    EXPECT_EQ(mmu->divider, 0);
    EXPECT_EQ(mmu->lcd.screen[0], 0u);
    EXPECT_EQ(mmu->lcd.screen[ScreenPixels - 1], 0u);

    // Requests do not wake it, nor a button outside the selected group, nor one held all along.
    mmu->enabledInterrupts = InterruptTimer | InterruptVBlank;
    mmu->requestedInterrupts = InterruptVBlank;
    cpu->enableInterrupts = true;
    mmu->joyPad.down = 0;
    CPU before = *cpu;
    MMU* standing = pushZeroed<MMU>();
    memcpy((void*)standing, (const void*)mmu, sizeof(MMU));
    int32_t budget = 3 * CyclesPerFrame + 2;
    EXPECT_EQ(runInstructions(cpu, mmu, m.debug, 50, budget).cycles, budget + 2);
    for (int i = 0; i < 10; i++) m.step();
    EXPECT_EQ(stepInstructionWithin(cpu, mmu, m.debug, 50, 1000).cycles, 1000);
    EXPECT_EQ(cpu->instructionCycles, 4);
    EXPECT_TRUE(cpu->isStopped);
    EXPECT_EQ(cpu->totalCycles, before.totalCycles);
    EXPECT_EQ(cpu->PC, before.PC);
    EXPECT_EQ(memcmp((const void*)mmu, (const void*)standing, sizeof(MMU)), 0) << "nothing advanced";

    // B let go and pressed again wakes it; the step goes on with the next instruction.
    mmu->joyPad.b = 1;
    m.step();
    EXPECT_TRUE(cpu->isStopped);
    mmu->joyPad.b = 0;
    mmu->enabledInterrupts = 0;
    m.step();
    EXPECT_FALSE(cpu->isStopped);
    EXPECT_EQ(cpu->A, 0x42);
}

// A press wakes a stopped processor between recorded steps without a step
// of its own: the recording goes on; a machine put in place of the running
// one (a stopped state where the recording ended running) empties it.
TEST_F(StepFixture, WakingFromStopKeepsTheRecording) {
    m.useProgram({NOP, STOP, 0x00, LD_A_N, 0x42, JR_BACK, 0xFE});
    DebugState* debug = m.debug;
    debug->debuggerShown = true;
    debug->recordingEnabled = true;
    addPcBreakpoint(debug, 0x0FFF, CompareEqual);
    mmu->joyPad.selectedButtonGroup = DirectionButtons;
    m.step();
    m.step();
    ASSERT_TRUE(cpu->isStopped);
    EXPECT_EQ(debug->recordingCount, 2);
    mmu->joyPad.up = 0;
    m.step();
    EXPECT_FALSE(cpu->isStopped);
    EXPECT_EQ(debug->recordingCount, 3) << "the wake kept the recording";

    cpu->isStopped = true;
    forgetRecordingIfMachineMoved(cpu, debug);
    EXPECT_EQ(debug->recordingCount, 0);
}

}  // namespace
