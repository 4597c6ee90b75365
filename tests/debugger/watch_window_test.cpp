// The Watches window over tests/roms/video_scene.s: watches typed by the user
// in each format, read every frame with changes highlighted, kept in
// "<save name>.watches" across a restart; damaged files left as they are.
#include <cstdarg>
#include <fstream>
#include <sstream>

#include "video_scene_support.h"

namespace {

const char* const WatchesFile = "VIDEO_SCENE.watches";
// Compared byte for byte with what the program writes, so a change to the program's header line
// has to be made here too.
const char* const FileHeader = "# Kaveo watches: one a line, <byte|word|signed|text> <address, range or label>\n";

std::string fileText(const char* path) {
    // Binary mode keeps CRLF and control bytes as they are. A file that cannot be opened gives an
    // empty string, so the tests ask fileExists where absence matters.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// The watches file is what links the two halves of a test: adding through the window writes it,
// restart builds the machine again, and the list is then expected to come back from it.
class WatchWindowTest : public VideoSceneTest {
protected:
    SymbolTable table = {};

    void openWatches() { openWindow("Watches", ImVec2(60, 360), ImVec2(600, 360)); }

    // "counter" names 0xC123, as a symbol file beside the ROM would.
    void loadLabels() {
        const char* symbols = "00:C123 counter\n";
        ASSERT_EQ(parseSymbolText(symbols, (int64_t)strlen(symbols), "video_scene.sym", generalStack(), &table),
                  SymbolsLoaded);
        ASSERT_TRUE(setDebuggerLabels(interfaceLabels(), &table, generalStack()));
    }

    void restart() {
        // The same ROM gives the same watches file. Labels are not loaded here, so a test that
        // needs them calls loadLabels again, and it opens the window anew.
        buildScene();
    }

    void addThroughTheWindow(const char* expression, const char* format) {
        typeInto("Watches", "##watch", expression);
        choose("Watches", "##newformat", format);
        click("Watches", "Add");
    }

    std::string valueText(const char* format, ...) {
        // Room for 63 characters; vsnprintf cuts off longer text instead of writing past the end.
        char text[64];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        return text;
    }
};

TEST_F(WatchWindowTest, WatchesShowEachFormatHighlightChangesAndSurviveARestart) {
    loadLabels();
    const char hello[] = "hello";
    for (int i = 0; i < 5; i++) writeByte((uint8_t)hello[i], (uint16_t)(0xC300 + i), mmu(), debug());
    openWatches();
    addThroughTheWindow("C123", "byte");
    addThroughTheWindow("C200-C201", "word");
    addThroughTheWindow("counter", "signed");
    addThroughTheWindow("$C300-C304", "text");
    ASSERT_EQ(views()->watchList.count, 4) << views()->watchList.message;
    // The file keeps the order of adding and the expression as typed, with the $ of "$C300-C304",
    // while the window shows that range without it.
    EXPECT_EQ(fileText(WatchesFile), std::string(FileHeader) +
                                         "byte C123\nword C200-C201\nsigned counter\ntext $C300-C304\n");

    // The machine runs for one frame so that the counters change, and the paused frame after it
    // draws the values that are then read for comparison.
    runFrames(1);
    frame();
    uint8_t counter = peekByte(0xC123, mmu());
    uint8_t down = peekByte(0xC200, mmu());
    // A word is little-endian: 0xC201 holds the high byte, 0 here, and 0xC200 the low one, so 0x3C
    // there reads "003C". A counter of 0x0D reads "$0D (13)" as a byte and "+13" as signed.
    const std::string changed[] = {valueText("$%02X (%u)", counter, counter), valueText("%02X%02X", 0, down),
                                   valueText("%+d", (int8_t)counter)};
    for (const std::string& text : changed) {
        const ShownText* shown = shownText("Watches", text);
        ASSERT_NE(shown, nullptr) << text << "\n" << registryDump();
        EXPECT_TRUE(shown->coloured) << text << " changed in the frame run";
    }
    const ShownText* text = shownText("Watches", "\"hello\"");
    ASSERT_NE(text, nullptr) << registryDump();
    EXPECT_FALSE(text->coloured) << "an unchanged value is not highlighted";
    EXPECT_TRUE(shows("Watches", "C300-C304"));
    EXPECT_TRUE(shows("Watches", "C123"));

    restart();
    openWatches();
    ASSERT_EQ(views()->watchList.count, 4);
    // A watch whose label cannot be resolved stays in the list, and it shows a value once the
    // labels are there, without being added again.
    EXPECT_TRUE(shows("Watches", "unknown label")) << "no symbol file in this run yet";
    loadLabels();
    frame(0);
    EXPECT_FALSE(shows("Watches", "unknown label"));
    EXPECT_TRUE(shows("Watches", valueText("$%02X (%u)", peekByte(0xC123, mmu()), peekByte(0xC123, mmu()))))
        << registryDump();

    // The IDs count from 0: this removes the second watch, word C200-C201, and the next line
    // changes the first one from byte to word. Both changes reach the file at once.
    click("Watches", "Remove##1");
    choose("Watches", "##format0", "word");
    EXPECT_EQ(fileText(WatchesFile), std::string(FileHeader) + "word C123\nsigned counter\ntext $C300-C304\n");
}

TEST_F(WatchWindowTest, WhatIsNotAWatchIsRefusedWithAMessage) {
    openWatches();
    // In turn: an end before the start, 33 bytes where 32 are allowed, a name without a label, a
    // space inside the address, and five digits, more than 16 bits hold.
    for (const char* expression : {"C123-C100", "C000-C020", "nolabel", "C1 23", "12345"}) {
        SCOPED_TRACE(expression);
        EXPECT_FALSE(addWatch(&views()->watchList, expression, WatchByte));
        frame(0);
        EXPECT_TRUE(shows("Watches", std::string("Not an address, a range of at most 32 bytes or a label: ") +
                                         expression))
            << registryDump();
    }
    EXPECT_EQ(views()->watchList.count, 0);
    EXPECT_FALSE(fileExists(WatchesFile));
}

TEST_F(WatchWindowTest, ADamagedWatchesFileIsLeftAsItIsReportedOnceAndNotUsed) {
    struct Case {
        const char* name;
        std::string text;
        int32_t watches;  // -1: damaged
    };
    std::string tooMany;
    for (int i = 0; i < 33; i++) tooMany += "byte C123\n";
    // The literal of the "not text" case is in two parts because \x takes in every hex digit that
    // follows; joined, 01 and 23 would be read as one escape.
    const Case cases[] = {
        {"good lines, comments and CRLF", "# mine\n\nbyte C123\r\nword C200-C201\nsigned counter\n", 3},
        {"a line of another kind", "byte C123\nsomething else\n", -1},
        {"an unknown format", "float C123\n", -1},
        {"a broken range", "byte C123-\n", -1},
        {"not text", std::string("byte C1\x01" "23\n"), -1},
        {"more watches than the window keeps", tooMany, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be in place before restart, since building the scene is when it is read
        // and the damage reported.
        writeFileBytes(WatchesFile, (const uint8_t*)c.text.data(), c.text.size());
        restart();
        // Taking the notices here also empties the list, so the check further down sees just what
        // opening the window and adding a watch bring.
        std::vector<std::string> notices = takeNotifications();
        openWatches();
        if (c.watches >= 0) {
            EXPECT_EQ(views()->watchList.count, c.watches);
            EXPECT_TRUE(notices.empty());
            continue;
        }
        EXPECT_EQ(views()->watchList.count, 0);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "Watches file VIDEO_SCENE.watches is damaged: left as it is, not used");
        EXPECT_TRUE(shows("Watches", "VIDEO_SCENE.watches is damaged: left as it is, watches not saved"));
        addThroughTheWindow("C123", "byte");
        EXPECT_EQ(views()->watchList.count, 1) << "the watch is kept for this run";
        // Gives a save that should not happen time to show itself before the file is compared and
        // a leftover .tmp looked for.
        frames(3);
        EXPECT_TRUE(takeNotifications().empty()) << "reported once";
        EXPECT_EQ(fileText(WatchesFile), c.text) << "never written over";
        EXPECT_FALSE(fileExists(std::string(WatchesFile) + ".tmp"));
    }
}
