// The "Call Stack" window: the calls the processor is inside, innermost first,
// each with its return address, the caller's label and the routine's. The
// stack is kept only while this window is open.
#include <imgui.h>

#include <cstdio>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "debugger/interface_data.h"
#include "debugger/inspection_views.h"
#include "debugger/inspection_windows.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"

namespace {

// How far back from an address a label still names the code it lies in.
constexpr int32_t LabelReach = 0x400;

// " name" at the label's own address, " name+offset" inside what follows it, "" without one.
void nameOfCode(uint16_t address, const MMU* mmu, char* text, size_t size) {
    text[0] = 0;
    if (!hasDebuggerLabels(interfaceLabels())) return;
    const SymbolTable* table = &interfaceLabels()->table;
    for (int32_t back = 0; back <= LabelReach && back <= address; back++) {
        // A label in another area of the map does not name this code.
        uint16_t at = (uint16_t)(address - back);
        if ((at ^ address) & 0xC000) break;
        if (const Symbol* symbol = findSymbol(table, at, mmu)) {
            if (back == 0) {
                snprintf(text, size, " %s", symbol->name);
            } else {
                snprintf(text, size, " %s+%X", symbol->name, back);
            }
            return;
        }
    }
}

}  // namespace

void buildCallStackWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program) {
    // Kept from when the window opens; no longer once it closes.
    InspectionViews* views = takeInspectionViews(program);
    if (!views->callStackShown) {
        debug->keepCallStack = true;
        debug->callStack.depth = 0;
        refreshArming(debug);
        views->callStackShown = true;
    }
    placeNewWindow("Call Stack");
    ImGui::SetNextWindowSize(ImVec2(320, 240), ImGuiCond_FirstUseEver);
    if (beginDebugWindow("Call Stack", &debug->showCallStack, 0)) {
        const CallStack* stack = &debug->callStack;
        debugText("PC: %04X SP: %04X, %d calls deep", cpu->PC, cpu->SP, stack->depth);
        if (stack->depth == 0) debugText("No calls seen since this window opened.");
        for (int32_t i = stack->depth - 1; i >= 0; i--) {
            const CallFrame* frame = &stack->frames[i];
            char caller[SymbolNameCapacity + 8], routine[SymbolNameCapacity + 8];
            nameOfCode(frame->returnAddress, mmu, caller, sizeof caller);
            nameOfCode(frame->target, mmu, routine, sizeof routine);
            char label[2 * SymbolNameCapacity + 64];
            snprintf(label, sizeof label, "%s %04X%s -> %04X%s##frame%d", frame->isInterrupt ? "INT" : "RET",
                     frame->returnAddress, caller, frame->target, routine, i);
            if (debugSelectable(label, false)) showInDisassembler(debug, frame->returnAddress);
        }
    }
    endDebugWindow();
}

void noteCallStackWindowClosed(DebugState* debug) {
    InspectionViews* views = inspectionViews();
    if (!views || !views->callStackShown) return;
    views->callStackShown = false;
    debug->keepCallStack = false;
    debug->callStack.depth = 0;
    refreshArming(debug);
}
