// The Memory Search window over tests/roms/video_scene.s: finding bytes, words
// and texts in each region as the bus shows them, the narrowing search finding
// the frame counter, and what a result leads to (the Memory Viewer, a watch, a
// write breakpoint).
#include <algorithm>

#include "video_scene_support.h"

// Drives the window by clicking and typing as a user would, then reads the outcome both from the
// registry of drawn texts and from the search state behind the window. SetUp leaves the scene
// running with the window open. Each test then plants bytes through the bus or runs frames, so it
// knows which addresses must come back. A search started by find replaces the value, while the
// narrowing buttons work on what the last snapshot or comparison left, so the order of clicks and
// frames matters there.
class MemorySearchWindowTest : public VideoSceneTest {
protected:
    void SetUp() override {
        VideoSceneTest::SetUp();
        openSearch();
    }

    void openSearch() { openWindow("Memory Search", ImVec2(300, 40), ImVec2(480, 600)); }

    void find(const char* region, const char* kind, const char* value) {
        choose("Memory Search", "Region", region);
        choose("Memory Search", "Kind", kind);
        // One test calls find many times, so the value of the previous search is emptied before
        // the next is typed.
        views()->search.value[0] = 0;
        typeInto("Memory Search", "##value", value);
        click("Memory Search", "Find");
    }

    std::vector<uint16_t> results() {
        const MemorySearch* search = &views()->search;
        return std::vector<uint16_t>(search->results, search->results + search->resultCount);
    }

    void writeText(uint16_t address, const char* text) {
        // The terminating zero is not written: "kaveo" at 0xD000 fills 0xD000 to 0xD004 and leaves
        // 0xD005 as it was.
        for (const char* c = text; *c; c++) writeByte((uint8_t)*c, address++, mmu(), debug());
    }
};

TEST_F(MemorySearchWindowTest, TheNarrowingSearchFindsTheFrameCounter) {
    // No region is chosen, so the window's default applies: 8192 is 0x2000, the size of C000-DFFF.
    click("Memory Search", "Snapshot");
    EXPECT_TRUE(shows("Memory Search", "8192 results, the first 1000 shown")) << registryDump();
    runFrames(3);
    click("Memory Search", "Went up");
    EXPECT_EQ(results(), std::vector<uint16_t>{0xC123});
    EXPECT_TRUE(shows("Memory Search", "1 results"));
    ASSERT_NE(findWidget("Memory Search", "C123##result0"), nullptr) << registryDump();
    // The comparison is with the values at the last click, not with the snapshot. Against the
    // snapshot 0xC123 would count as changed and drop out.
    click("Memory Search", "Unchanged");
    EXPECT_EQ(results(), std::vector<uint16_t>{0xC123}) << "nothing ran since the last comparison";

    struct Step {
        const char* narrowing;
        std::vector<uint16_t> kept;
    };
    // An empty list stands for "all but the two counters", which is checked by its count only.
    const Step steps[] = {
        {"Went down", {0xC200}},
        {"Changed", {0xC123, 0xC200}},
        {"Unchanged", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.narrowing);
        // A new snapshot makes every address a candidate again, so no step depends on what the one
        // before it kept.
        click("Memory Search", "Snapshot");
        runFrames(2);
        click("Memory Search", step.narrowing);
        if (step.kept.empty()) {
            EXPECT_EQ(views()->search.resultCount, 8192 - 2);
        } else {
            EXPECT_EQ(results(), step.kept);
        }
    }
}

TEST_F(MemorySearchWindowTest, FindsBytesWordsAndTextsInEachRegionAsTheBusShowsThem) {
    writeText(0xD000, "kaveo");
    // Low byte first, so the pair reads as the word 0xBEEF at 0xD010.
    writeByte(0xEF, 0xD010, mmu(), debug());
    writeByte(0xBE, 0xD011, mmu(), debug());
    writeByte(0x5A, 0xD020, mmu(), debug());
    // The same value as at 0xD020 but in high RAM: each region's search must find its own and not
    // the other.
    writeByte(0x5A, 0xFF90, mmu(), debug());
    struct Case {
        const char* region;
        const char* kind;
        const char* value;
        std::vector<uint16_t> found;
    };
    // The sprite case: an OAM entry has 4 bytes with the tile third, so 0xFE00 + 5 * 4 + 2 =
    // 0xFE16. The map case: 0x9843 holds 0xDB and 0x9844 holds 0x44 + 0x98 = 0xDC, which read low
    // byte first give 0xDCDB.
    const Case cases[] = {
        {"Work RAM C000-DFFF", "Byte", "5A", {0xD020}},
        {"High RAM FF80-FFFE", "Byte", "$5A", {0xFF90}},
        {"Work RAM C000-DFFF", "Word (little-endian)", "BEEF", {0xD010}},
        {"Work RAM C000-DFFF", "Text", "kaveo", {0xD000}},
        // Echo RAM shows work RAM again.
        {"Whole address space 0000-FFFF", "Text", "kaveo", {0xD000, 0xF000}},
        // Sprite 5's tile; no Y, X or flags byte of the scene is 0x0F.
        {"OAM FE00-FE9F", "Byte", "0F", {0xFE16}},
        // 0x9843 holds 0x43 + 0x98.
        {"Video RAM 8000-9FFF", "Word (little-endian)", "DCDB", {0x9843}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.region) + " " + c.value);
        find(c.region, c.kind, c.value);
        std::vector<uint16_t> found = results();
        // The tile data's formula repeats some words; the map's pair is the one asked about.
        if (c.found.size() == 1 && c.found[0] == 0x9843) {
            EXPECT_NE(std::find(found.begin(), found.end(), 0x9843), found.end());
        } else {
            EXPECT_EQ(found, c.found);
        }
    }
    // Without cartridge RAM the bus shows 0xFF there.
    find("Cartridge RAM A000-BFFF", "Byte", "FF");
    EXPECT_TRUE(shows("Memory Search", "8192 results, the first 1000 shown"));
    // The length is right for a byte, so it is the G alone that brings the message.
    find("Work RAM C000-DFFF", "Byte", "5G");
    EXPECT_TRUE(shows("Memory Search", "Type 1 or 2 hexadecimal digits")) << registryDump();
}

TEST_F(MemorySearchWindowTest, AResultOpensTheMemoryViewerBecomesAWatchOrAWriteBreakpoint) {
    writeByte(0x5A, 0xD020, mmu(), debug());
    find("Work RAM C000-DFFF", "Byte", "5A");
    ASSERT_EQ(results(), std::vector<uint16_t>{0xD020});

    click("Memory Search", "D020##result0");
    EXPECT_TRUE(debug()->showMemoryViewer);
    // The click only asks for the jump; the Memory Viewer carries it out while drawing and then
    // clears the pending flag.
    frames(3);
    EXPECT_FALSE(debug()->memoryViewerJumpPending);
    const RegisteredWidget* byte = findWidgetEndingWith("Memory Viewer", "##D020");
    ASSERT_NE(byte, nullptr) << registryDump();
    EXPECT_TRUE(byte->visible) << "the Memory Viewer scrolled to the result";

    ImGui::SetWindowPos("Memory Viewer", ImVec2(0, 500));
    // The opened viewer may lie over the results. Focus brings Memory Search to the front, so that
    // the click reaches its button.
    ImGui::SetWindowFocus("Memory Search");
    frames(2);
    click("Memory Search", "Watch##result0");
    EXPECT_TRUE(debug()->showWatches);
    ASSERT_EQ(views()->watchList.count, 1);
    EXPECT_STREQ(views()->watchList.watches[0].expression, "D020");

    ImGui::SetWindowFocus("Memory Search");
    frames(2);
    click("Memory Search", "Break on write##result0");
    ASSERT_EQ(debug()->breakpointCount, 1);
    const Breakpoint& breakpoint = debug()->breakpoints[0];
    EXPECT_EQ(breakpoint.breakpointType, BreakpointMemory);
    EXPECT_EQ(breakpoint.target.address, 0xD020);
    EXPECT_EQ(breakpoint.condition, ConditionAnyValue);
}
