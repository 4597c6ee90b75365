// The debugger's run controls as the frame driver runs them: whole frames of
// the per-instruction path until the control's stop condition ends the run.
#include <gtest/gtest.h>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/step.h"
#include "machine_test_support.h"

namespace {

// Addresses in run_controls.s.
constexpr uint16_t MainLoop = 0x0180;
constexpr uint16_t AfterOuter = 0x0183;
constexpr uint16_t AfterInner = 0x0203;
constexpr uint16_t InnerLoop = 0x0244;
constexpr uint16_t Inner = 0x0240;

class RunControlTest : public ::testing::Test {
protected:
    DeviceTestMachine m;

    void SetUp() override {
        ASSERT_TRUE(m.loadRom("run_controls"));
        m.debug->debuggerShown = true;
    }

    uint8_t vblanks() { return peekByte(0xFF80, m.mmu); }

    // Single steps until the processor is about to run the instruction at the address.
    void stepTo(uint16_t address) {
        for (int steps = 0; steps < 1000000 && !(m.cpu->PC == address && !m.cpu->isHalted); steps++) m.step();
        ASSERT_EQ(m.cpu->PC, address);
    }

    // Frames as the frame driver runs them, until something stops the run; the frames run.
    int runUntilStop(int maxFrames) {
        for (int frame = 1; frame <= maxFrames; frame++) {
            runInstructions(m.cpu, m.mmu, m.debug, 50, 70224);
            m.drainSound();
            if (m.debug->hitBreakpoint || m.cpu->didHitIllegalOpcode) return frame;
        }
        return -1;
    }
};

TEST_F(RunControlTest, StepOverRunsACallInterruptedByVBlankToTheNextInstruction) {
    stepTo(MainLoop);
    uint16_t sp = m.cpu->SP;
    uint8_t d = m.cpu->D, seenVBlanks = vblanks();
    ASSERT_TRUE(startStepOver(m.cpu, m.mmu, m.debug));
    EXPECT_GT(runUntilStop(10), 1) << "the call runs across frames";
    EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->runControlStop);
    EXPECT_EQ(m.cpu->PC, AfterOuter);
    EXPECT_EQ(m.cpu->SP, sp);
    EXPECT_EQ(m.cpu->D, (uint8_t)(d + 1)) << "the routine ran once";
    EXPECT_GT(vblanks(), seenVBlanks) << "interrupts taken on the way ran through";
    EXPECT_EQ(m.debug->runControl.kind, RunControlNone);
}

TEST_F(RunControlTest, StepOverOfAnythingElseIsOneStep) {
    stepTo(AfterOuter);  // inc e
    EXPECT_FALSE(startStepOver(m.cpu, m.mmu, m.debug));
    EXPECT_EQ(m.debug->runControl.kind, RunControlNone);
}

TEST_F(RunControlTest, StepOutLeavesTheInnermostRoutine) {
    stepTo(InnerLoop);
    uint16_t sp = m.cpu->SP;
    startStepOut(m.cpu, m.debug);
    runUntilStop(10);
    EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->runControlStop);
    EXPECT_EQ(m.cpu->PC, AfterInner) << "back in the caller, not its caller";
    EXPECT_EQ(m.cpu->SP, sp + 2);
}

TEST_F(RunControlTest, RunToHereStopsBeforeTheLine) {
    startRunToHere(m.debug, AfterOuter);
    runUntilStop(10);
    EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->runControlStop);
    EXPECT_EQ(m.cpu->PC, AfterOuter);
    EXPECT_EQ(m.cpu->E, 0) << "inc e has not run";
}

TEST_F(RunControlTest, ABreakpointOnTheWayEndsTheControl) {
    addPcBreakpoint(m.debug, Inner, CompareEqual);
    startRunToHere(m.debug, AfterOuter);
    runUntilStop(10);
    EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->breakpoints[0]);
    EXPECT_EQ(m.cpu->PC, Inner);
    EXPECT_EQ(m.debug->runControl.kind, RunControlNone);
}

TEST_F(RunControlTest, StepFrameRunsToTheNextVBlankOrAFrameWithTheLCDOff) {
    stepTo(InnerLoop);
    for (bool lcdOn : {true, false}) {
        SCOPED_TRACE(lcdOn ? "LCD on" : "LCD off");
        m.debug->hitBreakpoint = nullptr;
        if (!lcdOn) writeByte(0x00, 0xFF40, m.mmu, m.debug);
        int64_t start = m.cpu->totalCycles;
        startStepFrame(m.mmu, m.debug);
        runUntilStop(3);
        EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->runControlStop);
        int64_t ran = m.cpu->totalCycles - start;
        if (lcdOn) {
            EXPECT_EQ(m.mmu->lcd.mode, VBlank);
            EXPECT_EQ(m.mmu->lcd.ly, 144);
            EXPECT_LE(ran, 70224 + 24);
            // Started at the VBlank's start: the next one is a whole frame away.
            m.debug->hitBreakpoint = nullptr;
            start = m.cpu->totalCycles;
            startStepFrame(m.mmu, m.debug);
            runUntilStop(3);
            ran = m.cpu->totalCycles - start;
            EXPECT_GE(ran, 70224 - 24);
            EXPECT_LE(ran, 70224 + 24);
        } else {
            EXPECT_GE(ran, 70224);
            EXPECT_LT(ran, 70224 + 24);
        }
    }
}

// The call stack: CALL pushes, interrupts push and RETI pops, RET pops.
TEST_F(RunControlTest, CallStackFollowsCallsInterruptsAndReturns) {
    m.debug->keepCallStack = true;
    stepTo(InnerLoop);
    const CallStack* stack = &m.debug->callStack;
    ASSERT_EQ(stack->depth, 2);
    EXPECT_EQ(stack->frames[0].returnAddress, AfterOuter);
    EXPECT_EQ(stack->frames[0].target, 0x0200);
    EXPECT_EQ(stack->frames[0].slot, 0xDFEE);
    EXPECT_EQ(stack->frames[1].returnAddress, AfterInner);
    EXPECT_EQ(stack->frames[1].target, Inner);
    // Into the VBlank handler and out again.
    stepTo(0x0041);  // the dispatch step runs the handler's first instruction too
    ASSERT_EQ(stack->depth, 3);
    EXPECT_TRUE(stack->frames[2].isInterrupt);
    EXPECT_EQ(stack->frames[2].target, 0x0040);
    stepTo(AfterInner);
    EXPECT_EQ(stack->depth, 1);
    stepTo(AfterOuter);
    EXPECT_EQ(stack->depth, 0);
}

// Code that pops its own return address leaves no frame behind.
TEST(CallStackTest, APoppedReturnAddressLeavesNoGhost) {
    DeviceTestMachine m;
    m.useProgram({0x31, 0xF0, 0xDF,  // 0100 ld sp,0xDFF0
                  0xCD, 0x08, 0x01,  // 0103 call 0x0108
                  0x00, 0x00,        // 0106
                  0xE1,              // 0108 pop hl
                  0x00,              // 0109 nop
                  0x18, 0xFE});      // 010A jr .
    m.debug->debuggerShown = true;
    m.debug->keepCallStack = true;
    m.step();
    m.step();
    EXPECT_EQ(m.debug->callStack.depth, 1);
    m.step();
    EXPECT_EQ(m.debug->callStack.depth, 0);
}

// banked_code.s calls the routine at 0x4000 of bank 1, then of bank 2, in turn.
TEST(BankedStopTest, RunToHereAndBreakpointsFromABankedLineNeedTheirBankMapped) {
    DeviceTestMachine m;
    ASSERT_TRUE(m.loadRom("banked_code"));
    m.debug->debuggerShown = true;
    auto runUntilStop = [&]() {
        for (int frame = 0; frame < 10 && !m.debug->hitBreakpoint; frame++) {
            runInstructions(m.cpu, m.mmu, m.debug, 50, 70224);
            m.drainSound();
        }
        ASSERT_NE(m.debug->hitBreakpoint, nullptr);
    };

    startRunToHere(m.debug, 0x4000, 2);
    runUntilStop();
    EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->runControlStop);
    EXPECT_EQ(m.cpu->PC, 0x4000);
    EXPECT_EQ(m.mmu->currentROMBank, 2);
    EXPECT_EQ(peekByte(0xFF81, m.mmu), 1) << "bank 1's routine ran past";
    EXPECT_EQ(peekByte(0xFF82, m.mmu), 0);

    m.debug->hitBreakpoint = nullptr;
    addBankedPcBreakpoint(m.debug, 1, 0x4000);
    runUntilStop();
    EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->breakpoints[0]);
    EXPECT_EQ(m.mmu->currentROMBank, 1);
    EXPECT_EQ(peekByte(0xFF81, m.mmu), 1);
    EXPECT_EQ(peekByte(0xFF82, m.mmu), 1) << "bank 2's routine at the same address did not stop";
}

}  // namespace
