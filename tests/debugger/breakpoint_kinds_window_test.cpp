// The access section of "Breakpoints" (reads, writes or any access on an
// address, a range or an I/O register by name, from the Nth hit), 16-bit
// register values and the full table, hit by real programs.
#include <cstdlib>

#include "core/inspect.h"
#include "interface_test_support.h"

class BreakpointKindsWindowTest : public InterfaceTest {
protected:
    void start(const char* rom) {
        buildMachine(rom);
        openBreakpointsWindow();
    }

    bool runUntilHit() {
        setPaused(false, program(), cpu());
        for (int i = 0; i < 60 && !debug()->hitBreakpoint; i++) frame();
        return debug()->hitBreakpoint != nullptr && cpu()->isPaused;
    }

    void addAccess(const char* first, const char* last, const char* kind, const char* fromHit = nullptr) {
        typeInto("Breakpoints", "##access_first", first);
        if (last) typeInto("Breakpoints", "##access_last", last);
        choose("Breakpoints", "##access_kind", kind);
        if (fromHit) typeInto("Breakpoints", "##access_from_hit", fromHit);
        click("Breakpoints", "Add##addaccessbp");
    }
};

TEST_F(BreakpointKindsWindowTest, AReadBreakpointOnLYByNameStopsAfterTheReadingInstruction) {
    start("lcd_stat_sources");
    addAccess("LY", nullptr, "Read");
    ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
    EXPECT_EQ(debug()->breakpoints[0].target.address, 0xFF44);
    frames(2);
    EXPECT_TRUE(shows("Breakpoints", "Break when reading FF44")) << registryDump();
    EXPECT_TRUE(shows("Breakpoints", "LY"));
    ASSERT_TRUE(runUntilHit());
    // The handler's "ldh a, (0x44)" has run: A holds LY, PC is on the next instruction.
    EXPECT_EQ(peekByte((uint16_t)(cpu()->PC - 2), mmu()), 0xF0);
    EXPECT_EQ(peekByte((uint16_t)(cpu()->PC - 1), mmu()), 0x44);
    EXPECT_EQ(cpu()->A, debug()->breakpoints[0].newValue);
    frames(2);
    EXPECT_TRUE(shows("Breakpoints", "(hits: 1)")) << registryDump();
    // Clear all leaves no read breakpoint to look for.
    EXPECT_EQ(debug()->readBreakpointCount, 1);
    click("Breakpoints", "Clear all");
    EXPECT_EQ(debug()->breakpointCount, 0);
    EXPECT_EQ(debug()->readBreakpointCount, 0);
}

TEST_F(BreakpointKindsWindowTest, AnAccessBreakpointOnAWorkRamRangeStopsAtTheStacksFirstPushAndPop) {
    start("run_controls");
    // The stack below 0xDFF0: the first CALL pushes there.
    addAccess("DFE0", "DFEF", "Any access");
    ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
    frames(2);
    EXPECT_TRUE(shows("Breakpoints", "Break when accessing DFE0-DFEF")) << registryDump();
    ASSERT_TRUE(runUntilHit());
    EXPECT_EQ(cpu()->PC, 0x200) << "stopped after CALL outer pushed its return address";
    EXPECT_EQ(cpu()->SP, 0xDFEE);

    click("Breakpoints", "Delete##0");
    addAccess("DFE0", "DFEF", "Read");
    ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
    ASSERT_TRUE(runUntilHit());
    // The first read of the range: the VBlank handler's POP AF, inside inner's long loop.
    EXPECT_EQ(cpu()->PC, 0x47);
    EXPECT_EQ(peekByte(0x46, mmu()), 0xF1);
}

TEST_F(BreakpointKindsWindowTest, ABreakpointFromTheThirdHitLetsTwoPass) {
    start("run_controls");
    // The VBlank handler counts in 0xFF80.
    addAccess("FF80", nullptr, "Write", "3");
    ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
    EXPECT_EQ(debug()->breakpoints[0].fromHit, 3);
    ASSERT_TRUE(runUntilHit());
    // Written 0 at the start, then 1 by the first VBlank; the third write stores 2.
    EXPECT_EQ(peekByte(0xFF80, mmu()), 2);
    frames(2);
    EXPECT_TRUE(shows("Breakpoints", "Break when writing to FF80 from hit 3")) << registryDump();
    EXPECT_TRUE(shows("Breakpoints", "(hits: 3)")) << registryDump();
    // From then on every hit stops.
    click("Breakpoints", "Delete##0");
    EXPECT_EQ(debug()->breakpointCount, 0);
}

TEST_F(BreakpointKindsWindowTest, RegisterPairsTakeSixteenBitValues) {
    start("run_controls");
    choose("Breakpoints", "##registers", "SP");
    choose("Breakpoints", "##registerbp_type", "Custom Value");
    typeInto("Breakpoints", "##expectedregvalue", "DFEC");
    click("Breakpoints", "Add##addregbp");
    ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
    EXPECT_EQ(debug()->breakpoints[0].value, 0xDFEC);
    ASSERT_TRUE(runUntilHit());
    EXPECT_EQ(cpu()->SP, 0xDFEC);
    EXPECT_EQ(cpu()->PC, 0x240);
}

// Every I/O register's name (the sixteen wave RAM bytes and BOOT too) and every
// address form; a from-hit count or an address with anything after it is refused.
TEST_F(BreakpointKindsWindowTest, TheAccessFieldsTakeEveryNameAndAddressFormAndNoGarbage) {
    start("run_controls");
    struct Case {
        const char* first;
        const char* fromHit;  // null: the field left empty
        int32_t address;      // -1: refused with message
        const char* message;  // shown when refused
    };
    const char* const NoName = "No label, register or address of that name.";
    const char* const NoHit = "The first hit that stops is 1 or more.";
    const Case cases[] = {
        {"WAVE+15", nullptr, 0xFF3F, nullptr}, {"wave", nullptr, 0xFF30, nullptr},
        {"BOOT", nullptr, 0xFF50, nullptr},    {"ie", nullptr, 0xFFFF, nullptr},
        {"$C000", nullptr, 0xC000, nullptr},   {"0xC001", "2", 0xC001, nullptr},
        {"WAVE+16", nullptr, -1, NoName},      {"C000x", nullptr, -1, NoName},
        {"12345", nullptr, -1, NoName},        {"C0 00", nullptr, -1, NoName},
        {"C000", "1.5", -1, NoHit},            {"C000", "2-", -1, NoHit},
        {"C000", "0", -1, NoHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        addAccess(c.first, nullptr, "Write", c.fromHit);
        if (c.address < 0) {
            EXPECT_EQ(debug()->breakpointCount, 0) << registryDump();
            EXPECT_EQ(textsOf("Breakpoints").back(), c.message) << registryDump();
        } else {
            ASSERT_EQ(debug()->breakpointCount, 1) << registryDump();
            EXPECT_EQ(debug()->breakpoints[0].target.address, c.address);
            EXPECT_EQ(debug()->breakpoints[0].fromHit, c.fromHit ? atoi(c.fromHit) : 1);
            click("Breakpoints", "Clear all");
        }
        // A refused entry stays in its fields: empty them for the next row.
        BreakpointsWindowState* fields = &currentInterfaceData()->breakpointsWindow;
        fields->accessFirst[0] = fields->accessFromHit[0] = 0;
        frames(2);
    }
    // The name shows beside the breakpoint.
    addAccess("WAVE+15", nullptr, "Write");
    frames(2);
    EXPECT_TRUE(shows("Breakpoints", "WAVE+15")) << registryDump();
}

TEST_F(BreakpointKindsWindowTest, AFullTableSaysSo) {
    start("run_controls");
    for (int i = 0; i < MaxBreakpoints; i++) addPcBreakpoint(debug(), (uint16_t)(0x1000 + i), CompareEqual);
    frames(2);
    EXPECT_TRUE(shows("Breakpoints", "The table is full: 16 breakpoints. Delete one first.")) << registryDump();
    addAccess("C000", nullptr, "Write");
    EXPECT_EQ(debug()->breakpointCount, MaxBreakpoints);
    EXPECT_EQ(textsOf("Breakpoints").back(), "The table is full: 16 breakpoints. Delete one first.");
}
