// The breakpoint table and its three checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <cstdio>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/io_names.h"
#include "core_test_support.h"
#include "machine_test_support.h"

namespace {

// Checks the debugger's breakpoint table at two levels. The first fixture calls the hooks directly
// on a zeroed DebugState and MMU: checkPcBreakpoint answers through its return value and out
// pointer, while checkRegisterBreakpoints and writeByte report through debug->hitBreakpoint. The
// later tests step or run a whole DeviceTestMachine on small programs, so they also pin down when
// a stop falls relative to the instruction, to HALT and to an interrupt's dispatch. Hits need
// debuggerShown, and a reported hit stays in hitBreakpoint until the test nulls it, so tests clear
// it before looking for the next one.
class BreakpointTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the scope has to stay above the two pushZeroed
    // calls that run inside it.
    GeneralStackScope scope;
    DebugState* debug = pushZeroed<DebugState>();
    MMU* mmu = pushZeroed<MMU>();

    // With the debugger hidden the checks report nothing, so without this line the tests that
    // expect a hit would fail.
    void SetUp() override { debug->debuggerShown = true; }

    // Counts from the slots' own flags rather than from breakpointCount, so a test can compare the
    // two and notice when they drift apart.
    int activeSlots() {
        int count = 0;
        for (const Breakpoint& slot : debug->breakpoints) count += slot.active;
        return count;
    }
};

TEST_F(BreakpointTest, ProgramCounterComparisons) {
    addPcBreakpoint(debug, 0x150, CompareEqual);
    Breakpoint* hit = nullptr;
    EXPECT_FALSE(checkPcBreakpoint(0x14F, mmu, debug, &hit));
    EXPECT_TRUE(checkPcBreakpoint(0x150, mmu, debug, &hit));
    EXPECT_EQ(hit, &debug->breakpoints[0]);

    // Frees slot 0 so that the next two breakpoints land in slots 0 and 1, the indexes the rows
    // below refer to.
    deleteBreakpoint(&debug->breakpoints[0], debug);
    addPcBreakpoint(debug, 0x4000, CompareLess);
    addPcBreakpoint(debug, 0x8000, CompareGreater);
    struct Row {
        uint16_t pc;
        int slot;  // -1: no hit
    };
    // Both comparisons are strict. 0x3FFF is below 0x4000 and hits slot 0, 0x4000 and 0x8000
    // themselves hit neither slot, and 0x8001 is the first address to hit slot 1.
    const Row rows[] = {{0x0000, 0}, {0x3FFF, 0}, {0x4000, -1}, {0x8000, -1}, {0x8001, 1}, {0xFFFF, 1}};
    for (const Row& row : rows) {
        // Cleared for each row, otherwise a pointer left by an earlier hit could be mistaken for
        // this row's result.
        hit = nullptr;
        EXPECT_EQ(checkPcBreakpoint(row.pc, mmu, debug, &hit), row.slot >= 0) << row.pc;
        EXPECT_EQ(hit, row.slot >= 0 ? &debug->breakpoints[row.slot] : nullptr) << row.pc;
    }
}

// A breakpoint set from a banked listing line ("03:4100") is about that bank's
// code only; the same address in another bank, or in the fixed area, is not.
TEST_F(BreakpointTest, BankedAddressHitsOnlyWithItsBankMapped) {
    addBankedPcBreakpoint(debug, 3, 0x4100);
    addBankedPcBreakpoint(debug, 5, 0x0150);  // the fixed area ignores the bank
    struct Row {
        uint16_t mappedBank;
        uint16_t pc;
        bool hits;
    };
    // The 0x4100 rows differ only in the mapped bank, and only bank 3 hits. 0x4101 misses even
    // with bank 3 mapped. 0x0150 lies below 0x4000, so the breakpoint set with bank 5 hits with
    // bank 1 or 7 mapped.
    const Row rows[] = {{3, 0x4100, true}, {1, 0x4100, false}, {4, 0x4100, false}, {3, 0x4101, false},
                        {1, 0x0150, true}, {7, 0x0150, true}};
    for (const Row& row : rows) {
        mmu->currentROMBank = row.mappedBank;
        Breakpoint* hit = nullptr;
        EXPECT_EQ(checkPcBreakpoint(row.pc, mmu, debug, &hit), row.hits) << row.mappedBank << ":" << row.pc;
    }
    EXPECT_EQ(findBankedPcBreakpointAt(3, 0x4100, debug), &debug->breakpoints[0]);
    EXPECT_EQ(findBankedPcBreakpointAt(2, 0x4100, debug), nullptr);
    EXPECT_EQ(findPcBreakpointAt(0x4100, debug), nullptr);  // the unbanked form is a different breakpoint
    // The lookup ignores the bank in the fixed area just as the check does: asking for bank 9
    // finds the breakpoint that was added with bank 5.
    EXPECT_EQ(findBankedPcBreakpointAt(9, 0x0150, debug), &debug->breakpoints[1]);
}

TEST_F(BreakpointTest, NothingFiresWhileTheDebuggerIsHiddenOrDisabled) {
    addPcBreakpoint(debug, 0x150, CompareEqual);
    // One breakpoint of each kind is set so that each of the three checks has something it would
    // report if the gate were open.
    addMemoryBreakpoint(debug, 0xC000, ConditionAnyValue, 0);
    addRegisterBreakpoint(debug, "A", ConditionAnyValue, 0);
    CPU before = {}, after = {};
    // A differs between the two snapshots, so the register breakpoint would fire here if it were
    // allowed to.
    after.A = 1;
    Breakpoint* hit = nullptr;

    debug->debuggerShown = false;
    // Active breakpoints alone do not select the per-instruction path; the debugger must be shown
    // as well.
    EXPECT_FALSE(perInstructionPathTaken(debug));
    EXPECT_FALSE(checkPcBreakpoint(0x150, mmu, debug, &hit));
    checkRegisterBreakpoints(&before, &after, debug);
    writeByte(0x01, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, nullptr);

    debug->debuggerShown = true;
    // The debugger is shown again, so from here on the disabled flag is the only thing that holds
    // the hits back.
    for (Breakpoint& slot : debug->breakpoints) slot.disabled = true;
    EXPECT_FALSE(checkPcBreakpoint(0x150, mmu, debug, &hit));
    checkRegisterBreakpoints(&before, &after, debug);
    writeByte(0x02, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
    EXPECT_EQ(mmu->workingRAM[0], 0x02);  // the write itself always happens
    // A disabled slot is still found for the listing's per-line buttons.
    EXPECT_EQ(findPcBreakpointAt(0x150, debug), &debug->breakpoints[0]);
}

TEST_F(BreakpointTest, MemoryWriteAnyValueFiresOnTheSameByteToo) {
    addMemoryBreakpoint(debug, 0xC000, ConditionAnyValue, 0);
    writeByte(0x12, 0xC000, mmu, debug);
    ASSERT_EQ(debug->hitBreakpoint, &debug->breakpoints[0]);
    // oldValue is the byte as it was before the write, 0x00 in the zeroed RAM, so it has to be
    // captured before the new value is stored.
    EXPECT_EQ(debug->breakpoints[0].oldValue, 0x00);
    EXPECT_EQ(debug->breakpoints[0].newValue, 0x12);

    // The next write does not clear the earlier hit by itself; without this line the second
    // assertion could pass on the first write's result.
    debug->hitBreakpoint = nullptr;
    writeByte(0x12, 0xC000, mmu, debug);
    ASSERT_EQ(debug->hitBreakpoint, &debug->breakpoints[0]);
    EXPECT_EQ(debug->breakpoints[0].oldValue, 0x12);
    EXPECT_EQ(debug->breakpoints[0].newValue, 0x12);

    // The echo address is a different address.
    debug->hitBreakpoint = nullptr;
    // 0xE000 mirrors 0xC000, so this write changes the watched byte, yet the comparison uses the
    // address as written and reports nothing. The write to 0xC001 does the same check for the
    // neighbouring byte.
    writeByte(0x13, 0xE000, mmu, debug);
    writeByte(0x13, 0xC001, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
}

TEST_F(BreakpointTest, MemoryWriteConditions) {
    struct Row {
        int32_t condition;
        int32_t value;
        uint8_t written;
        bool fires;
    };
    // The bit conditions need the whole mask to match. With mask 0x81, 0xFF gives 0x81 and fires,
    // while 0x80 leaves bit 0 clear and does not; for cleared bits 0x7E gives 0 and fires, while
    // 0x01 still has bit 0 set. The value 0x1FF is cut to 0xFF, which is why writing 0xFF matches
    // it.
    const Row rows[] = {
        {ConditionCustomValue, 0x42, 0x42, true},   {ConditionCustomValue, 0x42, 0x43, false},
        {ConditionBitsSet, 0x81, 0xFF, true},       {ConditionBitsSet, 0x81, 0x80, false},
        {ConditionBitsCleared, 0x81, 0x7E, true},   {ConditionBitsCleared, 0x81, 0x01, false},
        {ConditionCustomValue, 0x1FF, 0xFF, true},  // only the low 8 bits of the value are kept
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.condition << " " << row.value << " " << (int)row.written);
        // Wiping the table bypasses deleteBreakpoint, so the count must be zeroed along with it.
        // Each row then starts with an empty table.
        memset(debug->breakpoints, 0, sizeof debug->breakpoints);
        debug->breakpointCount = 0;
        debug->hitBreakpoint = nullptr;
        addMemoryBreakpoint(debug, 0xFF80, row.condition, row.value);
        writeByte(row.written, 0xFF80, mmu, debug);
        EXPECT_EQ(debug->hitBreakpoint != nullptr, row.fires);
        // Checked for firing and non-firing rows alike: a breakpoint observes the write and
        // neither blocks nor alters it.
        EXPECT_EQ(mmu->zeroPageRAM[0], row.written);
    }
}

TEST_F(BreakpointTest, LaterConditionReplacesEarlierHit) {
    addMemoryBreakpoint(debug, 0xC000, ConditionBitsSet, 0x80);
    addMemoryBreakpoint(debug, 0xC000, ConditionAnyValue, 0);
    // 0x90 has bit 7 set and so satisfies both breakpoints. The one reported is the bits-set
    // breakpoint in slot 0, not the any-value one added after it.
    writeByte(0x90, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, &debug->breakpoints[0]);
    debug->hitBreakpoint = nullptr;
    // 0x10 has bit 7 clear, so only the any-value breakpoint in slot 1 is left to match.
    writeByte(0x10, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, &debug->breakpoints[1]);
}

// A disabled slot does not hide an enabled one with the same address and condition.
TEST_F(BreakpointTest, DisabledSlotDoesNotShadowAnEnabledTwin) {
    addMemoryBreakpoint(debug, 0xC000, ConditionAnyValue, 0);
    // An identical breakpoint is not merged with the first; it takes a slot of its own.
    addMemoryBreakpoint(debug, 0xC000, ConditionAnyValue, 0);
    debug->breakpoints[0].disabled = true;
    writeByte(0x01, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, &debug->breakpoints[1]);
}

// Two write breakpoints on one address with different values: each can hit.
TEST_F(BreakpointTest, EveryEnabledWriteBreakpointIsTested) {
    addMemoryBreakpoint(debug, 0xC000, ConditionCustomValue, 0x50);
    addMemoryBreakpoint(debug, 0xC000, ConditionCustomValue, 0x10);
    // Slot 0 has the right address but wants 0x50, so the scan must go on past an address match
    // whose condition fails and reach slot 1.
    writeByte(0x10, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, &debug->breakpoints[1]);
    debug->hitBreakpoint = nullptr;
    writeByte(0x50, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, &debug->breakpoints[0]);
    debug->hitBreakpoint = nullptr;
    writeByte(0x11, 0xC000, mmu, debug);
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
}

TEST_F(BreakpointTest, RegisterWrites) {
    struct Row {
        const char* name;
        int32_t condition;
        int32_t value;
        // The check compares two snapshots of the registers, so what counts as a write here is a
        // difference between them.
        CPU before, after;
        bool fires;
        uint16_t oldValue, newValue;
    };
    CPU base = {};
    base.A = 0x10;
    base.F = 0x80;
    base.B = 0x01;
    base.C = 0x02;
    base.SP = 0xFFFE;
    base.PC = 0x0150;
    // Copies base and applies one change, so each "after" state differs from base in a single
    // register and a hit can be traced to that register.
    auto with = [&](void (*change)(CPU*)) {
        CPU cpu = base;
        change(&cpu);
        return cpu;
    };
    CPU aBit7 = with([](CPU* c) { c->A = 0x90; });
    CPU aLow = with([](CPU* c) { c->A = 0x20; });
    CPU flags = with([](CPU* c) { c->F = 0x10; });
    CPU c3 = with([](CPU* c) { c->C = 0x03; });
    CPU sp = with([](CPU* c) { c->SP = 0xFFFC; });
    CPU pc = with([](CPU* c) { c->PC = 0x0151; });
    // A condition is tested only when the register's value has changed: going from 0x90 to 0x90
    // does not fire although bit 7 is set. The bits need not have changed themselves, since 0x10
    // to 0x20 fires "bit 7 cleared" with bit 7 clear on both sides. Pairs are built high byte
    // first, so A 0x10 and F 0x80 make AF 0x1080, and a change in F alone fires AF. A name that
    // matches no register, "XY", never fires.
    const Row rows[] = {
        {"A", ConditionBitsSet, 0x80, base, aBit7, true, 0x10, 0x90},
        {"A", ConditionBitsSet, 0x80, aBit7, aBit7, false, 0, 0},  // rewritten unchanged
        {"A", ConditionBitsSet, 0x80, base, aLow, false, 0, 0},
        {"A", ConditionBitsCleared, 0x80, base, aLow, true, 0x10, 0x20},
        {"A", ConditionCustomValue, 0x20, base, aLow, true, 0x10, 0x20},
        {"F", ConditionAnyValue, 0, base, flags, true, 0x80, 0x10},
        {"AF", ConditionAnyValue, 0, base, flags, true, 0x1080, 0x1010},
        {"BC", ConditionCustomValue, 0x0103, base, c3, true, 0x0102, 0x0103},
        {"C", ConditionAnyValue, 0, base, aLow, false, 0, 0},
        {"SP", ConditionBitsCleared, 0x0002, base, sp, true, 0xFFFE, 0xFFFC},
        {"PC", ConditionAnyValue, 0, base, pc, true, 0x0150, 0x0151},
        {"XY", ConditionAnyValue, 0, base, pc, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        memset(debug->breakpoints, 0, sizeof debug->breakpoints);
        debug->breakpointCount = 0;
        debug->hitBreakpoint = nullptr;
        addRegisterBreakpoint(debug, row.name, row.condition, row.value);
        checkRegisterBreakpoints(&row.before, &row.after, debug);
        ASSERT_EQ(debug->hitBreakpoint != nullptr, row.fires);
        // The slot records its values only for a hit worth comparing; the zeros in the non-firing
        // rows are placeholders and are not checked.
        if (row.fires) {
            EXPECT_EQ(debug->breakpoints[0].oldValue, row.oldValue);
            EXPECT_EQ(debug->breakpoints[0].newValue, row.newValue);
        }
    }
}

TEST_F(BreakpointTest, TableHoldsSixteen) {
    // Sixteen different addresses fill the table, leaving no free slot for the add that follows.
    for (int i = 0; i < MaxBreakpoints; i++) addPcBreakpoint(debug, (uint16_t)i, CompareEqual);
    EXPECT_EQ(debug->breakpointCount, 16);
    // A byte copy of the full table, so that the next add can be shown to have touched no slot at
    // all.
    Breakpoint copy[MaxBreakpoints];
    memcpy(copy, debug->breakpoints, sizeof copy);
    // An add to a full table is dropped: the count stays at 16 and no existing breakpoint is
    // overwritten.
    addMemoryBreakpoint(debug, 0xC000, ConditionAnyValue, 0);
    EXPECT_EQ(debug->breakpointCount, 16);
    EXPECT_EQ(memcmp(copy, debug->breakpoints, sizeof copy), 0);

    // A freed slot is reused first, cleared of what it held before.
    debug->breakpoints[3].oldValue = 0x55;
    // This flag and the old value above are planted so that leftovers would show if the slot were
    // reused without being cleared.
    debug->breakpoints[3].disabled = true;
    deleteBreakpoint(&debug->breakpoints[3], debug);
    // Deleting an inactive slot must not lower the count a second time. The count stays at 15 and
    // agrees with the number of active slots.
    deleteBreakpoint(&debug->breakpoints[3], debug);
    EXPECT_EQ(debug->breakpointCount, 15);
    EXPECT_EQ(activeSlots(), 15);
    // Slot 3 is the only free one, so the new breakpoint has to go there and bring the count back
    // to 16.
    addRegisterBreakpoint(debug, "HL", ConditionAnyValue, 0);
    const Breakpoint& slot = debug->breakpoints[3];
    EXPECT_TRUE(slot.active);
    EXPECT_FALSE(slot.disabled);
    EXPECT_EQ(slot.breakpointType, BreakpointRegister);
    EXPECT_STREQ(slot.target.registerName, "HL");
    EXPECT_EQ(slot.oldValue, 0);
    EXPECT_EQ(debug->breakpointCount, 16);
}

TEST_F(BreakpointTest, FindPcBreakpointAtWantsAnEqualComparison) {
    addPcBreakpoint(debug, 0x200, CompareLess);
    // Slots 0 and 1 both hold address 0x200, but one is a less-than comparison and the other a
    // memory breakpoint, so neither answers the lookup.
    addMemoryBreakpoint(debug, 0x200, ConditionAnyValue, 0);
    EXPECT_EQ(findPcBreakpointAt(0x200, debug), nullptr);
    addPcBreakpoint(debug, 0x200, CompareEqual);
    EXPECT_EQ(findPcBreakpointAt(0x200, debug), &debug->breakpoints[2]);
    // The lookup has to respect deletion: the two other breakpoints on 0x200 remain, and they
    // still must not be returned.
    deleteBreakpoint(&debug->breakpoints[2], debug);
    EXPECT_EQ(findPcBreakpointAt(0x200, debug), nullptr);
}

// The hooks as the instruction step and the processor call them.
class SteppedBreakpointTest : public ::testing::Test {
protected:
    DeviceTestMachine m;

    void SetUp() override {
        m.useProgram({0x00, 0xC3, 0x50, 0x01});  // nop; jp 0x0150
        // The code is copied straight into the ROM image because writes through the bus do not
        // change ROM. The final jr jumps to itself, so the processor stays in place after the two
        // loads instead of running on into other bytes.
        uint8_t* rom = m.mmu->romData;
        const uint8_t atStart[] = {0x3E, 0x90, 0xEA, 0x00, 0xC0, 0x18, 0xFE};  // ld a,0x90; ld (0xC000),a; jr -2
        memcpy(rom + 0x150, atStart, sizeof atStart);
        m.debug->debuggerShown = true;
    }

    // Steps until a hit as the frame driver does; the number of steps taken.
    int stepUntilHit(int limit) {
        // Counting from 1 includes the step that produced the hit. The hit is left set for the
        // caller to inspect, and the caller must null it before counting towards another one.
        for (int steps = 1; steps <= limit; steps++) {
            m.step();
            if (m.debug->hitBreakpoint) return steps;
        }
        return -1;
    }
};

TEST_F(SteppedBreakpointTest, ProgramCounterStopsBeforeTheInstruction) {
    addPcBreakpoint(m.debug, 0x150, CompareEqual);
    // Step 1 runs the nop and step 2 the jp, which brings PC to 0x150. The stop is reported at the
    // end of step 2, when the instruction at the breakpoint is next in line.
    EXPECT_EQ(stepUntilHit(10), 2);
    EXPECT_EQ(m.cpu->PC, 0x150);
    EXPECT_EQ(m.cpu->A, 0x01);  // ld a,0x90 has not run
}

TEST_F(SteppedBreakpointTest, RegisterAndMemoryWritesStopAfterTheInstruction) {
    addRegisterBreakpoint(m.debug, "A", ConditionBitsSet, 0x80);
    // Two steps reach 0x150 and the third runs ld a,0x90. A goes from 0x01 to 0x90, so the stop
    // comes after the instruction that set bit 7.
    EXPECT_EQ(stepUntilHit(10), 3);
    EXPECT_EQ(m.debug->hitBreakpoint->oldValue, 0x01);
    EXPECT_EQ(m.debug->hitBreakpoint->newValue, 0x90);

    m.debug->hitBreakpoint = nullptr;
    deleteBreakpoint(&m.debug->breakpoints[0], m.debug);
    addMemoryBreakpoint(m.debug, 0xC000, ConditionAnyValue, 0);
    // The machine stopped at 0x152 with the store next, so one step is enough; the store is three
    // bytes long, which puts PC at 0x155.
    EXPECT_EQ(stepUntilHit(10), 1);
    EXPECT_EQ(m.cpu->PC, 0x155);
    EXPECT_EQ(m.debug->hitBreakpoint->oldValue, 0x00);
    EXPECT_EQ(m.debug->hitBreakpoint->newValue, 0x90);
    EXPECT_EQ(readByte(0xC000, m.mmu), 0x90);
}

// Halt loops woken by the timer (every 4096 cycles), one with interrupts off
// and one with a handler at the timer's vector that counts in B.
constexpr uint8_t HaltLoopImeOff[] = {
    0xF3,              // 0100 di
    0x3E, 0x04,        // 0101 ld a,0x04
    0xE0, 0xFF,        // 0103 ldh (IE),a
    0x3E, 0x05,        // 0105 ld a,0x05
    0xE0, 0x07,        // 0107 ldh (TAC),a
    0x04,              // 0109 loop: inc b
    0xAF,              // 010A xor a
    0xE0, 0x0F,        // 010B ldh (IF),a
    0x76,              // 010D halt
    0x18, 0xF9,        // 010E jr loop
};
// IF is cleared once before ei, because each dispatch acknowledges its own request. The loop with
// interrupts off has no dispatch to do that and must clear IF on each pass, or the next halt would
// find the old request still pending.
constexpr uint8_t HaltLoopWithHandler[] = {
    0x3E, 0x04,        // 0100 ld a,0x04
    0xE0, 0xFF,        // 0102 ldh (IE),a
    0x3E, 0x05,        // 0104 ld a,0x05
    0xE0, 0x07,        // 0106 ldh (TAC),a
    0xAF,              // 0108 xor a
    0xE0, 0x0F,        // 0109 ldh (IF),a
    0xFB,              // 010B ei
    0x76,              // 010C loop: halt
    0x18, 0xFD,        // 010D jr loop
};

// Puts one of the two halt loops at 0x0100 with the debugger already shown. The two loops have
// different addresses for their halt and jr, so a test must choose its breakpoint address to suit
// withHandler.
struct HaltLoopMachine {
    DeviceTestMachine m;

    explicit HaltLoopMachine(bool withHandler) {
        m.useProgram({});
        uint8_t* rom = m.mmu->romData;
        if (withHandler) {
            memcpy(rom + 0x100, HaltLoopWithHandler, sizeof HaltLoopWithHandler);
            // 0x0050 is the timer interrupt's vector. The two-instruction handler counts
            // dispatches in B and returns with interrupts enabled again, so the loop can be woken
            // repeatedly.
            rom[0x50] = 0x04;  // inc b
            rom[0x51] = 0xD9;  // reti
        } else {
            memcpy(rom + 0x100, HaltLoopImeOff, sizeof HaltLoopImeOff);
        }
        m.debug->debuggerShown = true;
    }
};

// A program-counter breakpoint stops when the processor is about to run the
// instruction at its address: never on HALT's own step or its idle steps, once
// at each wake-up.
TEST(HaltBreakpointTest, OneStopPerWakeUp) {
    struct Row {
        bool withHandler;
        int32_t comparison;
        uint16_t address;
        int stopsPerWake;
        const char* what;
    };
    // With interrupts off, the jr at 0x010E is the only loop instruction above 0x010D. With the
    // handler, the jr at 0x010D is the only one above 0x010C, while inc b at 0x0050 and reti at
    // 0x0051 both lie below 0x0100 and give two stops per wake-up.
    const Row rows[] = {
        {false, CompareEqual, 0x010E, 1, "IME off: the woken jr"},
        {false, CompareGreater, 0x010D, 1, "IME off: above the halt"},
        {true, CompareEqual, 0x010D, 1, "handler: the jr after the return"},
        {true, CompareGreater, 0x010C, 1, "handler: above the halt"},
        {true, CompareLess, 0x0100, 2, "handler: its two instructions"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HaltLoopMachine loop(row.withHandler);
        DeviceTestMachine& m = loop.m;
        addPcBreakpoint(m.debug, row.address, row.comparison);
        int wakes = 0, stops = 0;
        bool wasHalted = false;
        // Ten wake-ups, then on to the next HALT so every stop of the last one is in.
        for (int steps = 0; steps < 200000 && !(wakes == 10 && m.cpu->isHalted); steps++) {
            m.step();
            // A wake-up is the change from halted to running between two steps, which is why the
            // previous state is remembered. Idle steps inside HALT leave the count alone.
            if (wasHalted && !m.cpu->isHalted) wakes++;
            wasHalted = m.cpu->isHalted;
            if (m.debug->hitBreakpoint) {
                stops++;
                EXPECT_FALSE(m.cpu->isHalted);
                // Only an equality breakpoint fixes PC; the other comparisons can stop at any
                // address in their range.
                if (row.comparison == CompareEqual) {
                    EXPECT_EQ(m.cpu->PC, row.address);
                }
                // Cleared after each stop so that the next step's result is counted on its own.
                m.debug->hitBreakpoint = nullptr;
            }
        }
        // This also fails if the loop ran into its step limit, which would otherwise leave too few
        // wake-ups to judge the stops by.
        EXPECT_EQ(wakes, 10);
        EXPECT_EQ(stops, wakes * row.stopsPerWake);
    }
}

// A stop at a wake-up without a dispatch comes before the woken instruction.
TEST(HaltBreakpointTest, WakeUpWithoutDispatchStopsBeforeTheWokenInstruction) {
    HaltLoopMachine loop(false);
    DeviceTestMachine& m = loop.m;
    addPcBreakpoint(m.debug, 0x010E, CompareEqual);
    int steps = 0;
    while (!m.debug->hitBreakpoint && steps++ < 100000) m.step();
    // Separates a real stop from running out of steps, and protects the checks that follow.
    ASSERT_NE(m.debug->hitBreakpoint, nullptr);
    EXPECT_EQ(m.cpu->PC, 0x010E);
    m.debug->hitBreakpoint = nullptr;
    // Resuming must run the jr rather than report the same address again. The jr goes back 7 from
    // 0x0110 to 0x0109.
    m.step();
    EXPECT_EQ(m.cpu->PC, 0x0109) << "the jr runs in the next step";
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr);
}

// A hit at an interrupt's dispatch keeps the program's timing: at the same
// instruction boundary the machine is where the run without it is.
TEST(HaltBreakpointTest, HitAtDispatchKeepsTheTiming) {
    // Clock and device counters taken at the end of a run. A cycle lost or counted twice around
    // the stop would show up in one of them.
    struct Observed {
        int hits;
        int64_t totalCycles;
        uint8_t divider, tima, ly;
        int32_t dividerCycles, modeClock;
    };
    // Runs to the third time the processor is about to run HALT.
    auto run = [](bool withBreakpoint) {
        HaltLoopMachine loop(true);
        DeviceTestMachine& m = loop.m;
        if (withBreakpoint) addPcBreakpoint(m.debug, 0x0050, CompareEqual);
        Observed seen{};
        int atHalt = 0;
        for (int steps = 0; steps < 200000 && atHalt < 3; steps++) {
            m.step();
            if (m.debug->hitBreakpoint) {
                seen.hits++;
                EXPECT_EQ(m.cpu->PC, 0x0050);
                // The stop comes when the dispatch has used its 20 cycles and PC is on the vector,
                // before any handler instruction has run.
                EXPECT_EQ(m.cpu->instructionCycles, 20);
                uint8_t b = m.cpu->B;
                m.debug->hitBreakpoint = nullptr;
                // This extra step runs inc b inside the same pass of the loop. It leaves PC at
                // 0x0051, so no arrival at HALT is missed by the check below.
                m.step();
                EXPECT_EQ(m.cpu->B, (uint8_t)(b + 1)) << "the handler's first instruction runs next";
            }
            // The runs are lined up by arrivals at HALT and not by step count, because the watched
            // run takes extra steps after its hits. The halted test keeps idle steps from counting
            // as arrivals.
            if (m.cpu->PC == 0x010C && !m.cpu->isHalted) atHalt++;
        }
        seen.totalCycles = m.cpu->totalCycles;
        seen.divider = m.mmu->divider;
        seen.dividerCycles = m.mmu->cyclesSinceDividerIncrement;
        seen.tima = m.mmu->timer;
        seen.ly = m.mmu->lcd.ly;
        seen.modeClock = m.mmu->lcd.modeClock;
        return seen;
    };
    Observed plain = run(false);
    Observed watched = run(true);
    EXPECT_EQ(plain.hits, 0);
    // The first arrival at HALT comes from the setup code, before any dispatch. The second and
    // third each follow one timer interrupt, which makes two hits.
    EXPECT_EQ(watched.hits, 2);
    EXPECT_EQ(watched.totalCycles, plain.totalCycles);
    EXPECT_EQ(watched.divider, plain.divider);
    EXPECT_EQ(watched.dividerCycles, plain.dividerCycles);
    EXPECT_EQ(watched.tima, plain.tima);
    EXPECT_EQ(watched.ly, plain.ly);
    EXPECT_EQ(watched.modeClock, plain.modeClock);
}

// LD B,B stops the machine after it runs, LD D,D leaves a message, in the fast
// loop and in the per-instruction one, only while someone watches.
TEST(SourceHooksTest, LdBBStopsAndLdDDLeavesMessages) {
    struct Row {
        bool shown, messagesWanted, perInstruction, ldBBIgnored;
        bool stops;
        int messages;
        const char* what;
    };
    // Stopping needs the debugger shown and LD B,B not ignored. Messages need only the debugger
    // shown or messagesWanted, so ignoring LD B,B keeps them. The runs that stop still expect both
    // messages, so those are logged before the stop.
    const Row rows[] = {
        {true, false, false, false, true, 2, "debugger shown, fast loop"},
        {true, false, true, false, true, 2, "debugger shown, per-instruction loop"},
        {true, false, false, true, false, 2, "LD B,B ignored"},
        {false, true, false, false, false, 2, "headless messages only"},
        {false, false, false, false, false, 0, "nobody watches"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceTestMachine m;
        ASSERT_TRUE(m.loadRom("debug_hooks"));
        m.debug->debuggerShown = row.shown;
        m.debug->messagesWanted = row.messagesWanted;
        m.debug->ldBBIgnored = row.ldBBIgnored;
        // A breakpoint the program never reaches takes the per-instruction path.
        if (row.perInstruction) addPcBreakpoint(m.debug, 0x3000, CompareEqual);
        // When LD B,B does not stop the machine, the run goes on until its limit ends it, and the
        // reason returned tells the two cases apart.
        RunResult run = runInstructions(m.cpu, m.mmu, m.debug, 50, 70224);
        EXPECT_EQ(run.reason, row.stops ? StopLdBB : StopRunLimit);
        EXPECT_FALSE(m.cpu->didHitIllegalOpcode) << "LD B,B is no undefined opcode";
        EXPECT_EQ(m.debug->hitBreakpoint != nullptr, row.stops);
        if (row.stops) {
            // The stop is reported through the same pointer as the table's breakpoints but refers
            // to a separate record, so it takes up none of the sixteen slots.
            EXPECT_EQ(m.debug->hitBreakpoint, &m.debug->sourceStop);
            EXPECT_EQ(m.debug->hitBreakpoint->breakpointType, BreakpointSource);
            EXPECT_EQ(m.cpu->C, 0x11) << "the instruction after LD B,B has not run";
            EXPECT_EQ(peekByte(m.cpu->PC, m.mmu), 0x0E) << "PC on ld c,0x22";
        } else {
            EXPECT_EQ(m.cpu->C, 0x22);
        }
        const MessageLog* log = &m.debug->messages;
        // Asserted, so that the texts below are not compared when fewer messages than expected
        // were logged.
        ASSERT_EQ(log->count, row.messages);
        if (row.messages == 2) {
            EXPECT_STREQ(log->text[0], "Hello %r1% from Kaveo");
            EXPECT_STREQ(log->text[1], ".tab");
        }
    }
}

// The log keeps the newest 1000 messages.
TEST(SourceHooksTest, MessageLogKeepsTheNewest) {
    GeneralStackScope scope;
    DebugState* debug = pushZeroed<DebugState>();
    char text[16];
    for (int i = 0; i < MaxMessages + 5; i++) {
        // One buffer is reused for all messages, so the log has to keep its own copy of the text;
        // otherwise older entries would change with each new one.
        snprintf(text, sizeof text, "m%d", i);
        addMessage(debug, text);
    }
    // The count stops at the capacity while the total goes on. The last five messages replace m0
    // to m4, which leaves m5 as the oldest.
    EXPECT_EQ(debug->messages.count, MaxMessages);
    EXPECT_EQ(debug->messages.total, MaxMessages + 5);
    int32_t oldest = debug->messages.writeIndex;  // the slot written next holds the oldest
    EXPECT_STREQ(debug->messages.text[oldest], "m5");
}

// Read, access and range breakpoints, I/O registers by name, 16-bit register
// values and "from the Nth hit", on a loop that reads LY and works on C000-C001.
TEST(MoreBreakpointsTest, EachKindStopsAfterTheAccessingInstruction) {
    struct Row {
        const char* what;
        int32_t kind;  // BreakpointMemory or BreakpointRegister
        const char* ioName;  // memory: a register by name, else first..last
        uint16_t first, last;
        int32_t access;
        int64_t fromHit;
        std::vector<uint16_t> stopsAt;  // PC after each stop, in order
    };
    // Each pass stops after the accessing instruction: ldh reads LY and leaves PC at 0x0102, inc
    // (hl) reads and writes 0xC000 and leaves 0x0106, ld (hl),a writes 0xC001 and leaves 0x0108,
    // and ld a,(hl) reads it and leaves 0x0109. With any access, inc (hl) still gives one stop,
    // not two. HL becomes 0xC001 at inc l, which leaves 0x0107.
    const Row rows[] = {
        {"read of LY by name", BreakpointMemory, "LY", 0, 0, AccessRead, 0, {0x0102, 0x0102}},
        {"read of a work RAM range", BreakpointMemory, nullptr, 0xC000, 0xC0FF, AccessRead, 0, {0x0106, 0x0109, 0x0106}},
        {"any access to a work RAM range", BreakpointMemory, nullptr, 0xC000, 0xC0FF, AccessAny, 0,
         {0x0106, 0x0108, 0x0109, 0x0106}},
        {"write to one address", BreakpointMemory, nullptr, 0xC001, 0xC001, AccessWrite, 0, {0x0108, 0x0108}},
        {"read of LY from its 3rd hit", BreakpointMemory, "LY", 0, 0, AccessRead, 3, {0x0102, 0x0102}},
        {"opcode fetches are no reads", BreakpointMemory, nullptr, 0x0100, 0x010A, AccessRead, 0, {}},
        {"HL equal to a 16-bit value", BreakpointRegister, nullptr, 0, 0, 0, 0, {0x0107, 0x0107}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceTestMachine m;
        m.useProgram({0xF0, 0x44,         // 0100 ldh a,(LY)
                      0x21, 0x00, 0xC0,   // 0102 ld hl,0xC000
                      0x34,               // 0105 inc (hl)
                      0x2C,               // 0106 inc l
                      0x77,               // 0107 ld (hl),a
                      0x7E,               // 0108 ld a,(hl)
                      0x18, 0xF5});       // 0109 jr 0x0100
        m.debug->debuggerShown = true;
        Breakpoint* slot;
        if (row.kind == BreakpointRegister) {
            // This call's result is not used for the slot; the machine is new for each row, so the
            // breakpoint is in slot 0.
            addRegisterBreakpoint(m.debug, "HL", ConditionCustomValue, 0xC001);
            slot = &m.debug->breakpoints[0];
        } else {
            uint16_t first = row.first, last = row.last;
            // A single register is watched as a range whose first and last address are the same.
            if (row.ioName) first = last = (uint16_t)ioRegisterAddress(row.ioName);
            slot = addMemoryRangeBreakpoint(m.debug, first, last, row.access, ConditionAnyValue, 0);
        }
        ASSERT_NE(slot, nullptr);
        // Set after the breakpoint is added, and before the first step so that the hits are
        // counted from the start.
        slot->fromHit = row.fromHit;
        std::vector<uint16_t> stops;
        // A pass is seven instructions. The row that starts at the 3rd hit needs the most steps,
        // three full passes and the first instruction of the fourth, 22 in all, which fits in the
        // limit of 40.
        for (int steps = 0; steps < 40 && stops.size() < row.stopsAt.size(); steps++) {
            m.step();
            if (m.debug->hitBreakpoint) {
                EXPECT_EQ(m.debug->hitBreakpoint, slot);
                stops.push_back(m.cpu->PC);
                m.debug->hitBreakpoint = nullptr;
            }
        }
        EXPECT_EQ(stops, row.stopsAt);
        if (row.fromHit == 3) {
            // Hits are counted even while they are too early to stop: two silent passes and two
            // stops make 4. The fourth stop comes before that pass's inc (hl), so 0xC000 has been
            // raised only three times.
            EXPECT_EQ(slot->hits, 4);
            EXPECT_EQ(peekByte(0xC000, m.mmu), 3) << "stops at the 3rd and 4th passes only";
        }
        resetBreakpointHits(m.debug);
        EXPECT_EQ(slot->hits, 0);
    }
    // The lookup by name accepts lower case, while the reverse lookup returns the name in
    // capitals. An unknown name gives -1, which no 16-bit address can equal.
    EXPECT_EQ(ioRegisterAddress("stat"), 0xFF41);
    EXPECT_EQ(ioRegisterAddress("nothing"), -1);
    EXPECT_STREQ(ioRegisterName(0xFF40), "LCDC");
}

}  // namespace
