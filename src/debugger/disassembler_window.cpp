// The "Disassembler" window: the listing of the whole address space with a
// breakpoint button per line, go-to and search.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "debugger/interface_data.h"
#include "debugger/address_parser.h"
#include "debugger/disassembler.h"
#include "debugger/disassembler_annotations.h"
#include "debugger/debugger_interface.h"
#include "debugger/inspection_windows.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"
#include "snapshots/frame.h"

namespace {

constexpr Colour ProgramCounterColour{255, 0, 0, 255};
constexpr Colour FoundLineColour{0, 255, 0, 255};
constexpr Colour NotFoundColour{255, 0, 0, 255};

// Room under the listing for the separator and the three rows of controls.
constexpr float ControlRows = 3.9f;

// What the window keeps between frames, in the interface being built.
DisassemblerWindowState* windowState() { return &currentInterfaceData()->disassemblerWindow; }

// A new stop (a hit, Pause), a Step or a Back: the listing is read again and
// the program counter's line brought into view.
bool machineStoppedElsewhere(const CPU* cpu) {
    StopSeen* stopSeen = &windowState()->stopSeen;
    bool moved = cpu->isPaused && (!stopSeen->wasPaused || cpu->PC != stopSeen->pc ||
                                   cpu->totalCycles != stopSeen->totalCycles);
    *stopSeen = {cpu->isPaused, cpu->PC, cpu->totalCycles};
    return moved;
}

// Every line holds a button, so a line is one framed widget high.
float lineHeight() { return ImGui::GetFrameHeightWithSpacing(); }

// Asks the listing region to show the line in its middle from the next frame.
// With labels a line's instruction sits below its label rows.
void centreLine(ImGuiWindow* listing, const DebugState* debug, int64_t line) {
    if (!listing) return;
    int64_t row = instructionRowOfLine(interfaceLabels(), debug, line);
    float height = lineHeight();
    float visible = listing->InnerRect.GetHeight();
    float target = (float)row * height + height / 2 - visible / 2;
    ImGui::SetScrollY(listing, target > 0 ? target : 0);
}

// Scrolls the listing only when the line is not wholly in view already.
void showLine(ImGuiWindow* listing, const DebugState* debug, int64_t line) {
    if (!listing) return;
    float top = (float)instructionRowOfLine(interfaceLabels(), debug, line) * lineHeight();
    float visible = listing->InnerRect.GetHeight();
    if (visible > 0 && top >= listing->Scroll.y && top + lineHeight() <= listing->Scroll.y + visible) return;
    centreLine(listing, debug, line);
}

void buildLine(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program, int64_t line) {
    uint16_t address = debug->disassemblyLineAddresses[line];
    const char* text = debug->disassemblyText[address];
    if (isProgramCounterLine(address, cpu)) {
        debugTextColoured(ProgramCounterColour, "%X: %s", address, text);
    } else if (debug->searchFound && line == debug->searchLine) {
        debugTextColoured(FoundLineColour, "%X: %s", address, text);
    } else {
        debugText("%X: %s", address, text);
    }
    // The target's label goes beside the text, which stays as it was listed.
    if (const Symbol* target = listingTargetLabel(interfaceLabels(), debug, line)) {
        ImGui::SameLine();
        debugTextColoured(LabelColour, "%s", target->name);
    }
    drawListingLineNote(debug, line, cpu, mmu);
    // A line listed from another bank than the mapped one stops only with that bank mapped.
    int32_t bank = listingRomBank(interfaceLabels()) == MappedRomBank ? AnyBank : listingRomBank(interfaceLabels());
    ImGui::SameLine();
    char label[48];
    Breakpoint* breakpoint = findBankedPcBreakpointAt(bank, address, debug);
    // The mapped listing shows the mapped bank's own breakpoints too.
    if (!breakpoint && bank == AnyBank) breakpoint = findBankedPcBreakpointAt((int32_t)mmu->currentROMBank, address, debug);
    if (breakpoint) {
        snprintf(label, sizeof(label), "%s%x", "Delete Breakpoint##disassembler", address);
        if (debugButton(label)) deleteBreakpointAndItsHit(breakpoint, debug);
    } else {
        snprintf(label, sizeof(label), "%s%x", "Breakpoint##disassembler", address);
        if (debugButton(label)) addBankedPcBreakpoint(debug, bank, address);
    }
    // Run to Here: a control of its own beside the breakpoint button, never the line's click.
    if (cpu->isPaused) {
        ImGui::SameLine();
        snprintf(label, sizeof(label), "%s%x", ">##runtohere", address);
        if (debugSmallButton(label)) runToHere(debug, mmu, cpu, program, address, bank);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Run to Here");
    }
}

// A label's own row, one framed widget high like the instruction rows.
void buildLabelRow(const Symbol* label) {
    ImGui::AlignTextToFramePadding();
    debugTextColoured(LabelColour, "%s:", label->name);
}

void buildRow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program, int64_t row) {
    const Symbol* label;
    int64_t line = lineOfRow(interfaceLabels(), debug, row, &label);
    if (label) {
        buildLabelRow(label);
    } else {
        buildLine(debug, cpu, mmu, program, line);
    }
}

// "BB:AAAA" lists bank BB there; a plain address or label, the mapped bank.
void goTo(ImGuiWindow* listing, DebugState* debug, const MMU* mmu, const char* text) {
    const DebuggerLabels* labels = interfaceLabels();
    ParsedAddress parsed;
    if (!parseAddress(text, hasDebuggerLabels(labels) ? &labels->table : nullptr, &parsed)) return;
    // A label is listed in the mapped bank, as a plain address is.
    int32_t bank = parsed.bankWritten ? parsed.bank : MappedRomBank;
    uint16_t address = parsed.address;
    char* message = windowState()->goToMessage;
    if (chooseListingBank(debug, mmu, bank, address, message, sizeof windowState()->goToMessage)) {
        centreLine(listing, debug, findDisassemblyLine(debug, address));
    }
}

}  // namespace

void showInDisassembler(DebugState* debug, uint16_t address) {
    debug->showDisassembler = true;
    windowState()->pendingShow = address;
    if (listingRomBank(interfaceLabels()) != MappedRomBank) setListingRomBank(interfaceLabels(), MappedRomBank);
    debug->refreshDisassembly = true;
    ImGui::SetWindowFocus("Disassembler");
}

void resetInspectionWindowsState() {
    windowState()->stopSeen = {};
    windowState()->pendingShow = -1;
    windowState()->goToMessage[0] = 0;
    setListingRomBank(interfaceLabels(), MappedRomBank);
    resetWindowPlacement();
}

void buildDisassemblerWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program) {
    bool followStop = machineStoppedElsewhere(cpu);
    if (followStop) {
        // Where the machine stopped is in the bank it maps.
        if (listingRomBank(interfaceLabels()) != MappedRomBank) setListingRomBank(interfaceLabels(), MappedRomBank);
        debug->refreshDisassembly = true;
    }
    // Read again when asked or when the labels changed (the lines restart at
    // them); the label rows are those of the bank the read saw.
    refreshListingWhenAsked(interfaceLabels(), debug, mmu);
    placeNewWindow("Disassembler");
    ImGui::SetNextWindowSize(ImVec2(370, 560), ImGuiCond_FirstUseEver);
    if (!beginDebugWindow("Disassembler", &debug->showDisassembler, 0)) {
        endDebugWindow();
        return;
    }

    char bankCaption[80];
    listingBankCaption(mmu, bankCaption, sizeof bankCaption);
    float controlRows = ControlRows + (bankCaption[0] ? 1 : 0) + (windowState()->goToMessage[0] ? 1 : 0);
    ImGuiWindow* listing = nullptr;
    if (beginDebugChild("##disassembly_scrolling", ImVec2(0, -controlRows * lineHeight()), false)) {
        listing = ImGui::GetCurrentWindow();
        ImGuiListClipper clipper;
        clipper.Begin((int)listingRowCount(interfaceLabels(), debug), lineHeight());
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) buildRow(debug, cpu, mmu, program, row);
        }
        clipper.End();
        if (followStop) showLine(listing, debug, findDisassemblyLine(debug, cpu->PC));
        if (windowState()->pendingShow >= 0) {
            centreLine(listing, debug, findDisassemblyLine(debug, (uint16_t)windowState()->pendingShow));
            windowState()->pendingShow = -1;
        }
    }
    endDebugChild();

    ImGui::Separator();
    if (debugButton("Go to PC##disassembler")) {
        windowState()->goToMessage[0] = 0;
        setListingRomBank(interfaceLabels(), MappedRomBank);
        rebuildListing(interfaceLabels(), debug, mmu);
        centreLine(listing, debug, findDisassemblyLine(debug, cpu->PC));
    }
    ImGui::SameLine();
    if (debugButton("Refresh##refresh_disassembler")) rebuildListing(interfaceLabels(), debug, mmu);

    debugText("Go to: ");
    ImGui::SameLine();
    const SymbolTable* labels = &interfaceLabels()->table;
    // A label name, an address or "BB:AAAA": wide enough for names with labels.
    char gotoText[SymbolNameCapacity] = "";
    bool withLabels = hasDebuggerLabels(interfaceLabels());
    ImGui::PushItemWidth(withLabels ? ImGui::GetFontSize() * 14
                                    : ImGui::CalcTextSize("FFF:FFFF").x + ImGui::GetStyle().FramePadding.x * 2);
    if (debugInputText("##disassembler_goto", gotoText, withLabels ? sizeof gotoText : sizeof "FFF:FFFF",
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
        goTo(listing, debug, mmu, gotoText);
    }
    ImGui::PopItemWidth();

    debugText("Search: ");
    ImGui::SameLine();
    // Room for the two buttons beside it.
    ImGui::PushItemWidth(ImGui::GetFontSize() * 14);
    bool searchForwards = debugInputText("##disassembler_search", debug->searchText, sizeof(debug->searchText),
                                         ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    if (debugButton("Next##disassembler")) searchForwards = true;
    ImGui::SameLine();
    bool searchBackwards = debugButton("Prev##disassembler");
    if (searchForwards || searchBackwards) {
        // The labels drawn beside JP and CALL lines are found too.
        const ListingLabels* rows = &interfaceLabels()->listing;
        bool withTargets = withLabels && listingRowsAreCurrent(interfaceLabels(), debug);
        int64_t found = searchDisassembly(debug, searchForwards, withLabels ? labels : nullptr, rows->romBank,
                                          withTargets ? rows->targetLabel : nullptr);
        if (found >= 0) centreLine(listing, debug, found);
    }
    if (debug->searchNotFound) debugTextColoured(NotFoundColour, "Text not found!");
    if (windowState()->goToMessage[0]) debugTextColoured(NotFoundColour, "%s", windowState()->goToMessage);
    if (bankCaption[0]) debugText("%s", bankCaption);
    endDebugWindow();
}
