// "<save name>.breakpoints": the table written on each change, back after a
// restart, and a damaged file left as it is and reported once.
#include <fstream>
#include <sstream>

#include "interface_test_support.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

const char* const FileHeader =
    "# Kaveo breakpoints: one a line, <pc|pc<|pc>|write|read|access|register> <address, bank:address, range or "
    "register> [equals|set|clear <hex>] [from <hit>] [disabled]\n";

}  // namespace

class BreakpointFileTest : public InterfaceTest {
protected:
    std::string path;

    void start() {
        buildMachine("run_controls");
        frames(2);
        path = std::string(program()->saveName) + ".breakpoints";
    }
};

TEST_F(BreakpointFileTest, TheTableIsWrittenOnEachChangeAndBackAfterARestart) {
    start();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fileText(path), "") << "nothing kept yet";
    addPcBreakpoint(debug(), 0x203, CompareEqual);
    addPcBreakpoint(debug(), 0x150, CompareLess);
    addBankedPcBreakpoint(debug(), 2, 0x4000);
    addMemoryBreakpoint(debug(), 0xC000, ConditionCustomValue, 0x42);
    Breakpoint* range = addMemoryRangeBreakpoint(debug(), 0xDFE0, 0xDFEF, AccessAny, ConditionAnyValue, 0);
    range->fromHit = 3;
    addMemoryRangeBreakpoint(debug(), 0xFF44, 0xFF44, AccessRead, ConditionBitsSet, 0x90);
    addRegisterBreakpoint(debug(), "SP", ConditionCustomValue, 0xDFEC);
    debug()->breakpoints[0].disabled = true;
    frame();
    const std::string expected = std::string(FileHeader) +
                                 "pc 0203 disabled\n"
                                 "pc< 0150\n"
                                 "pc 02:4000\n"
                                 "write C000 equals 42\n"
                                 "access DFE0-DFEF from 3\n"
                                 "read FF44 set 90\n"
                                 "register SP equals DFEC\n";
    EXPECT_EQ(fileText(path), expected);

    // Hits are not part of the file: running into one rewrites nothing.
    std::vector<Breakpoint> before(debug()->breakpoints, debug()->breakpoints + MaxBreakpoints);
    buildMachine("run_controls");
    frames(2);
    ASSERT_EQ(debug()->breakpointCount, 7);
    for (int i = 0; i < 7; i++) {
        const Breakpoint& now = debug()->breakpoints[i];
        const Breakpoint& was = before[i];
        EXPECT_EQ(now.breakpointType, was.breakpointType) << i;
        EXPECT_EQ(now.comparison, was.comparison) << i;
        EXPECT_EQ(now.condition, was.condition) << i;
        EXPECT_EQ(now.value, was.value) << i;
        EXPECT_EQ(now.access, was.access) << i;
        EXPECT_EQ(now.lastAddress, was.lastAddress) << i;
        EXPECT_EQ(now.fromHit, was.fromHit) << i;
        EXPECT_EQ(now.bank, was.bank) << i;
        EXPECT_EQ(now.disabled, was.disabled) << i;
        if (now.breakpointType == BreakpointRegister) {
            EXPECT_STREQ(now.target.registerName, was.target.registerName);
        } else {
            EXPECT_EQ(now.target.address, was.target.address) << i;
        }
    }
    EXPECT_EQ(fileText(path), expected) << "loading writes nothing";

    // A deletion is kept too.
    click("Debug data", "Breakpoints");
    frames(2);
    deleteBreakpointAndItsHit(&debug()->breakpoints[1], debug());
    frame();
    EXPECT_EQ(fileText(path).find("pc< 0150"), std::string::npos);
}

TEST_F(BreakpointFileTest, ADamagedFileIsLeftAsItIsReportedOnceAndTheGameStartsWithout) {
    start();
    const std::string damaged[] = {
        "pc 0203\nbreak somewhere\n",         // a kind nobody knows
        "pc 10000\n",                         // past the address space
        "write C000-B000\n",                  // a range that ends before it starts
        "register Q\n",                       // no such register
        "read FF44 equals 100\n",             // a value wider than a byte
        "access C000 from 0\n",               // hits count from 1
        std::string("pc 0203\n\x01\x02\n"),   // not text
    };
    for (const std::string& text : damaged) {
        writeText(path, text);
        buildMachine("run_controls");
        frames(3);
        EXPECT_EQ(debug()->breakpointCount, 0) << text;
        std::vector<std::string> notices = takeNotifications();
        ASSERT_EQ(notices.size(), 1u) << text;
        EXPECT_NE(notices[0].find("damaged"), std::string::npos) << notices[0];
        // A breakpoint added now is not written over the damaged file.
        addPcBreakpoint(debug(), 0x203, CompareEqual);
        frames(3);
        EXPECT_EQ(fileText(path), text);
        EXPECT_TRUE(takeNotifications().empty()) << "reported once";
    }
}

// An attached editor owns the table: its breakpoints are not written to the
// game's file, and the file's are not added under it; they come back once it leaves.
TEST_F(BreakpointFileTest, AnAttachedClientOwnsTheTableAndTheFileWaits) {
    start();
    addPcBreakpoint(debug(), 0x203, CompareEqual);
    frame();
    const std::string kept = fileText(path);
    ASSERT_NE(kept.find("pc 0203"), std::string::npos);

    buildMachine("run_controls");
    debug()->clientAttached = true;
    frames(2);
    EXPECT_EQ(debug()->breakpointCount, 0) << "the file is not loaded under a client";
    addPcBreakpoint(debug(), 0x240, CompareEqual);
    frames(2);
    EXPECT_EQ(fileText(path), kept) << "the client's breakpoint is not saved";

    deleteBreakpoint(&debug()->breakpoints[0], debug());
    debug()->clientAttached = false;
    frames(2);
    ASSERT_EQ(debug()->breakpointCount, 1);
    EXPECT_EQ(debug()->breakpoints[0].target.address, 0x203);
    EXPECT_EQ(fileText(path), kept);
}
