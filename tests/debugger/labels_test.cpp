// Labels from a symbol file in the debugger's windows, driven through the real
// input hand-over: label rows in the Disassembler with search and go-to by
// name, target labels beside instructions, banked labels only while their bank
// is mapped, label names in the Breakpoints window's address fields; and the
// symbol file the program finds beside the ROM.
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/mmu.h"
#include "debugger/disassembler.h"
#include "debugger/labels.h"
#include "interface_test_support.h"

namespace {

// For tests/roms/debugger_labels.s. Two labels share 0x180; "beef" is also
// hexadecimal (0x200 lies in a run of NOPs, a line of its own).
const char* const LabelsText =
    "; written by hand\n"
    "[labels]\n"
    "00:0150 Start\n"
    "00:0180 Helper\n"
    "00:0180 HelperAlias\n"
    "00:0200 beef\n"
    "00:C000 Counter\n"
    "01:4000 BankOne\n"
    "02:4000 BankTwo\n";

bool isLabelColour(const ShownText* text) {
    return text && text->coloured && text->colour.x == LabelColour.x && text->colour.y == LabelColour.y &&
           text->colour.z == LabelColour.z;
}

}  // namespace

class LabelsTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        buildMachine("debugger_labels");
    }

    void loadLabels(const char* text = LabelsText) {
        SymbolTable table;
        ASSERT_EQ(parseSymbolText(text, (int64_t)strlen(text), "debugger_labels.sym", generalStack(), &table),
                  SymbolsLoaded);
        ASSERT_TRUE(setDebuggerLabels(interfaceLabels(), &table, generalStack()));
    }

    void openWindow(const char* name, ImVec2 size = ImVec2(370, 560)) {
        frames(2);
        click("Debug data", name);
        ImGui::SetWindowPos(name, ImVec2(420, 0));
        if (size.x > 0) ImGui::SetWindowSize(name, size);
        frames(2);
    }

    void goTo(const char* text) {
        typeInto("Disassembler", "##disassembler_goto", text);
        pressEnter();
        frame();
    }

    ImGuiWindow* listingRegion() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (ImGuiWindow* window : g.Windows) {
            if (strncmp(window->Name, "Disassembler/##disassembly_scrolling", 36) == 0) return window;
        }
        return nullptr;
    }

    // The line's breakpoint button is shown within a row of the region's middle.
    void expectCentred(uint16_t address) {
        char label[64];
        snprintf(label, sizeof(label), "Breakpoint##disassembler%x", address);
        const RegisteredWidget* button = findWidget("Disassembler", label);
        ASSERT_NE(button, nullptr) << std::hex << address << " not drawn\n" << registryDump();
        ASSERT_TRUE(button->visible);
        ImGuiWindow* region = listingRegion();
        ASSERT_NE(region, nullptr);
        float middle = (region->InnerRect.Min.y + region->InnerRect.Max.y) / 2;
        float lineMiddle = (button->min.y + button->max.y) / 2;
        EXPECT_NEAR(lineMiddle, middle, ImGui::GetFrameHeightWithSpacing()) << std::hex << address;
    }

    // Where a text stands in the registry (drawing order), or -1.
    int32_t textIndex(const char* window, const std::string& text) {
        const WidgetRegistry* registry = widgetRegistry();
        for (int32_t i = 0; i < registry->textCount; i++) {
            if (strcmp(registry->texts[i].window, window) == 0 && text == registry->texts[i].text) return i;
        }
        return -1;
    }

    const char* textAfter(const char* window, const std::string& text) {
        int32_t index = textIndex(window, text);
        const WidgetRegistry* registry = widgetRegistry();
        if (index < 0 || index + 1 >= registry->textCount) return "";
        return registry->texts[index + 1].text;
    }

    // Asks for the region's top row to be the label row or line of address.
    void scrollToTop(int64_t row) {
        ImGui::SetScrollY(listingRegion(), (float)row * ImGui::GetFrameHeightWithSpacing());
        frames(2);
    }
};

TEST_F(LabelsTest, EachLabelGetsItsOwnColouredRowBeforeItsLine) {
    loadLabels();
    openWindow("Disassembler");
    // Every label of the address, in the file's order, then the line itself.
    const std::vector<std::vector<std::string>> rows = {
        {"Start:", "150: LD SP, $DFF0"},
        {"Helper:", "HelperAlias:", "180: RET"},
    };
    for (const std::vector<std::string>& group : rows) {
        goTo(group.back().substr(0, 3).c_str());
        int32_t first = textIndex("Disassembler", group[0]);
        ASSERT_GE(first, 0) << group[0] << "\n" << registryDump();
        for (size_t i = 0; i < group.size(); i++) {
            EXPECT_EQ(textIndex("Disassembler", group[i]), first + (int32_t)i) << group[i];
            const ShownText* shown = shownText("Disassembler", group[i]);
            EXPECT_EQ(isLabelColour(shown), i + 1 < group.size()) << group[i];
        }
    }
    // A label row takes a row of its own: the listing has one row per label more.
    ImGuiWindow* region = listingRegion();
    ASSERT_NE(region, nullptr);
    float rowHeight = ImGui::GetFrameHeightWithSpacing();
    EXPECT_NEAR(region->ContentSize.y, (float)(debug()->disassemblyLineCount + 6) * rowHeight, rowHeight);
}

// The ROM's header read as code ends in "14F: STOP 0", whose operand byte is
// 0x150, Start's address: the listing restarts there.
TEST_F(LabelsTest, ALabelInsideTheHeadersLastInstructionGetsItsRowAndLine) {
    openWindow("Disassembler");
    // Without labels the header's last instruction covers 0x150.
    goTo("14F");
    ASSERT_GE(textIndex("Disassembler", "14F: STOP 0"), 0) << registryDump();
    EXPECT_STREQ(textAfter("Disassembler", "14F: STOP 0"), "151: LD A, ($FF00+$DF)");

    // Labels set while the window is open move its lines from the next frame on.
    loadLabels();
    frame();
    goTo("Start");
    expectCentred(0x150);
    const char* rows[] = {"14F: DB $10", "Start:", "150: LD SP, $DFF0", "153: CALL $180"};
    int32_t first = textIndex("Disassembler", rows[0]);
    ASSERT_GE(first, 0) << registryDump();
    for (int32_t i = 1; i < 4; i++) EXPECT_EQ(textIndex("Disassembler", rows[i]), first + i) << rows[i];
    EXPECT_EQ(debug()->disassemblyLineAddresses[findDisassemblyLine(debug(), 0x150)], 0x150);

    struct Case {
        const char* what;
        std::function<void()> find;
    };
    const Case cases[] = {
        {"search", [&] {
             typeInto("Disassembler", "##disassembler_search", "start");
             pressEnter();
             frame();
             // First the jump whose target label is drawn beside it, then the label's own row.
             EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], 0x101);
             click("Disassembler", "Next##disassembler");
             frame();
             EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], 0x150);
         }},
        {"address", [&] { goTo("150"); }},
        {"Go to PC", [&] {
             cpu()->PC = 0x150;
             click("Disassembler", "Go to PC##disassembler");
             frame();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        goTo("4000");  // away from 0x150 first
        c.find();
        expectCentred(0x150);
        EXPECT_EQ(textIndex("Disassembler", "Start:"), textIndex("Disassembler", "150: LD SP, $DFF0") - 1);
    }

    // Dropped labels give the plain listing back.
    clearDebuggerLabels(interfaceLabels());
    frame();
    goTo("14F");
    EXPECT_STREQ(textAfter("Disassembler", "14F: STOP 0"), "151: LD A, ($FF00+$DF)") << registryDump();
}

// A label one or two bytes into a three-byte instruction: the bytes before it
// are data and name no target; the walk goes on from the label.
TEST_F(LabelsTest, ALabelInsideAThreeByteInstructionCutsItShort) {
    loadLabels("00:0157 AfterOpcode\n"
               "00:015D AfterOperand\n"
               "00:C000 Counter\n");
    openWindow("Disassembler");
    struct Case {
        const char* label;
        uint16_t address;
        std::vector<std::string> rows;  // from the cut line on
    };
    const Case cases[] = {
        // LD ($C000), A at 0x156: EA 00 C0.
        {"AfterOpcode", 0x157, {"156: DB $EA", "AfterOpcode:", "157: NOP", "158: RET NZ", "159: LD A, $2"}},
        // LD ($2000), A at 0x15B: EA 00 20; the rest of the walk reads on from the label.
        {"AfterOperand", 0x15D, {"15B: DB $EA, $0", "AfterOperand:", "15D: JR NZ, -61"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        goTo(c.label);
        expectCentred(c.address);
        int32_t first = textIndex("Disassembler", c.rows[0]);
        ASSERT_GE(first, 0) << registryDump();
        // No target label beside the data, though its bytes begin an LD ($C000), A.
        for (size_t i = 1; i < c.rows.size(); i++) {
            EXPECT_EQ(textIndex("Disassembler", c.rows[i]), first + (int32_t)i) << c.rows[i] << "\n" << registryDump();
        }
        typeInto("Disassembler", "##disassembler_search", c.label);
        pressEnter();
        frame();
        EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], c.address);
        memset(debug()->searchText, 0, sizeof debug()->searchText);
        frame();
    }
    EXPECT_EQ(shownText("Disassembler", "Counter"), nullptr) << registryDump();
}

TEST_F(LabelsTest, TargetLabelsAreDrawnBesideTheUnchangedListingTexts) {
    loadLabels();
    openWindow("Disassembler");
    struct Case {
        uint16_t address;
        const char* text;
        const char* label;  // empty: no target label
    };
    const Case cases[] = {
        {0x101, "JP $150", "Start"},
        {0x153, "CALL $180", "Helper"},
        {0x156, "LD ($C000), A", "Counter"},
        {0x159, "LD A, $2", ""},
        {0x15B, "LD ($2000), A", ""},  // no label at 0x2000
        {0x15E, "JP $4000", "BankOne"},  // bank 1 is mapped at power-on
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(debug()->disassemblyText[c.address], c.text);
        char line[64];
        snprintf(line, sizeof line, "%X", c.address);
        goTo(line);
        snprintf(line, sizeof line, "%X: %s", c.address, c.text);
        ASSERT_GE(textIndex("Disassembler", line), 0) << line << "\n" << registryDump();
        const char* after = textAfter("Disassembler", line);
        if (c.label[0]) {
            EXPECT_STREQ(after, c.label) << line;
            EXPECT_TRUE(isLabelColour(shownText("Disassembler", c.label))) << c.label;
        } else {
            // The next text belongs to the next row.
            EXPECT_EQ(std::string(after).find(':') != std::string::npos, true) << line << " then " << after;
        }
    }
}

TEST_F(LabelsTest, TheCpuSectionShowsTheTargetLabelOfTheInstructionAtPc) {
    loadLabels();
    openSection("CPU");
    for (uint16_t pc : {0x153, 0x159}) {
        cpu()->PC = pc;
        frames(2);
        char text[32];
        disassembleInstruction(pc, mmu(), text, sizeof text);
        std::string shown = std::string("Disassembled instruction:\n\t") + text;
        ASSERT_TRUE(shows("Debug data", shown)) << registryDump();
        const ShownText* label = shownText("Debug data", "Helper");
        if (pc == 0x153) {
            EXPECT_TRUE(isLabelColour(label)) << registryDump();
            EXPECT_STREQ(textAfter("Debug data", shown), "Helper");
        } else {
            EXPECT_EQ(label, nullptr);
        }
    }
}

TEST_F(LabelsTest, ABankedLabelShowsOnlyWhileItsBankIsMapped) {
    loadLabels();
    openWindow("Disassembler");
    struct Case {
        uint8_t bank;
        const char* label;  // at 0x4000 and beside JP $4000; empty for none
        const char* absent;
    };
    const Case cases[] = {{1, "BankOne", "BankTwo"}, {2, "BankTwo", "BankOne"}, {3, "", "BankOne"}};
    for (const Case& c : cases) {
        writeByte(c.bank, 0x2000, mmu(), debug());
        click("Disassembler", "Refresh##refresh_disassembler");
        goTo("15E");
        std::string own = c.label[0] ? std::string(c.label) : std::string();
        if (c.label[0]) {
            EXPECT_STREQ(textAfter("Disassembler", "15E: JP $4000"), c.label) << (int)c.bank;
        }
        EXPECT_EQ(shownText("Disassembler", c.absent), nullptr) << (int)c.bank;
        goTo("4000");
        char line[32];
        snprintf(line, sizeof line, "4000: LD A, $%X", c.bank);
        ASSERT_GE(textIndex("Disassembler", line), 0) << line << "\n" << registryDump();
        if (c.label[0]) {
            EXPECT_EQ(textIndex("Disassembler", own + ":"), textIndex("Disassembler", line) - 1) << (int)c.bank;
        } else {
            EXPECT_EQ(shownText("Disassembler", "BankOne:"), nullptr);
            EXPECT_EQ(shownText("Disassembler", "BankTwo:"), nullptr);
        }
        EXPECT_EQ(shownText("Disassembler", std::string(c.absent) + ":"), nullptr) << (int)c.bank;
    }
}

TEST_F(LabelsTest, SearchFindsLabelNamesAndCentresTheirLines) {
    loadLabels();
    openWindow("Disassembler");
    struct Case {
        const char* search;
        uint16_t address;
    };
    // Forwards from the previous match each time; names match ignoring case.
    const Case cases[] = {{"helperal", 0x180}, {"BANKONE", 0x4000}};
    for (const Case& c : cases) {
        typeInto("Disassembler", "##disassembler_search", c.search);
        pressEnter();
        frame();
        EXPECT_FALSE(debug()->searchNotFound) << c.search;
        ASSERT_TRUE(debug()->searchFound);
        EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], c.address) << c.search;
        expectCentred(c.address);
        // Clear the field for the next search.
        memset(debug()->searchText, 0, sizeof debug()->searchText);
        frame();
    }
}

TEST_F(LabelsTest, GoToTakesALabelNameAndANameBeforeTheSameHexadecimal) {
    loadLabels();
    openWindow("Disassembler");
    struct Case {
        const char* text;
        uint16_t address;
    };
    const Case cases[] = {
        {"Helper", 0x180},
        {"beef", 0x200},  // a label, though also an address
        {"BEEF", 0xBEEF},  // names are matched with their case: an address
        {"4000", 0x4000},
    };
    for (const Case& c : cases) {
        goTo(c.text);
        expectCentred(c.address);
    }
}

TEST_F(LabelsTest, BreakpointsFieldsTakeLabelNamesAndTheTextsShowTheLabel) {
    loadLabels();
    openBreakpointsWindow();
    const RegisteredWidget* pcField = findWidget("Breakpoints", "##regbp");
    ASSERT_NE(pcField, nullptr);
    EXPECT_GT(pcField->max.x - pcField->min.x, 100.0f) << "widened for names";

    typeInto("Breakpoints", "##regbp", "Helper");
    pressEnter();
    typeInto("Breakpoints", "##regbp", "beef");
    pressEnter();
    typeInto("Breakpoints", "##hwbp", "Counter");
    click("Breakpoints", "Add##addbp");
    frame();
    ASSERT_EQ(debug()->breakpointCount, 3) << registryDump();
    struct Case {
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {"Break when PC == 180", "Helper"},
        {"Break when PC == 200", "beef"},
        {"Break when writing to C000", "Counter"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(textAfter("Breakpoints", c.text), c.label) << c.text << "\n" << registryDump();
        EXPECT_TRUE(isLabelColour(shownText("Breakpoints", c.label))) << c.label;
    }

    // A hit keeps the label beside the address, before the hit's values.
    setPaused(false, program(), cpu());
    frames(3);
    ASSERT_NE(debug()->hitBreakpoint, nullptr);
    EXPECT_EQ(cpu()->PC, 0x180);
    EXPECT_STREQ(textAfter("Breakpoints", "Break when PC == 180"), "Helper") << registryDump();

    // Neither a label nor an address: refused with a message, nothing added.
    typeInto("Breakpoints", "##hwbp", "Nowhere");
    click("Breakpoints", "Add##addbp");
    EXPECT_TRUE(shows("Breakpoints", "No label or address of that name.")) << registryDump();
    EXPECT_EQ(debug()->breakpointCount, 3);
}

TEST_F(LabelsTest, WithoutLabelsEveryFieldAndTextStaysAsItWas) {
    openWindow("Disassembler");
    goTo("150");
    EXPECT_EQ(shownText("Disassembler", "Start:"), nullptr);
    // The breakpoint button follows the text directly.
    EXPECT_GE(textIndex("Disassembler", "153: CALL $180"), 0) << registryDump();
    EXPECT_STREQ(textAfter("Disassembler", "153: CALL $180"), "156: LD ($C000), A");
    // Without labels "beef" can only be the address.
    goTo("beef");
    expectCentred(0xBEEF);
    openBreakpointsWindow();
    const RegisteredWidget* pcField = findWidget("Breakpoints", "##regbp");
    ASSERT_NE(pcField, nullptr);
    EXPECT_FLOAT_EQ(pcField->max.x - pcField->min.x, 60.0f);
    // The field still lets only hexadecimal digits through: "Cz0" is "C0".
    typeInto("Breakpoints", "##hwbp", "Cz0");
    click("Breakpoints", "Add##addbp");
    frame();
    EXPECT_TRUE(shows("Breakpoints", "Break when writing to C0")) << registryDump();
}

// Where the program looks for the symbol file of a ROM.
TEST(RomSymbolPath, ReplacesTheExtensionOfTheFileName) {
    struct Case {
        const char* rom;
        const char* symbols;
    };
    const Case cases[] = {
        {"/games/tetris.gb", "/games/tetris.sym"},
        {"tetris.gb", "tetris.sym"},
        {"/games/pack.v2/game", "/games/pack.v2/game.sym"},  // a dot in a folder is no extension
        {"/games/game.tar.gbc", "/games/game.tar.sym"},      // only the last extension goes
        {"/games/.gb", "/games/.gb.sym"},                    // a name that is only a dot-name
        {"/games/game.", "/games/game.sym"},
    };
    for (const Case& c : cases) {
        char path[1100];
        ASSERT_TRUE(romSymbolPath(c.rom, path, sizeof path)) << c.rom;
        EXPECT_STREQ(path, c.symbols) << c.rom;
    }
    char small[8];
    EXPECT_FALSE(romSymbolPath("/games/tetris.gb", small, sizeof small));
}

class RomLabelsTest : public ::testing::Test {
protected:
    std::string directory;
    void SetUp() override {
        ASSERT_TRUE(currentMemoryBlock() || reserveMemory(TotalMemorySize, GeneralStackSize));
        char pattern[] = "/tmp/kaveo-labels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        mark = generalStack()->current;
    }
    void TearDown() override {
        popTo(generalStack(), mark);
        EXPECT_EQ(system(("rm -rf '" + directory + "'").c_str()), 0);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(directory + "/" + name, std::ios::binary) << bytes;
    }
    void* mark = nullptr;
    DebuggerLabels labels = {};
};

TEST_F(RomLabelsTest, LoadsTheSymbolFileBesideTheRom) {
    write("game.sym", LabelsText);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loadRomLabels(&labels, (directory + "/game.gb").c_str(), generalStack()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(hasDebuggerLabels(&labels));
    uint16_t address = 0;
    EXPECT_TRUE(findSymbolAddress(&labels.table, "Counter", &address));
    EXPECT_EQ(address, 0xC000);
}

TEST_F(RomLabelsTest, NoFileSaysNothingAndADamagedOneIsRefusedWithItsMessage) {
    struct Case {
        const char* bytes;  // null: no file
        const char* logged;
    };
    const Case cases[] = {
        {nullptr, ""},
        {"00:0150 Start\n\x01\x02", "is damaged"},
    };
    for (const Case& c : cases) {
        if (c.bytes) write("game.sym", c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(loadRomLabels(&labels, (directory + "/game.gb").c_str(), generalStack()));
        std::string logged = testing::internal::GetCapturedStdout();
        if (c.logged[0]) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
            EXPECT_NE(logged.find("going on without labels"), std::string::npos) << logged;
        } else {
            EXPECT_EQ(logged, "");
        }
        EXPECT_FALSE(hasDebuggerLabels(&labels));
    }
}

// Labels never take the last of a stack the running program still pushes on.
TEST_F(RomLabelsTest, ALoadThatWouldLeaveTooLittleRoomIsRefused) {
    write("game.sym", LabelsText);
    std::vector<uint8_t> bytes(2 * 1024 * 1024);
    MemoryStack small = {bytes.data(), bytes.data(), (int64_t)bytes.size(), "small", true};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadRomLabels(&labels, (directory + "/game.gb").c_str(), &small));
    std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("ERROR: No room for the labels of " + directory + "/game.sym"), std::string::npos)
        << logged;
    EXPECT_FALSE(hasDebuggerLabels(&labels));
    EXPECT_EQ(small.current, small.base);
}
