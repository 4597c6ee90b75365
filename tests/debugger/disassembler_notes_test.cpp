// What the Disassembler draws beside its unchanged listing texts (JR targets
// with their labels, I/O register names, the register LD ($FF00+C) reaches on
// the program counter's line), going to an address of another ROM bank, and
// the Background Tiles window's list scrolling within the screen.
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "debugger/disassembler.h"
#include "debugger/labels.h"
#include "debugger/symbols.h"
#include "interface_test_support.h"

class DisassemblerNotesTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        buildMachine("debugger_notes");
    }

    void loadLabels(const char* text) {
        SymbolTable table;
        ASSERT_EQ(parseSymbolText(text, (int64_t)strlen(text), "debugger_notes.sym", generalStack(), &table),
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

    // The text drawn right after the line's own text: its note, or the next
    // row's first text (which holds a ':').
    std::string besideLine(uint16_t address) {
        char line[64];
        snprintf(line, sizeof line, "%X: %s", address, debug()->disassemblyText[address]);
        const WidgetRegistry* registry = widgetRegistry();
        for (int32_t i = 0; i + 1 < registry->textCount; i++) {
            const ShownText* text = &registry->texts[i];
            if (strcmp(text->window, "Disassembler") == 0 && line == std::string(text->text)) {
                return registry->texts[i + 1].text;
            }
        }
        ADD_FAILURE() << line << " not drawn\n" << registryDump();
        return "";
    }

    static bool isNote(const std::string& text) { return text.find(':') == std::string::npos; }
};

TEST_F(DisassemblerNotesTest, JrTargetsAndRegisterNamesAreDrawnBesideTheUnchangedTexts) {
    struct Case {
        uint16_t address;
        const char* text;
        const char* note;         // empty: none
        const char* noteLabelled;  // with a label at 0x153
    };
    const Case cases[] = {
        {0x153, "LD A, ($FF00+$44)", "LY", "LY"},
        {0x155, "LD ($FF00+$40), A", "LCDC", "LCDC"},
        {0x157, "LD ($FFFF), A", "IE", "IE"},
        {0x15A, "LD A, ($FF33)", "WAVE+3", "WAVE+3"},
        {0x15D, "LD ($C000), A", "", ""},
        {0x160, "LD ($FF00+$3), A", "", ""},
        {0x164, "LD ($FF00+C), A", "", ""},  // the processor is elsewhere: C means nothing yet
        {0x166, "JR NZ, -21", "-> $0153", "-> $0153 Loop"},
        {0x168, "JR -23", "-> $0153", "-> $0153 Loop"},
    };
    openWindow("Disassembler");
    for (bool labelled : {false, true}) {
        SCOPED_TRACE(labelled ? "with labels" : "without labels");
        if (labelled) loadLabels("00:0153 Loop\n");
        frames(2);
        for (const Case& c : cases) {
            EXPECT_STREQ(debug()->disassemblyText[c.address], c.text);
            char address[8];
            snprintf(address, sizeof address, "%X", c.address);
            goTo(address);
            std::string beside = besideLine(c.address);
            const char* note = labelled ? c.noteLabelled : c.note;
            if (note[0]) {
                EXPECT_EQ(beside, note) << c.text;
            } else {
                EXPECT_FALSE(isNote(beside)) << c.text << " then " << beside;
            }
        }
    }
}

TEST_F(DisassemblerNotesTest, TheRegisterThroughCIsNamedOnlyOnTheProgramCountersLine) {
    openWindow("Disassembler");
    struct Case {
        uint16_t pc;
        uint8_t c;
        const char* at164;  // beside LD ($FF00+C), A; empty: none
        const char* at165;  // beside LD A, ($FF00+C)
    };
    const Case cases[] = {
        {0x164, 0x41, "STAT", ""},
        {0x165, 0x44, "", "LY"},
        {0x165, 0x03, "", ""},  // no register at 0xFF03
        {0x165, 0x80, "", ""},  // high RAM, no register
        {0x153, 0x41, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        cpu()->PC = c.pc;
        cpu()->C = c.c;
        frames(2);
        std::string beside164 = besideLine(0x164);
        std::string beside165 = besideLine(0x165);
        if (c.at164[0]) {
            EXPECT_EQ(beside164, c.at164);
        } else {
            EXPECT_FALSE(isNote(beside164)) << beside164;
        }
        if (c.at165[0]) {
            EXPECT_EQ(beside165, c.at165);
        } else {
            EXPECT_FALSE(isNote(beside165)) << beside165;
        }
    }
}

// The listing shows bank BB read from the image; the machine keeps bank 1.
TEST_F(DisassemblerNotesTest, GoingToBankAndAddressListsThatBankWithoutSwitchingTheMachines) {
    openWindow("Disassembler");
    ASSERT_EQ(mmu()->currentROMBank, 1);
    const char* caption = "4000-7FFF: ROM bank $02 (mapped: $01)";
    struct Case {
        const char* goTo;
        const char* at4000;   // the listing's text at 0x4000 afterwards
        const char* caption;  // empty: none
        const char* message;  // empty: none
    };
    const Case cases[] = {
        {"2:4000", "LD A, $2", caption, ""},
        {"9:4000", "LD A, $2", caption, "No ROM bank $09: this ROM has banks $00-$03"},  // kept as it was
        {"03:4002", "LD A, $3", "4000-7FFF: ROM bank $03 (mapped: $01)", ""},
        {"03:0150", "LD A, $1", "", ""},  // bank 0's area: the bank is not for it
        {"02:7FFF", "LD A, $2", caption, ""},
        {"01:4000", "LD A, $1", "", ""},  // the mapped bank is the bus's own view
        {"2:4000", "LD A, $2", caption, ""},
        {"4000", "LD A, $1", "", ""},  // a plain address lists the mapped bank again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goTo);
        goTo(c.goTo);
        EXPECT_EQ(mmu()->currentROMBank, 1);
        EXPECT_STREQ(debug()->disassemblyText[0x4000], c.at4000);
        if (c.caption[0]) {
            EXPECT_TRUE(shows("Disassembler", c.caption)) << registryDump();
        }
        EXPECT_EQ(shows("Disassembler", "4000-7FFF: ROM bank $02 (mapped: $01)"), c.caption == caption);
        if (c.message[0]) {
            EXPECT_TRUE(shows("Disassembler", c.message)) << registryDump();
        } else {
            EXPECT_FALSE(shows("Disassembler", "No ROM bank $09: this ROM has banks $00-$03"));
        }
    }
    // The bank's JR goes where that bank's bytes say, with that bank's label.
    loadLabels("02:4002 SpinTwo\n01:4002 SpinOne\n");
    goTo("02:4002");
    EXPECT_EQ(besideLine(0x4002), "-> $4002 SpinTwo");
    EXPECT_TRUE(shows("Disassembler", "SpinTwo:"));
    EXPECT_FALSE(shows("Disassembler", "SpinOne:"));
    // A stop brings the machine's own bank back, where the program counter is.
    click("Debug data", "Step");
    frames(2);
    EXPECT_STREQ(debug()->disassemblyText[0x4000], "LD A, $1");
    EXPECT_FALSE(shows("Disassembler", caption));
}

// The window ends within the screen, and the list's last entry is reached by
// scrolling it with the mouse wheel.
TEST_F(DisassemblerNotesTest, BackgroundTilesScrollToTheirLastEntryInsideTheScreen) {
    mmu()->lcd.scx = 0;
    mmu()->lcd.scy = 0;
    mmu()->lcd.backgroundTileMap = 0;
    openWindow("Background Tiles", ImVec2(0, 0));
    ImGuiWindow* window = ImGui::FindWindowByName("Background Tiles");
    ASSERT_NE(window, nullptr);
    float screenBottom = ImGui::GetIO().DisplaySize.y;
    EXPECT_LE(window->Pos.y + window->Size.y, screenBottom);
    const char* last = "Tile Ref addr: 9A33 Tile: 0, X: 19, Y: 17";
    EXPECT_TRUE(shows("Background Tiles", "Tile Ref addr: 9800 Tile: 0, X: 0, Y: 0"));
    EXPECT_FALSE(shows("Background Tiles", last));
    moveMouse(ImVec2(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y / 2));
    frame();
    for (int notch = 0; notch < 1000 && !shows("Background Tiles", last); notch++) {
        SDL_Event wheel = {};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = -1;
        send(wheel);
        frame();
    }
    EXPECT_TRUE(shows("Background Tiles", last));
    EXPECT_FALSE(shows("Background Tiles", "Tile Ref addr: 9800 Tile: 0, X: 0, Y: 0"));
    EXPECT_LE(window->Pos.y + window->Size.y, screenBottom);
}
