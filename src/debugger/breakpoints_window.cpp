// "Breakpoints": the table with a delete and an enable/disable button per
// slot, and the sections that add program-counter, memory-write,
// register-write and access (read, write or any, on an address, a range or an
// I/O register by name, from the Nth hit) breakpoints.
#include <imgui.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "core/mmu.h"
#include "core/io_names.h"
#include "core/register_table.h"
#include "debugger/address_parser.h"
#include "debugger/debugger_interface.h"
#include "debugger/interface_data.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"
#include "foundation/memory.h"

namespace {

constexpr Colour MessageRed{255, 0, 0, 255};
constexpr uint64_t MessageMicroseconds = 2000000;

const char* const comparisonNames[] = {"=", "<", ">"};
const char* const conditionNames[] = {"Any Value", "Custom Value", "Bits are set", "Bits are cleared"};
const char* const accessNames[] = {"Write", "Read", "Any access"};
constexpr const char* TableFullMessage = "The table is full: 16 breakpoints. Delete one first.";

// The fields and choices of the interface being built.
BreakpointsWindowState& inputs() { return currentInterfaceData()->breakpointsWindow; }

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


// An address field: four hexadecimal digits, or while labels are loaded a
// label name too, in a field wide enough for one.
bool addressField(const char* label, char* text, ImGuiInputTextFlags flags) {
    bool withNames = hasDebuggerLabels(interfaceLabels());
    ImGui::PushItemWidth(withNames ? ImGui::GetFontSize() * 12 : 60);
    bool result = debugInputText(label, text, withNames ? SymbolNameCapacity : 5,
                                 withNames ? flags : flags | ImGuiInputTextFlags_CharsHexadecimal);
    ImGui::PopItemWidth();
    return result;
}

// The address an address field's text names: a label, an I/O register's
// name or hexadecimal.
bool readAddressField(const char* text, uint16_t* address) {
    const DebuggerLabels* labels = interfaceLabels();
    return parseAddress(text, hasDebuggerLabels(labels) ? &labels->table : nullptr, address);
}

// The label of a breakpoint's address, drawn beside its text; null when none.
const char* addressLabel(const Breakpoint* slot, const MMU* mmu) {
    if (slot->breakpointType != BreakpointPC && slot->breakpointType != BreakpointMemory) return nullptr;
    const Symbol* symbol = findSymbol(&interfaceLabels()->table, slot->target.address, mmu);
    if (symbol) return symbol->name;
    return slot->breakpointType == BreakpointMemory ? ioRegisterName(slot->target.address) : nullptr;
}

// "C000" for one address, "C000-C0FF" for a range.
void formatTarget(const Breakpoint* slot, char* text, size_t size) {
    if (slot->lastAddress > slot->target.address) {
        snprintf(text, size, "%X-%X", slot->target.address, slot->lastAddress);
    } else {
        snprintf(text, size, "%X", slot->target.address);
    }
}

// Reads or any access, and writes to a range: the access section's kinds.
void formatAccessBreakpoint(const Breakpoint* slot, char* text, size_t size) {
    char target[16];
    formatTarget(slot, target, sizeof target);
    const char* verbs[] = {"writing", "reading", "accessing"};
    const char* verb = verbs[slot->access >= 0 && slot->access <= 2 ? slot->access : 0];
    int32_t value = slot->value;
    switch (slot->condition) {
    case ConditionAnyValue: snprintf(text, size, "Break when %s %s", verb, target); break;
    case ConditionCustomValue: snprintf(text, size, "Break when %s %X at %s", verb, value, target); break;
    case ConditionBitsSet: snprintf(text, size, "Break when %s (%X & [%s]) == %X", verb, value, target, value); break;
    case ConditionBitsCleared: snprintf(text, size, "Break when %s (%X & [%s]) == 0", verb, value, target); break;
    default: break;
    }
}

// What a slot adds to its text: its bank and the hit it stops from.
void appendConditions(const Breakpoint* slot, char* text, size_t size) {
    size_t used = strlen(text);
    if (slot->breakpointType == BreakpointPC && slot->bank != AnyBank && used < size) {
        used += (size_t)snprintf(text + used, size - used, " in bank %X", slot->bank);
    }
    if (slot->fromHit > 1 && used < size) {
        snprintf(text + used, size - used, " from hit %lld", (long long)slot->fromHit);
    }
}

// The hits so far, drawn beside the slot's text (empty before the first).
void formatHits(const Breakpoint* slot, char* text, size_t size) {
    text[0] = 0;
    if (slot->hits > 0) snprintf(text, size, "(hits: %lld)", (long long)slot->hits);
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
        if (slot->access != AccessWrite || slot->lastAddress > address) {
            formatAccessBreakpoint(slot, text, size);
            break;
        }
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
    appendConditions(slot, text, size);
}

// The hit's values beside a register or memory breakpoint's text; empty for others.
void formatHitValues(const Breakpoint* slot, char* text, size_t size) {
    text[0] = 0;
    if (slot->breakpointType != BreakpointPC) {
        snprintf(text, size, "-- Old Value: %X, New Value: %X", slot->oldValue, slot->newValue);
    }
}

// The slot's text, then the label of its address beside it.
void describeBreakpoint(const Breakpoint* slot, const Colour* colour, const MMU* mmu) {
    char text[96];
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
    char hits[32];
    formatHits(slot, hits, sizeof hits);
    if (hits[0]) {
        ImGui::SameLine();
        debugText("%s", hits);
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
        char text[96];
        formatBreakpoint(&slot, text, sizeof text);
        float width = ImGui::CalcTextSize(text).x;
        if (const char* label = addressLabel(&slot, mmu)) width += spacing + ImGui::CalcTextSize(label).x;
        char hits[32];
        formatHits(&slot, hits, sizeof hits);
        if (hits[0]) width += spacing + ImGui::CalcTextSize(hits).x;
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
    if (debug->breakpointCount >= MaxBreakpoints) debugTextColoured(MessageRed, "%s", TableFullMessage);
    // At most this many rows in view: a fuller table scrolls, so the sections
    // below stay on a screen of 800 lines.
    constexpr int64_t RowsInView = 8;
    int64_t rows = debug->breakpointCount < RowsInView ? debug->breakpointCount : RowsInView;
    float height = (float)rows * ImGui::GetFrameHeightWithSpacing() - 1.0f;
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
        // Through the table's own delete, so its counts of read kinds and the arming follow.
        for (Breakpoint& slot : debug->breakpoints) deleteBreakpoint(&slot, debug);
        debug->breakpointCount = 0;
        // No slot is left to have been hit; the machine stays paused.
        debug->hitBreakpoint = nullptr;
    }
}

bool tableIsFull(const DebugState* debug, SectionMessage* message) {
    if (debug->breakpointCount < MaxBreakpoints) return false;
    giveMessage(message, TableFullMessage);
    return true;
}

void showPcSection(DebugState* debug, uint64_t elapsedMicroseconds) {
    debugText("Break if PC ");
    ImGui::SameLine();
    ImGui::PushItemWidth(40);
    debugCombo("##opselect", &inputs().comparison, comparisonNames, 3);
    ImGui::PopItemWidth();
    ImGui::SameLine();
    debugText("address: ");
    ImGui::SameLine();
    // Empty in every frame: it acts on Enter only.
    char address[SymbolNameCapacity] = "";
    uint16_t value;
    if (addressField("##regbp", address, ImGuiInputTextFlags_EnterReturnsTrue) && address[0] != 0 &&
        readAddressField(address, &value) && !tableIsFull(debug, &inputs().pcMessage)) {
        addPcBreakpoint(debug, value, inputs().comparison);
    }
    showMessage(&inputs().pcMessage, elapsedMicroseconds);
}

// Reads the value field (up to digits hexadecimal digits) for the chosen
// condition into *value; sets the message when it fails.
bool valueFits(int32_t condition, const char* text, int32_t digits, SectionMessage* message, int32_t* value) {
    *value = 0;
    if (condition == ConditionAnyValue) return true;
    uint32_t number = 0;
    if (text[0] == 0 || !parseHexNumber(text, digits, &number)) {
        giveMessage(message, "Please enter in a value.");
        return false;
    }
    if ((condition == ConditionBitsSet || condition == ConditionBitsCleared) && number == 0) {
        giveMessage(message, "Value must not be 0.");
        return false;
    }
    *value = (int32_t)number;
    return true;
}

void showMemorySection(DebugState* debug, uint64_t elapsedMicroseconds) {
    debugText("Break if writing value to address:");
    addressField("##hwbp", inputs().memoryAddress, 0);
    debugText("When to break:");
    ImGui::PushItemWidth(140);
    debugCombo("##hwbp_type", &inputs().memoryCondition, conditionNames, 4);
    ImGui::PopItemWidth();
    if (inputs().memoryCondition != 0) {
        debugText("Value:");
        ImGui::SameLine();
        ImGui::PushItemWidth(40);
        debugInputText("##expectedvalue", inputs().memoryValue, sizeof inputs().memoryValue,
                       ImGuiInputTextFlags_CharsHexadecimal);
        ImGui::PopItemWidth();
    }
    if (debugButton("Add##addbp")) {
        int32_t condition = inputs().memoryCondition + ConditionAnyValue;
        uint16_t address = 0;
        int32_t value = 0;
        if (inputs().memoryAddress[0] == 0) {
            giveMessage(&inputs().memoryMessage, "Please enter in an address.");
        } else if (!readAddressField(inputs().memoryAddress, &address)) {
            giveMessage(&inputs().memoryMessage, "No label or address of that name.");
        } else if (valueFits(condition, inputs().memoryValue, 2, &inputs().memoryMessage, &value) &&
                   !tableIsFull(debug, &inputs().memoryMessage)) {
            addMemoryBreakpoint(debug, address, condition, value);
            inputs().memoryAddress[0] = 0;
            if (condition != ConditionAnyValue) inputs().memoryValue[0] = 0;
            inputs().memoryMessage.text = nullptr;
        }
    }
    showMessage(&inputs().memoryMessage, elapsedMicroseconds);
}

void showRegisterSection(DebugState* debug, uint64_t elapsedMicroseconds) {
    debugText("Break if writing value to register:");
    ImGui::PushItemWidth(60);
    const char* registerNames[RegisterCount];
    for (int32_t i = 0; i < RegisterCount; i++) registerNames[i] = RegisterTable[i].name;
    if (inputs().registerIndex < 0 || inputs().registerIndex >= RegisterCount) inputs().registerIndex = 0;
    debugCombo("##registers", &inputs().registerIndex, registerNames, RegisterCount);
    ImGui::PopItemWidth();
    debugText("Any Value:");
    ImGui::PushItemWidth(140);
    debugCombo("##registerbp_type", &inputs().registerCondition, conditionNames, 4);
    ImGui::PopItemWidth();
    if (inputs().registerCondition != 0) {
        debugText("Value:");
        ImGui::SameLine();
        // BC, DE, HL, SP and PC take four digits.
        bool isPair = RegisterTable[inputs().registerIndex].width == 16;
        ImGui::PushItemWidth(isPair ? 60 : 40);
        if (!isPair) inputs().registerValue[2] = 0;
        // Its own identifier: with the memory section's "##expectedvalue" in the
        // same window Dear ImGui would take the two fields for one.
        debugInputText("##expectedregvalue", inputs().registerValue, isPair ? 5 : 3,
                       ImGuiInputTextFlags_CharsHexadecimal);
        ImGui::PopItemWidth();
    }
    if (debugButton("Add##addregbp")) {
        int32_t condition = inputs().registerCondition + ConditionAnyValue;
        const RegisterEntry* entry = &RegisterTable[inputs().registerIndex];
        int32_t value = 0;
        if (valueFits(condition, inputs().registerValue, entry->width / 4, &inputs().registerMessage, &value) &&
            !tableIsFull(debug, &inputs().registerMessage)) {
            addRegisterBreakpoint(debug, entry->name, condition, value);
            inputs().registerValue[0] = 0;
            inputs().registerMessage.text = nullptr;
        }
    }
    showMessage(&inputs().registerMessage, elapsedMicroseconds);
}

// The "from hit" field: decimal digits only (the field also lets through
// signs and points), 1 or more; empty is the first hit.
bool readFromHit(const char* text, int64_t* fromHit) {
    *fromHit = 1;
    if (!text[0]) return true;
    int64_t value = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
    }
    *fromHit = value;
    return value >= 1;
}

void addAccessBreakpoint(DebugState* debug) {
    SectionMessage* message = &inputs().accessMessage;
    int32_t condition = inputs().accessCondition + ConditionAnyValue;
    uint16_t first = 0, last = 0;
    if (inputs().accessFirst[0] == 0) {
        giveMessage(message, "Please enter in an address.");
        return;
    }
    if (!readAddressField(inputs().accessFirst, &first) ||
        (inputs().accessLast[0] && !readAddressField(inputs().accessLast, &last))) {
        giveMessage(message, "No label, register or address of that name.");
        return;
    }
    if (!inputs().accessLast[0]) last = first;
    if (last < first) {
        giveMessage(message, "The range ends before it starts.");
        return;
    }
    int64_t fromHit = 1;
    if (!readFromHit(inputs().accessFromHit, &fromHit)) {
        giveMessage(message, "The first hit that stops is 1 or more.");
        return;
    }
    int32_t value = 0;
    if (!valueFits(condition, inputs().accessValue, 2, message, &value) || tableIsFull(debug, message)) return;
    Breakpoint* slot = addMemoryRangeBreakpoint(debug, first, last, inputs().accessKind, condition, value);
    if (slot) slot->fromHit = fromHit;
    inputs().accessFirst[0] = inputs().accessLast[0] = 0;
    inputs().accessValue[0] = 0;
    inputs().accessFromHit[0] = 0;
    message->text = nullptr;
}

void showAccessSection(DebugState* debug, uint64_t elapsedMicroseconds) {
    debugText("Break on access to address, range or I/O register:");
    ImGui::PushItemWidth(ImGui::GetFontSize() * 8);
    debugInputText("##access_first", inputs().accessFirst, sizeof inputs().accessFirst, 0);
    ImGui::SameLine();
    debugText("to");
    ImGui::SameLine();
    debugInputText("##access_last", inputs().accessLast, sizeof inputs().accessLast, 0);
    ImGui::PopItemWidth();
    ImGui::PushItemWidth(140);
    debugCombo("##access_kind", &inputs().accessKind, accessNames, 3);
    debugCombo("##access_condition", &inputs().accessCondition, conditionNames, 4);
    ImGui::PopItemWidth();
    if (inputs().accessCondition != 0) {
        debugText("Value:");
        ImGui::SameLine();
        ImGui::PushItemWidth(40);
        debugInputText("##access_value", inputs().accessValue, sizeof inputs().accessValue,
                       ImGuiInputTextFlags_CharsHexadecimal);
        ImGui::PopItemWidth();
    }
    debugText("From hit:");
    ImGui::SameLine();
    ImGui::PushItemWidth(60);
    debugInputText("##access_from_hit", inputs().accessFromHit, sizeof inputs().accessFromHit,
                   ImGuiInputTextFlags_CharsDecimal);
    ImGui::PopItemWidth();
    if (debugButton("Add##addaccessbp")) addAccessBreakpoint(debug);
    showMessage(&inputs().accessMessage, elapsedMicroseconds);
}

}  // namespace

void resetBreakpointsWindowInputs() { inputs() = {}; }

void deleteBreakpointAndItsHit(Breakpoint* slot, DebugState* debug) {
    deleteBreakpoint(slot, debug);
    if (debug->hitBreakpoint == slot) debug->hitBreakpoint = nullptr;
}

void drawBreakpointsWindow(DebugState* debug, const MMU* mmu, uint64_t elapsedMicroseconds) {
    if (beginDebugWindow("Breakpoints", &debug->showBreakpoints, ImGuiWindowFlags_AlwaysAutoResize)) {
        showTable(debug, mmu);
        showPcSection(debug, elapsedMicroseconds);
        ImGui::Separator();
        ImGui::Spacing();
        showMemorySection(debug, elapsedMicroseconds);
        ImGui::Separator();
        ImGui::Spacing();
        showRegisterSection(debug, elapsedMicroseconds);
        ImGui::Separator();
        ImGui::Spacing();
        showAccessSection(debug, elapsedMicroseconds);
    }
    endDebugWindow();
}
