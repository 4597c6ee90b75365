// "Breakpoints": the table with a delete and an enable/disable button per
// slot, and the three sections that add program-counter, memory-write and
// register-write breakpoints.
#include <imgui.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "debugger/debugger_interface.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"
#include "foundation/memory.h"

namespace {

const ImVec4 MessageRed(255, 0, 0, 255);
constexpr uint64_t MessageMicroseconds = 2000000;

const char* const comparisonNames[] = {"=", "<", ">"};
const char* const conditionNames[] = {"Any Value", "Custom Value", "Bits are set", "Bits are cleared"};
const char* const registerNames[] = {"A", "B", "C", "D", "E", "F", "H", "L", "AF", "BC", "DE", "HL", "SP", "PC"};

// A section's message, shown for two seconds from its own timer.
struct SectionMessage {
    const char* text;  // null while none is shown
    uint64_t shownMicroseconds;
};

struct BreakpointsWindowState {
    int32_t comparison;
    // Four hexadecimal digits, or a label name while labels are loaded.
    char memoryAddress[SymbolNameCapacity];
    int32_t memoryCondition;
    char memoryValue[3];
    SectionMessage memoryMessage;
    int32_t registerIndex;
    int32_t registerCondition;
    char registerValue[3];
    SectionMessage registerMessage;
};

BreakpointsWindowState state;

void showMessage(SectionMessage* message, uint64_t elapsedMicroseconds) {
    if (!message->text) return;
    message->shownMicroseconds += elapsedMicroseconds;
    if (message->shownMicroseconds > MessageMicroseconds) {
        message->text = nullptr;
        message->shownMicroseconds = 0;
        return;
    }
    debugTextColoured(MessageRed, "%s", message->text);
}

// A message shows for two seconds from when it is given, also when it
// replaces one still shown.
void giveMessage(SectionMessage* message, const char* text) {
    message->text = text;
    message->shownMicroseconds = 0;
}

int32_t parseHex(const char* text) { return (int32_t)strtol(text, nullptr, 16); }

// An address field: four hexadecimal digits, or while labels are loaded a
// label name too, in a field wide enough for one.
bool addressField(const char* label, char* text, ImGuiInputTextFlags flags) {
    bool withNames = hasDebuggerLabels();
    ImGui::PushItemWidth(withNames ? ImGui::GetFontSize() * 12 : 60);
    bool result = debugInputText(label, text, withNames ? SymbolNameCapacity : 5,
                                 withNames ? flags : flags | ImGuiInputTextFlags_CharsHexadecimal);
    ImGui::PopItemWidth();
    return result;
}

// The address an address field's text names; without labels, any text the
// field lets through reads as hexadecimal.
bool readAddressField(const char* text, uint16_t* address) {
    if (hasDebuggerLabels()) return parseAddressOrSymbol(&debuggerLabels()->table, text, address);
    *address = (uint16_t)parseHex(text);
    return true;
}

// The label of a breakpoint's address, drawn beside its text; null when none.
const char* addressLabel(const Breakpoint* slot, const MMU* mmu) {
    if (slot->breakpointType != BreakpointPC && slot->breakpointType != BreakpointMemory) return nullptr;
    const Symbol* symbol = findSymbol(&debuggerLabels()->table, slot->target.address, mmu);
    return symbol ? symbol->name : nullptr;
}

// The slot's text.
void formatBreakpoint(const Breakpoint* slot, char* text, size_t size) {
    text[0] = 0;
    uint16_t address = slot->target.address;
    const char* name = slot->target.registerName;
    int32_t value = slot->value;
    switch (slot->breakpointType) {
    case BreakpointPC: {
        const char* formats[] = {"Break when PC == %X", "Break when PC < %X", "Break when PC > %X"};
        int32_t comparison = slot->comparison >= 0 && slot->comparison <= 2 ? slot->comparison : 0;
        snprintf(text, size, formats[comparison], address);
        break;
    }
    case BreakpointRegister:
        switch (slot->condition) {
        case ConditionAnyValue: snprintf(text, size, "Break when writing to %s", name); break;
        case ConditionCustomValue: snprintf(text, size, "Break when writing %X to %s", value, name); break;
        case ConditionBitsSet: snprintf(text, size, "Break when (%X & %s) == %X", value, name, value); break;
        case ConditionBitsCleared: snprintf(text, size, "Break when (%X & %s) == 0", value, name); break;
        default: break;
        }
        break;
    case BreakpointMemory:
        switch (slot->condition) {
        case ConditionAnyValue: snprintf(text, size, "Break when writing to %X", address); break;
        case ConditionCustomValue: snprintf(text, size, "Break when writing %X to %X", value, address); break;
        case ConditionBitsSet: snprintf(text, size, "Break when (%X & [%X]) == %X", value, address, value); break;
        case ConditionBitsCleared: snprintf(text, size, "Break when (%X & [%X]) == 0", value, address); break;
        default: break;
        }
        break;
    default: break;
    }
}

// The hit's values beside a register or memory breakpoint's text; empty for others.
void formatHitValues(const Breakpoint* slot, char* text, size_t size) {
    text[0] = 0;
    if (slot->breakpointType != BreakpointPC) {
        snprintf(text, size, "-- Old Value: %X, New Value: %X", slot->oldValue, slot->newValue);
    }
}

// The slot's text, then the label of its address beside it.
void describeBreakpoint(const Breakpoint* slot, const ImVec4* colour, const MMU* mmu) {
    char text[64];
    formatBreakpoint(slot, text, sizeof text);
    if (colour) {
        debugTextColoured(*colour, "%s", text);
    } else {
        debugText("%s", text);
    }
    if (const char* label = addressLabel(slot, mmu)) {
        ImGui::SameLine();
        debugTextColoured(LabelColour, "%s", label);
    }
}

// The hit's values go on a line of their own under the hit's row, so its
// buttons stay beside a short text.
void showHitValues(const Breakpoint* slot) {
    char values[64];
    formatHitValues(slot, values, sizeof values);
    if (values[0]) debugTextColoured(MessageRed, "%s", values);
}

float buttonWidth(const char* text) { return ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().FramePadding.x; }

// The widest row of the table: the region is made that wide, so the window
// grows to show every row's buttons, however long a hit's text is.
float widestRow(const DebugState* debug, const MMU* mmu) {
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    float widest = 0;
    for (const Breakpoint& slot : debug->breakpoints) {
        if (!slot.active) continue;
        char text[64];
        formatBreakpoint(&slot, text, sizeof text);
        float width = ImGui::CalcTextSize(text).x;
        if (const char* label = addressLabel(&slot, mmu)) width += spacing + ImGui::CalcTextSize(label).x;
        width += spacing + buttonWidth("Delete") + spacing + buttonWidth(slot.disabled ? "Enable" : "Disable");
        if (width > widest) widest = width;
        if (&slot == debug->hitBreakpoint) {
            formatHitValues(&slot, text, sizeof text);
            width = ImGui::CalcTextSize(text).x;
            if (width > widest) widest = width;
        }
    }
    return widest;
}

void showTable(DebugState* debug, const MMU* mmu) {
    if (debug->breakpointCount <= 0) return;
    float height = (float)debug->breakpointCount * ImGui::GetFrameHeightWithSpacing() - 1.0f;
    const Breakpoint* hit = debug->hitBreakpoint;
    if (hit && hit->active && hit->breakpointType != BreakpointPC) height += ImGui::GetTextLineHeightWithSpacing();
    // At least as wide as the window's other contents, as before.
    float width = widestRow(debug, mmu);
    float available = ImGui::GetContentRegionAvail().x;
    beginDebugChild("##breakpoint_scrolling", ImVec2(width > available ? width : 0, height), false);
    MemoryStack* stack = generalStack();
    for (ssize_t index = 0; index < MaxBreakpoints; index++) {
        Breakpoint* slot = &debug->breakpoints[index];
        if (!slot->active) continue;
        bool isHit = slot == debug->hitBreakpoint;
        describeBreakpoint(slot, isHit ? &MessageRed : nullptr, mmu);
        TempMemory scope = beginTempMemory(stack, stack->current);
        char* label = (char*)pushSize(stack, 12, true);
        ImGui::SameLine();
        snprintf(label, 12, "Delete##%zd", index);
        if (debugButton(label)) deleteBreakpointAndItsHit(slot, debug);
        ImGui::SameLine();
        snprintf(label, 12, slot->disabled ? "Enable##%zd" : "Disable##%zd", index);
        if (debugButton(label)) slot->disabled = !slot->disabled;
        endTempMemory(scope);
        if (isHit) showHitValues(slot);
    }
    endDebugChild();
    if (debugButton("Clear all")) {
        for (Breakpoint& slot : debug->breakpoints) slot.active = false;
        debug->breakpointCount = 0;
        // No slot is left to have been hit; the machine stays paused.
        debug->hitBreakpoint = nullptr;
    }
}

void showPcSection(DebugState* debug) {
    debugText("Break if PC ");
    ImGui::SameLine();
    ImGui::PushItemWidth(40);
    debugCombo("##opselect", &state.comparison, comparisonNames, 3);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    debugText("address: ");
    ImGui::SameLine();
    // Empty in every frame: it acts on Enter only.
    char address[SymbolNameCapacity] = "";
    uint16_t value;
    if (addressField("##regbp", address, ImGuiInputTextFlags_EnterReturnsTrue) && address[0] != 0 &&
        readAddressField(address, &value)) {
        addPcBreakpoint(debug, value, state.comparison);
    }
}

// Checks the value field for the chosen condition; sets the message when it fails.
bool valueFits(int32_t condition, const char* value, SectionMessage* message) {
    if (condition == ConditionAnyValue) return true;
    if (value[0] == 0) {
        giveMessage(message, "Please enter in a value.");
        return false;
    }
    if ((condition == ConditionBitsSet || condition == ConditionBitsCleared) && parseHex(value) == 0) {
        giveMessage(message, "Value must not be 0.");
        return false;
    }
    return true;
}

void showMemorySection(DebugState* debug, uint64_t elapsedMicroseconds) {
    debugText("Break if writing value to address:");
    addressField("##hwbp", state.memoryAddress, 0);
    debugText("When to break:");
    ImGui::PushItemWidth(140);
    debugCombo("##hwbp_type", &state.memoryCondition, conditionNames, 4);
    ImGui::PopItemWidth();
    if (state.memoryCondition != 0) {
        debugText("Value:");
        ImGui::SameLine();
        ImGui::PushItemWidth(40);
        debugInputText("##expectedvalue", state.memoryValue, sizeof state.memoryValue,
                       ImGuiInputTextFlags_CharsHexadecimal);
        ImGui::PopItemWidth();
    }
    if (debugButton("Add##addbp")) {
        int32_t condition = state.memoryCondition + ConditionAnyValue;
        uint16_t address = 0;
        if (state.memoryAddress[0] == 0) {
            giveMessage(&state.memoryMessage, "Please enter in an address.");
        } else if (!readAddressField(state.memoryAddress, &address)) {
            giveMessage(&state.memoryMessage, "No label or address of that name.");
        } else if (valueFits(condition, state.memoryValue, &state.memoryMessage)) {
            int32_t value = condition == ConditionAnyValue ? 0 : parseHex(state.memoryValue);
            addMemoryBreakpoint(debug, address, condition, value);
            state.memoryAddress[0] = 0;
            if (condition != ConditionAnyValue) state.memoryValue[0] = 0;
            state.memoryMessage.text = nullptr;
        }
    }
    showMessage(&state.memoryMessage, elapsedMicroseconds);
}

void showRegisterSection(DebugState* debug, uint64_t elapsedMicroseconds) {
    debugText("Break if writing value to register:");
    ImGui::PushItemWidth(60);
    debugCombo("##registers", &state.registerIndex, registerNames, 14);
    ImGui::PopItemWidth();
    debugText("Any Value:");
    ImGui::PushItemWidth(140);
    debugCombo("##registerbp_type", &state.registerCondition, conditionNames, 4);
    ImGui::PopItemWidth();
    if (state.registerCondition != 0) {
        debugText("Value:");
        ImGui::SameLine();
        ImGui::PushItemWidth(40);
        // Its own identifier: with the memory section's "##expectedvalue" in the
        // same window Dear ImGui would take the two fields for one.
        debugInputText("##expectedregvalue", state.registerValue, sizeof state.registerValue,
                       ImGuiInputTextFlags_CharsHexadecimal);
        ImGui::PopItemWidth();
    }
    if (debugButton("Add##addregbp")) {
        int32_t condition = state.registerCondition + ConditionAnyValue;
        if (valueFits(condition, state.registerValue, &state.registerMessage)) {
            int32_t value = condition == ConditionAnyValue ? 0 : parseHex(state.registerValue);
            addRegisterBreakpoint(debug, registerNames[state.registerIndex], condition, value);
            state.registerValue[0] = 0;
            state.registerMessage.text = nullptr;
        }
    }
    showMessage(&state.registerMessage, elapsedMicroseconds);
}

}  // namespace

void resetBreakpointsWindowInputs() { state = {}; }

void deleteBreakpointAndItsHit(Breakpoint* slot, DebugState* debug) {
    deleteBreakpoint(slot, debug);
    if (debug->hitBreakpoint == slot) debug->hitBreakpoint = nullptr;
}

void drawBreakpointsWindow(DebugState* debug, const MMU* mmu, uint64_t elapsedMicroseconds) {
    if (beginDebugWindow("Breakpoints", &debug->showBreakpoints, ImGuiWindowFlags_AlwaysAutoResize)) {
        showTable(debug, mmu);
        showPcSection(debug);
        ImGui::Separator();
        ImGui::Spacing();
        showMemorySection(debug, elapsedMicroseconds);
        ImGui::Separator();
        ImGui::Spacing();
        showRegisterSection(debug, elapsedMicroseconds);
    }
    endDebugWindow();
}
