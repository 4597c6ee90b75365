// The "Memory Viewer" window: the 64 KiB address space, 8 bytes a row, read
// through the bus every frame; a click on a byte adds or removes a
// program-counter breakpoint there; a right-click picks it for the Edit row,
// where a typed value is written.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "debugger/address_parser.h"
#include "debugger/debugger_interface.h"
#include "debugger/inspection_views.h"
#include "debugger/inspection_windows.h"
#include "debugger/widgets.h"

namespace {

// Draws the visible rows of bytes in a scrolling child, then an address field and the edit row
// beneath it. ByteEdit, kept in the program's InspectionViews, links the two halves: a right-click
// in buildByte fills its texts, and buildEditRow hands them to writeTypedByte. Reads go through
// peekByte and writes through pokeByte. Scrolling to an address relies on each row being exactly
// one text line high, so the style, the clipper and the scroll sums have to agree on that height.
constexpr int BytesPerRow = 8;
constexpr int RowCount = 0x10000 / BytesPerRow;
constexpr int AddressDigits = 4;
// "FFFF: " before the first byte.
constexpr int AddressColumnChars = AddressDigits + 2;
// Two hexadecimal digits and a gap.
constexpr int CellChars = 3;

constexpr Colour Red{1, 0, 0, 255};
constexpr Colour Blue{0, 0, 1, 255};
constexpr Colour ProgramCounterText{255, 0, 0, 255};
constexpr Colour WarningText{1.0f, 0.6f, 0.2f, 1.0f};

// Succeeds only if the whole text is a number up to limit: "1G" stops at G and is refused. The
// empty text needs its own test, since strtoul would leave end on the terminator and pass it as 0.
// On failure *out may already have been written.
bool readHex(const char* text, unsigned long limit, unsigned long* out) {
    if (!text[0]) return false;
    char* end = nullptr;
    *out = strtoul(text, &end, 16);
    return *end == 0 && *out <= limit;
}

// Cartridge RAM of a battery cartridge is what the player's save file holds.
bool isSaveFileByte(unsigned long address, const MMU* mmu) {
    return address >= 0xA000 && address < 0xC000 && mmu->hasBattery;
}

// Writes only when both fields parse. The outcome of pokeByte picks the text in edit->result,
// which stays on display until another attempt replaces it.
void writeTypedByte(ByteEdit* edit, DebugState* debug, MMU* mmu) {
    unsigned long address = 0, value = 0;
    if (!readHex(edit->address, 0xFFFF, &address) || !readHex(edit->value, 0xFF, &value)) {
        snprintf(edit->result, sizeof edit->result, "Type an address and a value in hexadecimal.");
        return;
    }
    switch (pokeByte((uint16_t)address, (uint8_t)value, mmu, debug)) {
    case PokeDone: snprintf(edit->result, sizeof edit->result, "Wrote %02lX to %04lX.", value, address); break;
    case PokeRomPatched:
        snprintf(edit->result, sizeof edit->result, "Patched ROM at %04lX in memory only; the file stays as it is.",
                 address);
        break;
    case PokeSaveChanged:
        snprintf(edit->result, sizeof edit->result, "Wrote %02lX to %04lX: the player's save file changed.", value,
                 address);
        break;
    default: snprintf(edit->result, sizeof edit->result, "Nothing to write at %04lX.", address); break;
    }
}

// Address, value and Write, below the rows; never the click a byte gives to breakpoints.
void buildEditRow(ByteEdit* edit, DebugState* debug, MMU* mmu) {
    // The fields are sized by digit width plus frame padding, for four address digits and two
    // value digits.
    float digit = ImGui::CalcTextSize("F").x;
    float padding = ImGui::GetStyle().FramePadding.x * 2;
    debugText("Edit");
    ImGui::SameLine();
    ImGui::PushItemWidth(digit * 4 + padding);
    bool enter = debugInputText("##edit_address", edit->address, sizeof edit->address,
                                ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue |
                                    ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    debugText("=");
    ImGui::SameLine();
    ImGui::PushItemWidth(digit * 2 + padding);
    // The |= always makes the call, so the value field is drawn even when Enter came from the
    // address field; a short-circuiting || would skip it for that frame.
    enter |= debugInputText("##edit_value", edit->value, sizeof edit->value,
                            ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue |
                                ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    // The button stands first in the condition so that it is drawn whether or not Enter was
    // pressed.
    if (debugButton("Write##edit_byte") || enter) writeTypedByte(edit, debug, mmu);
    unsigned long address = 0;
    if (readHex(edit->address, 0xFFFF, &address) && isSaveFileByte(address, mmu)) {
        debugTextColoured(WarningText, "Battery cartridge RAM: this is the player's save file.");
    } else if (readHex(edit->address, 0xFFFF, &address) && address < 0x8000) {
        debugTextColoured(WarningText, "ROM: patches the loaded image in memory only.");
    } else {
        // A blank line takes the warning's place, so the result below doesn't move when a warning
        // comes or goes.
        debugText(" ");
    }
    debugText("%s", edit->result);
}

// Draws one byte as a button: red with a breakpoint, blue without. Hovering swaps the colours and
// so previews what a left click would do.
void buildByte(ByteEdit* edit, DebugState* debug, const CPU* cpu, const MMU* mmu, uint16_t address) {
    // The identity is the address alone ("###"): a byte the game keeps
    // changing stays the same button and can be clicked while it runs.
    char label[10];
    // Two digits, ###, four digits and the terminator fill the 10 characters exactly; a longer
    // label would be cut and identities could collide.
    snprintf(label, sizeof(label), "%02X###%04X", peekByte(address, mmu), address);
    Breakpoint* breakpoint = findPcBreakpointAt(address, debug);
    ImGui::PushStyleColor(ImGuiCol_Button, breakpoint ? Red : Blue);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, breakpoint ? Blue : Red);
    bool atProgramCounter = address == cpu->PC;
    if (atProgramCounter) ImGui::PushStyleColor(ImGuiCol_Text, ProgramCounterText);
    if (debugButton(label)) {
        if (breakpoint) deleteBreakpointAndItsHit(breakpoint, debug);
        else addPcBreakpoint(debug, address, CompareEqual);
    }
    // IsItemClicked asks about the last item submitted, so this has to come after the byte's
    // button with no other item between.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        snprintf(edit->address, sizeof edit->address, "%04X", address);
        snprintf(edit->value, sizeof edit->value, "%02X", peekByte(address, mmu));
    }
    // The count must match the pushes above: two button colours, plus the text colour at the
    // program counter.
    ImGui::PopStyleColor(atProgramCounter ? 3 : 2);
}

void buildRow(ByteEdit* edit, DebugState* debug, const CPU* cpu, const MMU* mmu, int row, bool isFirstRowDrawn,
              float charWidth) {
    // The last row, 8191, gives FFF8, so rowAddress + column stays within 16 bits.
    uint16_t rowAddress = (uint16_t)(row * BytesPerRow);
    float rowStart = ImGui::GetCursorPosX();
    debugText("%0*X:", AddressDigits, rowAddress);
    char characters[BytesPerRow + 1];
    for (int column = 0; column < BytesPerRow; column++) {
        uint16_t address = (uint16_t)(rowAddress + column);
        // Positions are counted in characters from the row's start: column 3 begins at 6 + 3 * 3 =
        // 15.
        ImGui::SameLine(rowStart + (AddressColumnChars + CellChars * column) * charWidth);
        buildByte(edit, debug, cpu, mmu, address);
        uint8_t byte = peekByte(address, mmu);
        // One character stands for each byte, so the text lines up with the columns. A zero byte
        // must be replaced as well, or it would end the string early.
        characters[column] = byte < 32 || byte >= 128 ? '.' : (char)byte;
    }
    characters[BytesPerRow] = 0;
    float charactersX = rowStart + (AddressColumnChars + CellChars * BytesPerRow + 2) * charWidth;
    ImGui::SameLine(charactersX);
    // Once a frame is enough, as the line spans the full height of the child.
    if (isFirstRowDrawn) {
        // The line between the bytes and their characters, over the whole region.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The draw list takes screen coordinates while charactersX is local to the window, hence
        // the position and scroll terms. The line sits one character left of the text.
        float x = window->Pos.x - window->Scroll.x + charactersX - charWidth;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, window->InnerRect.Min.y), ImVec2(x, window->InnerRect.Max.y),
                                            ImGui::GetColorU32(ImGuiCol_Border));
    }
    // In a fixed-width font one text of the row's characters is the characters side by side.
    debugText("%s", characters);
}

}  // namespace

void buildMemoryViewerWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program) {
    ByteEdit* edit = &takeInspectionViews(program)->byteEdit;
    placeNewWindow("Memory Viewer");
    if (!beginDebugWindow("Memory Viewer", &debug->showMemoryViewer, 0)) {
        endDebugWindow();
        return;
    }
    // Measured without item spacing, because the rows are drawn with spacing and frame padding set
    // to 0. If either came back, the clipper and both jumps would miss their row.
    float rowHeight = ImGui::GetTextLineHeight();
    // Stays null when the child isn't drawn, which keeps both jumps below from scrolling it.
    ImGuiWindow* rows = nullptr;
    // The negative height leaves room at the bottom for two framed rows (Range and Edit) and two
    // text lines (warning and result).
    if (beginDebugChild("##mmu_scrolling",
                        ImVec2(0, -2 * ImGui::GetFrameHeightWithSpacing() - 2 * ImGui::GetTextLineHeightWithSpacing()),
                        false)) {
        rows = ImGui::GetCurrentWindow();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        float charWidth = ImGui::CalcTextSize("F").x;
        ImGuiListClipper clipper;
        clipper.Begin(RowCount, rowHeight);
        bool isFirstRowDrawn = true;
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
                buildRow(edit, debug, cpu, mmu, row, isFirstRowDrawn, charWidth);
                isFirstRowDrawn = false;
            }
        }
        clipper.End();
        ImGui::PopStyleVar(2);
    }
    endDebugChild();

    ImGui::Separator();
    debugText("Range %0*X..%0*X", AddressDigits, 0, AddressDigits, 0xFFFF);
    ImGui::SameLine();
    char addressText[32] = "";
    if (debugInputText("##addr", addressText, sizeof(addressText),
                       ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue)) {
        uint16_t address = 0;
        if (parseAddress(addressText, nullptr, &address) && rows) {
            // Puts the middle of the row at the middle of the view: C000 is row 6144, whose centre
            // lies at 6144.5 row heights, less half the view. Near the start the target would turn
            // negative and is held at 0.
            float row = (float)(address / BytesPerRow);
            float target = row * rowHeight + rowHeight / 2 - rows->InnerRect.GetHeight() / 2;
            ImGui::SetScrollY(rows, target > 0 ? target : 0);
        }
    }
    buildEditRow(edit, debug, mmu);
    // Asked by another window (a search result): the address's row in the middle.
    // A window opened this frame has no rows to scroll yet: the jump waits.
    if (debug->memoryViewerJumpPending && rows && rows->ContentSize.y > 0 && rows->InnerRect.GetHeight() > 0) {
        // Cleared only once the scroll can really be applied, so a request made while the window
        // was closed isn't lost.
        debug->memoryViewerJumpPending = false;
        float row = (float)(debug->memoryViewerJumpAddress / BytesPerRow);
        float target = row * rowHeight + rowHeight / 2 - rows->InnerRect.GetHeight() / 2;
        ImGui::SetScrollY(rows, target > 0 ? target : 0);
    }
    endDebugWindow();
}
