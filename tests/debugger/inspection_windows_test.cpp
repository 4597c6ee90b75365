// The inspection windows over the running machine, driven through the real
// input hand-over: the Disassembler's listing, breakpoint buttons, go-to and
// search; the Memory Viewer's breakpoint clicks; the background tile list, the
// sprite list and the sound channels' silencing.
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/sound.h"
#include "debugger/disassembler.h"
#include "interface_test_support.h"

namespace {

// Only full red with no other component passes, so white or a tinted default colour does not count
// as red.
bool isRed(const ImVec4& colour) { return colour.x >= 1 && colour.y == 0 && colour.z == 0; }
bool isGreen(const ImVec4& colour) { return colour.x == 0 && colour.y >= 1 && colour.z == 0; }

}  // namespace

// Shared steps for tests that open a window from "Debug data" and inspect it. Results are read in
// two ways: from debug(), which holds the state behind the listing, and from the registry of
// widgets and texts that the last frame drew. The second kind needs a frame() after a change.
class InspectionWindowsTest : public InterfaceTest {
protected:
    // Opens a window through its "Debug data" button, clear of "Debug data".
    void openWindow(const char* name, ImVec2 size = ImVec2(370, 560)) {
        frames(2);
        click("Debug data", name);
        // Dear ImGui's setters by name do nothing for a window that does not exist yet, so the
        // click has to come first.
        ImGui::SetWindowPos(name, ImVec2(420, 0));
        // A width of 0 leaves the window at the size it chooses for itself.
        if (size.x > 0) ImGui::SetWindowSize(name, size);
        frames(2);
    }

    // Builds a row's text as the listing draws it, with the address in upper-case hexadecimal
    // without leading zeros: 0x101 gives "101: JP $150".
    std::string lineText(uint16_t address) {
        char text[64];
        snprintf(text, sizeof(text), "%X: %s", address, debug()->disassemblyText[address]);
        return text;
    }

    // The listing region and where a line's breakpoint button sits in it.
    ImGuiWindow* listingRegion() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (ImGuiWindow* window : g.Windows) {
            // Dear ImGui names a child window after its parent, its own name and an ID in
            // hexadecimal. Only the first 36 characters are compared, 13 for "Disassembler/" and
            // 23 for the child's name, which leaves the ID out.
            if (strncmp(window->Name, "Disassembler/##disassembly_scrolling", 36) == 0) return window;
        }
        return nullptr;
    }

    // Finds the row's button under either label, since the label depends on whether a breakpoint
    // is set there. The address is lower-case here, unlike in the row's text. Returns null when
    // the row was not drawn.
    const RegisteredWidget* lineButton(uint16_t address) {
        char label[64];
        snprintf(label, sizeof(label), "Breakpoint##disassembler%x", address);
        const RegisteredWidget* button = findWidget("Disassembler", label);
        if (button) return button;
        snprintf(label, sizeof(label), "Delete Breakpoint##disassembler%x", address);
        return findWidget("Disassembler", label);
    }

    // The line's button is shown within a line of the region's middle.
    void expectCentred(uint16_t address) {
        const RegisteredWidget* button = lineButton(address);
        ASSERT_NE(button, nullptr) << std::hex << address << " not drawn";
        ASSERT_TRUE(button->visible);
        ImGuiWindow* region = listingRegion();
        ASSERT_NE(region, nullptr);
        float middle = (region->InnerRect.Min.y + region->InnerRect.Max.y) / 2;
        float lineMiddle = (button->min.y + button->max.y) / 2;
        // One row's height is the tolerance, because the region's middle may fall anywhere within
        // a row.
        EXPECT_NEAR(lineMiddle, middle, ImGui::GetFrameHeightWithSpacing()) << std::hex << address;
    }

    // The outcome in debug() can be read straight after this. Tests that look at drawn colours or
    // messages run one more frame() first.
    void search(const char* text) {
        typeInto("Disassembler", "##disassembler_search", text);
        pressEnter();
    }
};

TEST_F(InspectionWindowsTest, OpeningTheDisassemblerListsMemoryWithTheProgramCounterInRed) {
    openWindow("Disassembler");
    EXPECT_GT(debug()->disassemblyLineCount, 0);
    // Opening the window has already carried out the pending rebuild, so the request is cleared.
    EXPECT_FALSE(debug()->refreshDisassembly);
    click("Disassembler", "Go to PC##disassembler");
    frame();
    const ShownText* pcLine = shownText("Disassembler", "100: NOP");
    ASSERT_NE(pcLine, nullptr);
    EXPECT_TRUE(pcLine->coloured && isRed(pcLine->colour));
    const ShownText* next = shownText("Disassembler", "101: JP $150");
    ASSERT_NE(next, nullptr);
    // The line after the program counter's has no colour of its own, so red marks that one line
    // only.
    EXPECT_FALSE(next->coloured);
}

TEST_F(InspectionWindowsTest, GoToAndGoToPcCentreTheirLines) {
    openWindow("Disassembler");
    typeInto("Disassembler", "##disassembler_goto", "200");
    pressEnter();
    frame();
    expectCentred(0x200);

    // Not a line start: the next line that starts at or after it.
    uint16_t from = debug()->disassemblyLineAddresses[findDisassemblyLine(debug(), 0x201)];
    // LD HL, $C000 fills 0x200 to 0x202, so 0x201 is inside it and the listing has no row for it.
    // The next row starts at 0x203.
    ASSERT_GT(from, 0x201);
    typeInto("Disassembler", "##disassembler_goto", "201");
    pressEnter();
    frame();
    expectCentred(from);

    // Set directly while the machine is paused, so the button has to read the current PC and not
    // the place where the listing was last centred.
    cpu()->PC = 0x0205;
    click("Disassembler", "Go to PC##disassembler");
    frame();
    expectCentred(0x205);
}

// The breakpoint itself changes at the click, but the button's label changes when the row is next
// drawn. That is why a frame() comes before each lookup of the other label.
TEST_F(InspectionWindowsTest, EachLineButtonAddsThenDeletesItsBreakpoint) {
    openWindow("Disassembler");
    click("Disassembler", "Go to PC##disassembler");
    frame();
    ASSERT_EQ(findPcBreakpointAt(0x101, debug()), nullptr);
    click("Disassembler", "Breakpoint##disassembler101");
    Breakpoint* added = findPcBreakpointAt(0x101, debug());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->comparison, CompareEqual);
    EXPECT_EQ(debug()->breakpointCount, 1);
    frame();
    EXPECT_EQ(findWidget("Disassembler", "Breakpoint##disassembler101"), nullptr);
    click("Disassembler", "Delete Breakpoint##disassembler101");
    // Both the lookup and the count are checked, so a breakpoint that is merely hidden from the
    // lookup would still fail.
    EXPECT_EQ(findPcBreakpointAt(0x101, debug()), nullptr);
    EXPECT_EQ(debug()->breakpointCount, 0);
    frame();
    EXPECT_NE(findWidget("Disassembler", "Breakpoint##disassembler101"), nullptr);
}

TEST_F(InspectionWindowsTest, SearchPastTheLastMatchKeepsTheGreenLineAndSaysTextNotFound) {
    openWindow("Disassembler");
    // "JP $150" is the entry point's jump at 0x101, and nowhere else.
    search("jp $150");
    frame();
    ASSERT_TRUE(debug()->searchFound);
    // searchLine is an index into the listing's lines, not an address; disassemblyLineAddresses
    // turns it into one. The lower-case search text finds "JP $150", so case does not matter.
    uint16_t found = debug()->disassemblyLineAddresses[debug()->searchLine];
    EXPECT_EQ(found, 0x101);
    const ShownText* green = shownText("Disassembler", lineText(found));
    ASSERT_NE(green, nullptr);
    EXPECT_TRUE(green->coloured && isGreen(green->colour));
    EXPECT_EQ(shownText("Disassembler", "Text not found!"), nullptr);

    // With a single match, Next has nowhere to go. It must leave searchLine on 0x101 and only add
    // the message.
    click("Disassembler", "Next##disassembler");
    frame();
    EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], found);
    const ShownText* notFound = shownText("Disassembler", "Text not found!");
    ASSERT_NE(notFound, nullptr);
    EXPECT_TRUE(notFound->coloured && isRed(notFound->colour));
    green = shownText("Disassembler", lineText(found));
    ASSERT_NE(green, nullptr);
    EXPECT_TRUE(green->coloured && isGreen(green->colour));
}

// The selection goes from 0x154 to 0x200 with Next and back to 0x154 with Prev. A second Prev
// finds nothing earlier and stays there instead of jumping to the last match.
TEST_F(InspectionWindowsTest, SearchBackwardsFindsTheEarlierMatchAndDoesNotWrap) {
    openWindow("Disassembler");
    search("ld hl, $");  // LD HL, $8010 at 0x154 and LD HL, $C000 at 0x200
    ASSERT_TRUE(debug()->searchFound);
    uint16_t first = debug()->disassemblyLineAddresses[debug()->searchLine];
    click("Disassembler", "Next##disassembler");
    uint16_t second = debug()->disassemblyLineAddresses[debug()->searchLine];
    EXPECT_GT(second, first);
    click("Disassembler", "Prev##disassembler");
    EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], first);
    // Checked before the second Prev, so the flag seen after it comes from that press alone.
    EXPECT_FALSE(debug()->searchNotFound);
    click("Disassembler", "Prev##disassembler");
    EXPECT_TRUE(debug()->searchNotFound);
    EXPECT_EQ(debug()->disassemblyLineAddresses[debug()->searchLine], first);
    frame();
    // A failed search must not scroll the listing away from the match it keeps.
    expectCentred(first);
}

// disassemblyText holds the text made at the last rebuild, while disassembleInstruction reads
// memory as it is now. Comparing the two shows whether the listing is stale: a count going from
// 0x04 to 0x05, for instance, turns INC B into DEC B.
TEST_F(InspectionWindowsTest, TheListingStaysAsItWasWhileTheGameRunsUntilARefreshEvent) {
    setPaused(false, program(), cpu());
    openWindow("Disassembler");
    // The loop at 0x200 writes its count to 0xC000, so the listing there goes stale.
    std::string shown = debug()->disassemblyText[0xC000];
    frames(10);
    char now[DisassemblyTextSize];
    disassembleInstruction(0xC000, mmu(), now, sizeof(now));
    // Guards the check below: if the byte had not changed, an unchanged listing would prove
    // nothing.
    ASSERT_NE(shown, now) << "the game changed nothing to see";
    EXPECT_EQ(shown, debug()->disassemblyText[0xC000]);

    click("Disassembler", "Refresh##refresh_disassembler");
    EXPECT_NE(shown, debug()->disassemblyText[0xC000]);

    // A pause rebuilds once, at the change from running to paused.
    shown = debug()->disassemblyText[0xC000];
    // The refresh was for once only; the running game does not keep the listing up to date
    // afterwards.
    frames(5);
    EXPECT_EQ(shown, debug()->disassemblyText[0xC000]);
    click("Debug data", "Pause");
    // The rebuild after a pause happens in a frame, so one has to pass before the texts are
    // compared.
    frame();
    disassembleInstruction(0xC000, mmu(), now, sizeof(now));
    EXPECT_STREQ(debug()->disassemblyText[0xC000], now);

    // Step rebuilds too: the loop's write lands at 0xC000 within a few steps.
    for (int i = 0; i < 5; i++) click("Debug data", "Step");
    frame();
    disassembleInstruction(0xC000, mmu(), now, sizeof(now));
    EXPECT_STREQ(debug()->disassemblyText[0xC000], now);
}

// The first click on a byte adds a program counter breakpoint at its address, and a second click
// on the same byte removes it.
TEST_F(InspectionWindowsTest, MemoryViewerClicksAddThenRemoveABreakpoint) {
    openWindow("Memory Viewer", ImVec2(330, 400));
    typeInto("Memory Viewer", "##addr", "150");
    pressEnter();
    frame();
    char label[16];
    // In Dear ImGui only the part from "###" on makes up a widget's identity. The button for 0x153
    // is therefore identified by "###0153", with the byte's value as mere display text.
    snprintf(label, sizeof(label), "%02X###%04X", readByte(0x153, mmu()), 0x153);
    click("Memory Viewer", label);
    Breakpoint* added = findPcBreakpointAt(0x153, debug());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->breakpointType, BreakpointPC);
    EXPECT_EQ(added->comparison, CompareEqual);
    click("Memory Viewer", label);
    EXPECT_EQ(findPcBreakpointAt(0x153, debug()), nullptr);
    EXPECT_EQ(debug()->breakpointCount, 0);
}

// A byte the game writes every frame is one button whatever its value, so a
// press and its release on different values still click it.
TEST_F(InspectionWindowsTest, MemoryViewerBytesCanBeClickedWhileTheirValueChanges) {
    openWindow("Memory Viewer", ImVec2(330, 400));
    typeInto("Memory Viewer", "##addr", "C000");
    pressEnter();
    frame();
    mmu()->workingRAM[0] = 0x10;
    frame();
    const RegisteredWidget* byte = findWidget("Memory Viewer", "10###C000");
    ASSERT_NE(byte, nullptr) << registryDump();
    // The pointer rests on the button for a frame before the press, so that the button is already
    // hovered when the mouse goes down.
    moveMouse(centre(byte));
    frame();
    // The value is 0x10 when the button is found, 0x11 at the press and 0x12 at the release. An
    // identity that included the value would make these three different buttons, and the click
    // would be lost.
    mmu()->workingRAM[0] = 0x11;
    sendMouseButton(true);
    frame();
    mmu()->workingRAM[0] = 0x12;
    sendMouseButton(false);
    frame();
    EXPECT_NE(findPcBreakpointAt(0xC000, debug()), nullptr);
}

TEST_F(InspectionWindowsTest, MemoryViewerShowsRowsWithTheirCharacters) {
    openWindow("Memory Viewer", ImVec2(330, 400));
    // Working RAM starts at 0xC000, so index 0x0100 is 0xC100. The bytes 0x01 and 0x80 are not
    // printable ASCII and appear as dots, while "~" (0x7E) is the last character shown as itself.
    memcpy(&mmu()->workingRAM[0x0100], "Kaveo\x01\x80~", 8);
    // 0xC104 is in the middle of a row; the row must still begin at 0xC100.
    typeInto("Memory Viewer", "##addr", "C104");
    pressEnter();
    frame();
    EXPECT_TRUE(shows("Memory Viewer", "C100:"));
    EXPECT_TRUE(shows("Memory Viewer", "Kaveo..~"));
    EXPECT_NE(findWidget("Memory Viewer", "4B###C100"), nullptr);
    EXPECT_TRUE(shows("Memory Viewer", "Range 0000..FFFF"));
}

TEST_F(InspectionWindowsTest, BackgroundTilesWrapAroundTheMapAfterColumn31) {
    // A scroll of 248 pixels is 248 / 8 = 31 tiles, so the first visible column is the map's last
    // one.
    mmu()->lcd.scx = 248;
    mmu()->lcd.scy = 0;
    mmu()->lcd.backgroundTileMap = 0;
    // Video RAM starts at 0x8000, so index 0x1800 is the map at 0x9800 and 31 entries further is
    // 0x981F.
    mmu()->lcd.videoRAM[0x1800 + 31] = 0x07;
    mmu()->lcd.videoRAM[0x1800 + 0] = 0x08;
    openWindow("Background Tiles", ImVec2(0, 0));
    std::vector<std::string> texts = textsOf("Background Tiles");
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Tile Ref addr: 981F Tile: 7, X: 31, Y: 0");
    EXPECT_EQ(texts[1], "Tile Ref addr: 9800 Tile: 8, X: 0, Y: 0");
    // The twentieth column on screen is (31 + 19) mod 32 = 18, still in map row 0: wrapping goes
    // back to the start of the same row, not on to the next.
    EXPECT_EQ(texts[19], "Tile Ref addr: 9812 Tile: 0, X: 18, Y: 0");
}

// OAM holds Y, X, tile and flags for each sprite, with Y offset by 16 and X by 8. The list keeps
// sprites with Y from 1 to 159 and X from 1 to 167. The first four entries below each miss by one
// bound, and the last two sit on visible places.
TEST_F(InspectionWindowsTest, OamDebugListsOnlySpritesThatCanShow) {
    openWindow("OAM Debug", ImVec2(0, 0));
    // Checked before any sprite is written, so the entries listed later can only come from the
    // table below.
    EXPECT_TRUE(shows("OAM Debug", "No sprites to display"));
    uint8_t* oam = mmu()->lcd.oam;
    const uint8_t sprites[][4] = {
        {0, 40, 1, 0},     // Y = 0
        {50, 0, 2, 0},     // X = 0
        {160, 40, 3, 0},   // Y = 160
        {50, 168, 4, 0},   // X = 168
        {16, 8, 5, 0x20},  // the top-left corner
        {159, 167, 6, 0},  // the last visible place
    };
    memcpy(oam, sprites, sizeof(sprites));
    frames(2);
    std::vector<std::string> texts = textsOf("OAM Debug");
    ASSERT_EQ(texts.size(), 2u);
    // Entries keep their own addresses although the earlier ones are left out: index 4 is at
    // 0xFE00 + 4 * 4 = 0xFE10. Positions are in decimal, flags in hexadecimal.
    EXPECT_EQ(texts[0], "OAM Addr: FE10, X: 8, Y: 16, Tile Ref: 5, Flags: 20");
    EXPECT_EQ(texts[1], "OAM Addr: FE14, X: 167, Y: 159, Tile Ref: 6, Flags: 0");
}

// Adds a way to collect what the emulator would play, so tests can check the sound itself as well
// as the window's texts.
class SoundDebugTest : public InspectionWindowsTest {
protected:
    // Frames of the main loop that keep the sound they produce (the harness's
    // own passes drain it).
    std::vector<uint32_t> framesOfSound(int count) {
        std::vector<uint32_t> sound;
        for (int i = 0; i < count; i++) {
            // The same steps as a pass of the main loop, in the same order: the interface handles
            // its input first, so a button clicked there already applies to the sound made by
            // runFrame.
            startDebuggerInterfaceFrame(debug(), program(), FrameMicroseconds);
            runFrame(cpu(), mmu(), debug(), program(), FrameMicroseconds);
            Input* input = &program()->input;
            input->lastFrame = input->thisFrame;
            int64_t queued = mmu()->soundFramesBuffer.numItemsQueued;
            // The old size is kept before growing the vector, and the destination is computed
            // after it, since resize may move the storage.
            size_t start = sound.size();
            sound.resize(start + (size_t)queued);
            takeSoundFrames(queued, mmu(), sound.data() + start);
        }
        return sound;
    }

    // An empty vector counts as silent too, so a test that expects silence first asserts that some
    // sound was collected.
    static bool isSilent(const std::vector<uint32_t>& sound) {
        for (uint32_t frame : sound) {
            if (frame != 0) return false;
        }
        return true;
    }
};

TEST_F(SoundDebugTest, ASilencedChannelIsLeftOutOfTheSoundAndComesBack) {
    // A steady square wave on channel 2 and nothing else.
    buildMachine("frontend_sound");
    setPaused(false, program(), cpu());
    openWindow("Sound Debug", ImVec2(0, 0));
    std::vector<uint32_t> playing = framesOfSound(10);
    // Sound must be heard before the channel is disabled; otherwise the silence below could have
    // another cause.
    ASSERT_FALSE(playing.empty());
    EXPECT_FALSE(isSilent(playing));

    click("Sound Debug", "Disable##SQ2");
    EXPECT_TRUE(debug()->disableSquare2);
    frame();
    EXPECT_NE(findWidget("Sound Debug", "Enable##SQ2"), nullptr);
    std::vector<uint32_t> silenced = framesOfSound(10);
    // Sound frames still arrive while the channel is silenced; they just hold zeros.
    ASSERT_FALSE(silenced.empty());
    EXPECT_TRUE(isSilent(silenced));
    // Silencing works on the mix and not on the emulated channel, so the game sees no difference
    // and the tone is there again once enabled.
    EXPECT_TRUE(mmu()->squareWave2Channel.isEnabled) << "the channel keeps running";

    // The other channels' buttons leave channel 2 alone.
    click("Sound Debug", "Disable##SQ1");
    // The button carries the opposite label by now. Square 1 stays disabled while square 2
    // returns, which shows that each button has its own switch.
    click("Sound Debug", "Enable##SQ2");
    EXPECT_FALSE(debug()->disableSquare2);
    EXPECT_TRUE(debug()->disableSquare1);
    EXPECT_FALSE(isSilent(framesOfSound(10)));
}

// Started without a sound device, the game plays on silent; the debugger says why there is no sound.
TEST_F(SoundDebugTest, SaysWhenThereIsNoSoundDevice) {
    const std::string line = "No sound device: playing without sound";
    buildMachine("frontend_sound");
    openWindow("Sound Debug", ImVec2(0, 0));
    // The line must be absent first, so that its appearance later is due to the flag alone.
    EXPECT_FALSE(shows("Sound Debug", line));
    EXPECT_FALSE(shows("Debug data", line));
    program()->hasNoSoundDevice = true;
    frames(2);
    EXPECT_TRUE(shows("Sound Debug", line)) << registryDump();
    EXPECT_TRUE(shows("Debug data", line)) << registryDump();
}

TEST_F(SoundDebugTest, ShowsEveryRegisterLine) {
    buildMachine("frontend_sound");
    // The program has to run, because it sets up the sound registers whose values are expected
    // below.
    setPaused(false, program(), cpu());
    openWindow("Sound Debug", ImVec2(0, 0));
    frames(3);
    for (const char* text : {"Is muted: false", "Enabled: true, DAC Enabled true",
                             "Channels enabled: Left: true, Right: true", "FF16 -- Duty: 87, Length Load: 40",
                             "FF17 -- Volume: F, Should Increase Volume: false, Envelope Period 0",
                             "FF18/FF19 -- Frequency 6D6, Is Length Enabled false", "FF1B --  Length Load: 0",
                             "FF1C -- Volume: 0", "FF23 -- Is Length Enabled false"}) {
        EXPECT_TRUE(shows("Sound Debug", text)) << text << "\n" << registryDump();
    }
    bool sawWaveTable = false;
    for (const std::string& text : textsOf("Sound Debug")) {
        // rfind with position 0 tests for a prefix. The prefix has 24 characters, and the 16 bytes
        // of wave RAM at two hexadecimal digits each add 32.
        if (text.rfind("Wave Table (FF30-FF3F): ", 0) == 0) sawWaveTable = text.size() == 24 + 32;
    }
    EXPECT_TRUE(sawWaveTable);
}

TEST_F(InspectionWindowsTest, TypingASearchAndItsEnterTriggerNoEmulatorAction) {
    // Keys that would act: b pauses, Enter is Start.
    bindingMapInsert(&program()->input.keyBindings, SDLK_b, Pause);
    bindingMapInsert(&program()->input.keyBindings, SDLK_RETURN, Start);
    // The game has to be running, or a "b" that reached the key bindings would pause it without
    // anyone noticing.
    setPaused(false, program(), cpu());
    openWindow("Disassembler");
    typeInto("Disassembler", "##disassembler_search", "ld b");
    EXPECT_FALSE(cpu()->isPaused);
    sendKey(SDLK_RETURN, true);
    // Enter ends the typing but is still held down, so in the following frames it could reach the
    // game as Start. The joypad reads 1 for a button that is not pressed, and it must do so in
    // each of these frames.
    for (int i = 0; i < 5; i++) {
        frame();
        EXPECT_EQ(mmu()->joyPad.start, 1) << "Start pressed by the Enter that ended the search";
    }
    sendKey(SDLK_RETURN, false);
    frames(2);
    EXPECT_TRUE(debug()->searchFound);
    std::string found = debug()->disassemblyText[debug()->disassemblyLineAddresses[debug()->searchLine]];
    // A match at position 0 means that the found line begins with "LD B, ", so all the typed
    // characters, the "b" included, went into the search field.
    EXPECT_EQ(found.rfind("LD B, ", 0), 0u) << found;
    EXPECT_FALSE(cpu()->isPaused);
}

// Seen: stopped at 0x0040 while the listing showed 0x0000-0x0012. A hit, a
// Step, a Back and a Pause each bring the program counter's line into view.
TEST_F(InspectionWindowsTest, TheDisassemblerFollowsTheMachineWhereItStops) {
    openWindow("Disassembler");
    // Tries both button labels, because the line at the program counter carries "Delete
    // Breakpoint" after a hit. A button that was drawn but lies outside the visible part does not
    // count.
    auto pcLineShown = [&] {
        char label[64];
        snprintf(label, sizeof label, "Breakpoint##disassembler%x", cpu()->PC);
        const RegisteredWidget* button = findWidget("Disassembler", label);
        if (!button) snprintf(label, sizeof label, "Delete Breakpoint##disassembler%x", cpu()->PC);
        button = findWidget("Disassembler", label);
        return button && button->visible;
    };
    // Scrolls to 0x4000 and checks that the program counter's line is out of sight, so that only
    // the stop under test can bring it back.
    auto lookAway = [&] {
        typeInto("Disassembler", "##disassembler_goto", "4000");
        pressEnter();
        frames(2);
        ASSERT_FALSE(pcLineShown());
    };
    struct Case {
        const char* what;
        std::function<void()> stop;
    };
    // The order matters, as each case starts from the machine the previous one left: the hit
    // pauses at 0x205, Step moves on from there, Back undoes that Step, and Pause needs the game
    // running again.
    const Case cases[] = {
        {"hit", [&] {
             addPcBreakpoint(debug(), 0x205, CompareEqual);
             setPaused(false, program(), cpu());
             for (int i = 0; i < 10 && !debug()->hitBreakpoint; i++) frame();
             ASSERT_NE(debug()->hitBreakpoint, nullptr);
         }},
        {"Step", [&] { click("Debug data", "Step"); }},
        {"Back", [&] { click("Debug data", "Back"); }},
        {"Pause", [&] {
             // The breakpoint at 0x205 and its hit are cleared before the game runs on; otherwise
             // it would stop the loop there before Pause is clicked.
             debug()->breakpoints[0].active = false;
             debug()->breakpointCount = 0;
             debug()->hitBreakpoint = nullptr;
             setPaused(false, program(), cpu());
             frames(2);
             click("Debug data", "Pause");
         }},
    };
    // Recording has to be on before the Step case, or Back would have nothing to return to.
    click("Debug data", "Debug Recording (Slow)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lookAway();
        c.stop();
        frames(2);
        EXPECT_TRUE(pcLineShown()) << std::hex << cpu()->PC << "\n" << registryDump();
    }
}

// Map 0x9C00 (select 1) with signed tile addressing (set 0): tile numbers
// from 0x80 up name slots 128 to 255, below 0x80 slots 256 up.
TEST_F(InspectionWindowsTest, BackgroundTilesReadMap9C00WithSignedTileNumbers) {
    mmu()->lcd.scx = 0;
    mmu()->lcd.scy = 0;
    mmu()->lcd.backgroundTileMap = 1;
    mmu()->lcd.backgroundTileSet = 0;
    // Index 0x1C00 is address 0x9C00. The first two entries take one tile number from each half of
    // the signed range.
    mmu()->lcd.videoRAM[0x1C00] = 0x80;
    mmu()->lcd.videoRAM[0x1C01] = 0x05;
    mmu()->lcd.videoRAM[0x1800] = 0x33;  // the other map, not shown
    // Texture names that tell the slots apart in the draw data.
    for (int32_t slot = 0; slot < TileCount; slot++) debug()->tileTextures[slot].tileTexture = 1000 + (uint32_t)slot;
    openWindow("Background Tiles", ImVec2(0, 0));
    std::vector<std::string> texts = textsOf("Background Tiles");
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Tile Ref addr: 9C00 Tile: 80, X: 0, Y: 0");
    EXPECT_EQ(texts[1], "Tile Ref addr: 9C01 Tile: 5, X: 1, Y: 0");
    std::vector<intptr_t> pictures;
    for (int list = 0; list < ImGui::GetDrawData()->CmdListsCount; list++) {
        for (const ImDrawCmd& command : ImGui::GetDrawData()->CmdLists[list]->CmdBuffer) {
            intptr_t id = (intptr_t)command.TextureId;
            // Names below 1000 belong to other drawing, such as the font. A run of the same name
            // counts once, so the many entries with tile 0 that follow give a single picture.
            if (id >= 1000 && (pictures.empty() || pictures.back() != id)) pictures.push_back(id);
        }
    }
    ASSERT_GE(pictures.size(), 3u);
    // Tile 0x80 is slot 128, while tile 5 is slot 256 + 5 = 261. With unsigned numbering tile 5
    // would be slot 5 instead.
    EXPECT_EQ(pictures[0], 1000 + 128);
    EXPECT_EQ(pictures[1], 1000 + 256 + 5);
    EXPECT_EQ(pictures[2], 1000 + 256) << "tile 0 of the signed set";
    // The invented names return to 0, OpenGL's value for no texture, so that none of them outlives
    // this test.
    for (TileTexture& tile : debug()->tileTextures) tile.tileTexture = 0;
}

TEST_F(SoundDebugTest, ShowsSquareWave1AndEachWaveVolume) {
    openWindow("Sound Debug", ImVec2(0, 0));
    SquareWave1Channel* square = &mmu()->squareWave1Channel;
    // Bit 1 stands for the left side and bit 0 for the right, so 2 must show as left only. The
    // other test has both sides on and would not notice them swapped.
    square->channelEnabledState = 2;
    square->sweepPeriod = 3;
    square->isSweepNegated = true;
    square->sweepShift = 5;
    square->waveForm = 2;
    square->lengthCounter = 17;
    // Volume and frequency appear in hexadecimal (A and 5A3), the length in decimal (17). Most
    // fields get a distinct value, so a text that reads the wrong field shows up.
    square->startingVolume = 0xA;
    square->shouldIncreaseVolume = true;
    square->volumeEnvelopPeriod = 4;
    square->toneFrequency = 0x5A3;
    square->isLengthCounterEnabled = true;
    frames(2);
    for (const char* text :
         {"Channels enabled: Left: true, Right: false", "FF10 -- Sweep Period: 3, Negate: true, Shift 5",
          "FF11 -- Duty: 2, Length Load: 17", "FF12 -- Volume: A, Should Increase Volume: true, Envelope Period 4",
          "FF13/FF14 -- Frequency 5A3, Is Length Enabled true"}) {
        EXPECT_TRUE(shows("Sound Debug", text)) << text << "\n" << registryDump();
    }
    struct Case {
        uint32_t setting;
        const char* shown;
    };
    const Case volumes[] = {{0, "FF1C -- Volume: 0"}, {1, "FF1C -- Volume: 25"}, {2, "FF1C -- Volume: 50"},
                            {3, "FF1C -- Volume: 100"}};
    for (const Case& c : volumes) {
        mmu()->waveChannel.volumeShift = c.setting;
        // The setting is an index from 0 to 3 and not a percentage. It is changed while the window
        // is open, so a frame has to redraw the text before it is compared.
        frame();
        EXPECT_TRUE(shows("Sound Debug", c.shown)) << c.setting;
    }
}
