// Breakpoints added from the "Breakpoints" window and then hit by the program,
// the window's messages and their expiry, the table's buttons.
#include <cctype>
#include <string>

#include "interface_test_support.h"

// Adds breakpoints as a user would, by typing, choosing and clicking in the window, then runs the
// emulated program and compares where it stops with what the window shows. The fixture opens the
// window before each test and its helpers fill in the memory and register sections. Two
// parameterised fixtures build on it and run one table row per test. Window and machine meet in
// the breakpoint table and its current hit, both read through debug(). After a stop the tests run
// further frames before they look for the hit's text, since the window has to be drawn again
// first.
class BreakpointsWindowTest : public InterfaceTest {
protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp, so the base one has to be called here,
        // before the window is opened on the interface it prepares.
        InterfaceTest::SetUp();
        openBreakpointsWindow();
    }

    // Runs frames until the program stops at a breakpoint (at most a second).
    bool runUntilHit() {
        setPaused(false, program(), cpu());
        // A hit left from an earlier run ends this loop before its first frame, so a test that
        // runs twice has to drop the old hit in between.
        for (int i = 0; i < 60 && !debug()->hitBreakpoint; i++) frame();
        return debug()->hitBreakpoint != nullptr && cpu()->isPaused;
    }

    void addMemoryBreakpointFromWindow(const char* address, const char* condition, const char* value) {
        typeInto("Breakpoints", "##hwbp", address);
        choose("Breakpoints", "##hwbp_type", condition);
        // With null nothing is typed, and the field keeps whatever an earlier entry left in it.
        if (value) typeInto("Breakpoints", "##expectedvalue", value);
        click("Breakpoints", "Add##addbp");
    }

    void addRegisterBreakpointFromWindow(const char* name, const char* condition, const char* value) {
        choose("Breakpoints", "##registers", name);
        choose("Breakpoints", "##registerbp_type", condition);
        if (value) typeInto("Breakpoints", "##expectedregvalue", value);
        click("Breakpoints", "Add##addregbp");
    }
};

TEST_F(BreakpointsWindowTest, ProgramCounterBreakpointStopsBeforeTheInstructionRuns) {
    choose("Breakpoints", "##opselect", "=");
    typeInto("Breakpoints", "##regbp", "203");
    pressEnter();
    ASSERT_EQ(debug()->breakpointCount, 1);
    ASSERT_TRUE(runUntilHit());
    // PC still holds the breakpoint's own address, so the instruction there has not run yet.
    EXPECT_EQ(cpu()->PC, 0x203);
    frame();
    const ShownText* hit = shownText("Breakpoints", "Break when PC == 203");
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->coloured);
    openSection("CPU");
    EXPECT_TRUE(shows("Debug data", "PC: 203 SP: DFF0"));
}

TEST_F(BreakpointsWindowTest, ComparisonsLessAndGreaterAreAddedWithTheirTexts) {
    choose("Breakpoints", "##opselect", ">");
    typeInto("Breakpoints", "##regbp", "205");
    pressEnter();
    choose("Breakpoints", "##opselect", "<");
    typeInto("Breakpoints", "##regbp", "100");
    pressEnter();
    frame();
    EXPECT_TRUE(shows("Breakpoints", "Break when PC > 205"));
    EXPECT_TRUE(shows("Breakpoints", "Break when PC < 100"));
    ASSERT_TRUE(runUntilHit());
    // Both breakpoints are active. A stop by the second would leave PC below 0x100, so this also
    // tells which of them was hit.
    EXPECT_GT(cpu()->PC, 0x205);
}

// "Bits are set" as BitsAreSet, for test names.
std::string caseName(const char* text) {
    // GoogleTest allows only letters, digits and underscores in a parameter's test name, so each
    // space is dropped and the letter after it raised: "Any Value" gives AnyValue.
    std::string name;
    bool upper = true;
    for (const char* c = text; *c; c++) {
        if (*c == ' ') {
            upper = true;
            continue;
        }
        name += upper ? (char)toupper(*c) : *c;
        upper = false;
    }
    return name;
}

// One row: the condition's label in the list, the value as hex text (null when none is typed), the
// text expected in the table, and the byte before and after the write that hits.
struct MemoryCase {
    const char* condition;
    const char* value;
    const char* description;
    uint8_t oldValue, newValue;
};

// Each row gets a fixture of its own, so it starts with a newly opened window and no breakpoint
// from the row before.
class MemoryBreakpointTest : public BreakpointsWindowTest, public ::testing::WithParamInterface<MemoryCase> {};

// The loop writes A to 0xC000 and then counts A up, so the byte there goes 0, 1, 2, ...
TEST_P(MemoryBreakpointTest, IsHitWithItsOldAndNewValuesShown) {
    const MemoryCase& c = GetParam();
    addMemoryBreakpointFromWindow("C000", c.condition, c.value);
    ASSERT_EQ(debug()->breakpointCount, 1);
    frame();
    EXPECT_TRUE(shows("Breakpoints", c.description));
    ASSERT_TRUE(runUntilHit());
    frame();
    char values[64];
    // %X prints no leading zeros, so a byte of 0 is looked for as "0", not "00".
    snprintf(values, sizeof values, "-- Old Value: %X, New Value: %X", c.oldValue, c.newValue);
    EXPECT_TRUE(shows("Breakpoints", values)) << values;
    EXPECT_EQ(debug()->hitBreakpoint->newValue, c.newValue);
}

// The old and new values follow from the count. 0x81 is the first value with both bits of the mask
// 81 set, so the byte before it is 0x80. The first write stores 0 over 0: it hits "Any Value"
// although nothing changes, and "Bits are cleared" because 1 & 0 is 0.
INSTANTIATE_TEST_SUITE_P(
    Conditions, MemoryBreakpointTest,
    ::testing::Values(MemoryCase{"Any Value", nullptr, "Break when writing to C000", 0x00, 0x00},
                      MemoryCase{"Custom Value", "42", "Break when writing 42 to C000", 0x41, 0x42},
                      MemoryCase{"Bits are set", "81", "Break when (81 & [C000]) == 81", 0x80, 0x81},
                      MemoryCase{"Bits are cleared", "1", "Break when (1 & [C000]) == 0", 0x00, 0x00}),
    [](const ::testing::TestParamInfo<MemoryCase>& param) { return caseName(param.param.condition); });

// The values are 16 bits wide because SP and HL are pairs; A and B use only the low byte.
struct RegisterCase {
    const char* name;
    const char* condition;
    const char* value;
    const char* description;
    uint16_t oldValue, newValue;
};

class RegisterBreakpointTest : public BreakpointsWindowTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterBreakpointTest, IsHitWithItsOldAndNewValuesShown) {
    const RegisterCase& c = GetParam();
    addRegisterBreakpointFromWindow(c.name, c.condition, c.value);
    ASSERT_EQ(debug()->breakpointCount, 1);
    frame();
    EXPECT_TRUE(shows("Breakpoints", c.description));
    ASSERT_TRUE(runUntilHit());
    frame();
    char values[64];
    snprintf(values, sizeof values, "-- Old Value: %X, New Value: %X", c.oldValue, c.newValue);
    EXPECT_TRUE(shows("Breakpoints", values)) << values;
}

// Reset leaves A = 01, B = 00, HL = 014D; the program loads SP, writes tile 1
// through HL, clears A and then counts it up, copying it to B.
INSTANTIATE_TEST_SUITE_P(
    Conditions, RegisterBreakpointTest,
    ::testing::Values(RegisterCase{"SP", "Any Value", nullptr, "Break when writing to SP", 0xFFFE, 0xDFF0},
                      RegisterCase{"A", "Bits are set", "80", "Break when (80 & A) == 80", 0x7F, 0x80},
                      RegisterCase{"B", "Custom Value", "7", "Break when writing 7 to B", 0x06, 0x07},
                      RegisterCase{"A", "Bits are cleared", "1", "Break when (1 & A) == 0", 0x33, 0x00},
                      RegisterCase{"HL", "Any Value", nullptr, "Break when writing to HL", 0x014D, 0x8010}),
    [](const ::testing::TestParamInfo<RegisterCase>& param) {
        // The condition alone would not do: "Any Value" is used for both SP and HL, and GoogleTest
        // refuses duplicate names. The register in front gives SP_AnyValue and HL_AnyValue.
        return std::string(param.param.name) + "_" + caseName(param.param.condition);
    });

TEST_F(BreakpointsWindowTest, MessagesShowForTwoSecondsEach) {
    struct Case {
        const char* condition;
        const char* value;  // null: the value field stays empty
        const char* message;
    };
    // The row without a value has to come first, while nothing has been typed into either value
    // field.
    const Case cases[] = {
        {"Custom Value", nullptr, "Please enter in a value."},
        {"Bits are set", "0", "Value must not be 0."},
        {"Bits are cleared", "0", "Value must not be 0."},
    };
    // An empty address comes first.
    click("Breakpoints", "Add##addbp");
    EXPECT_TRUE(shows("Breakpoints", "Please enter in an address."));
    for (const Case& c : cases) {
        addMemoryBreakpointFromWindow("C000", c.condition, c.value);
        EXPECT_TRUE(shows("Breakpoints", c.message)) << c.message;
        // The register section has a message of its own.
        addRegisterBreakpointFromWindow("A", c.condition, c.value);
        EXPECT_EQ(debug()->breakpointCount, 0);
        const ShownText* shown = shownText("Breakpoints", c.message);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->coloured);
        frames(100);  // 1.67 s: still there
        EXPECT_TRUE(shows("Breakpoints", c.message)) << c.message;
        frames(30);  // past 2 s
        // Both sections gave the same text, so it is gone only when both messages have expired:
        // 100 + 30 frames at 60 a second are 2.17 s.
        EXPECT_FALSE(shows("Breakpoints", c.message)) << c.message;
        // The fields keep what was typed between frames; empty them for the next case.
        choose("Breakpoints", "##hwbp_type", "Any Value");
        // "Any Value" needs no value, so the C000 still in the address field is now a complete
        // entry, and adding it empties the fields.
        click("Breakpoints", "Add##addbp");
        // Removes the breakpoint just added, or the next row's check for an empty table would
        // fail.
        click("Breakpoints", "Clear all");
    }
}

TEST_F(BreakpointsWindowTest, ASeventeenthBreakpointIsIgnoredSilently) {
    char address[8];
    // The addresses run from 300 to 310 in hex: the sixteenth is 30F, the last that fits, and 310
    // is the one left out.
    for (int i = 0; i < 17; i++) {
        snprintf(address, sizeof address, "%X", 0x300 + i);
        typeInto("Breakpoints", "##regbp", address);
        pressEnter();
    }
    EXPECT_EQ(debug()->breakpointCount, 16);
    frame();
    EXPECT_TRUE(shows("Breakpoints", "Break when PC == 30F")) << registryDump();
    EXPECT_FALSE(shows("Breakpoints", "Break when PC == 310"));
    for (const char* message : {"Please enter in an address.", "Please enter in a value.", "Value must not be 0."}) {
        EXPECT_FALSE(shows("Breakpoints", message));
    }
}

TEST_F(BreakpointsWindowTest, DisabledBreakpointsStayListedAndNeverFire) {
    typeInto("Breakpoints", "##regbp", "203");
    pressEnter();
    ASSERT_EQ(debug()->breakpointCount, 1);
    frames(2);
    click("Breakpoints", "Disable##0");
    EXPECT_TRUE(debug()->breakpoints[0].disabled);
    setPaused(false, program(), cpu());
    frames(30);
    EXPECT_EQ(debug()->hitBreakpoint, nullptr);
    ASSERT_NE(findWidget("Breakpoints", "Enable##0"), nullptr);
    // The same breakpoint must stop the program once enabled. This shows that the quiet 30 frames
    // came from the disabling and not from an address the program never reaches.
    click("Breakpoints", "Enable##0");
    ASSERT_TRUE(runUntilHit());
    click("Breakpoints", "Delete##0");
    EXPECT_EQ(debug()->breakpointCount, 0);
    EXPECT_FALSE(debug()->breakpoints[0].active);
}

TEST_F(BreakpointsWindowTest, TypingAndTheEnterThatEndsTheEntryTriggerNoEmulatorAction) {
    // Keys that would act: b pauses, digits load state slots, Enter is Start.
    bindingMapInsert(&program()->input.keyBindings, SDLK_b, Pause);
    bindingMapInsert(&program()->input.keyBindings, SDLK_RETURN, Start);
    // The program has to be running, or a pause caused by the typed b would go unnoticed.
    setPaused(false, program(), cpu());
    typeInto("Breakpoints", "##regbp", "2b0");
    EXPECT_FALSE(cpu()->isPaused) << registryDump();
    sendKey(SDLK_RETURN, true);
    // Enter stays down for several frames, since the key could also reach the game after the field
    // has let go of it.
    for (int i = 0; i < 5; i++) {
        frame();
        // A joypad line reads 1 while its button is up and 0 while it is pressed.
        EXPECT_EQ(mmu()->joyPad.start, 1) << "Start pressed by the Enter that ended the entry";
    }
    sendKey(SDLK_RETURN, false);
    frames(2);
    EXPECT_EQ(debug()->breakpointCount, 1);
    EXPECT_EQ(debug()->breakpoints[0].target.address, 0x2B0);
    // This also relies on the program not reaching 0x2B0, where the new breakpoint would pause it.
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_TRUE(takeNotifications().empty());
    EXPECT_FALSE(debug()->debuggerCapturesKeyboard);
    // Outside a field the same keys act again.
    sendKey(SDLK_b, true);
    frame();
    EXPECT_TRUE(cpu()->isPaused);
}

TEST_F(BreakpointsWindowTest, AMessageGivenAgainShowsForTwoSecondsFromThen) {
    click("Breakpoints", "Add##addbp");
    ASSERT_TRUE(shows("Breakpoints", "Please enter in an address."));
    frames(100);  // 1.67 s
    click("Breakpoints", "Add##addbp");
    frames(90);  // 3.3 s after the first, 1.6 s after the second
    EXPECT_TRUE(shows("Breakpoints", "Please enter in an address."));
    // 90 + 40 frames put this 2.17 s after the second click.
    frames(40);
    EXPECT_FALSE(shows("Breakpoints", "Please enter in an address."));
}

// Deleting the hit breakpoint, or every breakpoint, leaves no hit behind (seen:
// the next breakpoint in the slot was drawn red with "Old Value: 0"); the
// machine stays paused where it stopped.
TEST_F(BreakpointsWindowTest, DeletingTheHitBreakpointOrClearingAllDropsTheHitAndStaysPaused) {
    struct Case {
        const char* what;
        const char* button;
    };
    // Each pass ends with an empty table, so the breakpoint of the next one is again in row 0, the
    // row "Delete##0" refers to.
    const Case cases[] = {{"Delete", "Delete##0"}, {"Clear all", "Clear all"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addMemoryBreakpointFromWindow("C000", "Any Value", nullptr);
        ASSERT_TRUE(runUntilHit());
        // Kept from before the click, to show that dropping the hit does not let the program run
        // on.
        uint16_t pc = cpu()->PC;
        frame();
        click("Breakpoints", c.button);
        EXPECT_EQ(debug()->breakpointCount, 0);
        EXPECT_EQ(debug()->hitBreakpoint, nullptr);
        EXPECT_TRUE(cpu()->isPaused);
        EXPECT_EQ(cpu()->PC, pc);
        // The next breakpoint in the slot is an ordinary one.
        typeInto("Breakpoints", "##regbp", "7000");
        pressEnter();
        frame();
        EXPECT_TRUE(shows("Breakpoints", "Break when PC == 7000"));
        EXPECT_EQ(shownText("Breakpoints", "Break when PC == 7000")->coloured, false);
        click("Breakpoints", "Delete##0");
        ASSERT_EQ(debug()->breakpointCount, 0);
    }
}

// A hit's long red text once pushed its row's buttons past the window's edge.
TEST_F(BreakpointsWindowTest, TheHitRowsButtonsStayReachable) {
    addMemoryBreakpointFromWindow("C000", "Bits are set", "80");
    ASSERT_EQ(debug()->breakpointCount, 1);
    ASSERT_TRUE(runUntilHit());
    frames(3);
    // The row must be showing its long hit text before the buttons are looked at, or the check
    // would prove nothing.
    ASSERT_TRUE(shows("Breakpoints", "-- Old Value: 7F, New Value: 80")) << registryDump();
    const RegisteredWidget* disable = findWidget("Breakpoints", "Disable##0");
    ASSERT_NE(disable, nullptr);
    EXPECT_TRUE(disable->visible);
    click("Breakpoints", "Disable##0");
    EXPECT_TRUE(debug()->breakpoints[0].disabled);
    click("Breakpoints", "Delete##0");
    EXPECT_EQ(debug()->breakpointCount, 0);
}
