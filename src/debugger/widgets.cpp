/*
 * Wraps Dear ImGui calls so that widgets and texts can also be noted with the window they belong
 * to. The wrappers draw first and register second, because the rectangle is read from the item
 * just submitted. Notes go to the registry of the current interface data, and only while isKept is
 * set. The window name comes from a stack that beginDebugWindow and beginDebugModal push and their
 * end functions pop, so the pairs must balance. clearWidgetRegistry resets notes and stack for a
 * new build.
 */
#include "debugger/widgets.h"

#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debugger/interface_data.h"

namespace {

// The registry of the interface being built; null outside one (nothing is noted).
WidgetRegistry* keptRegistry() {
    DebuggerInterfaceData* data = currentInterfaceData();
    return data && data->widgets.isKept ? &data->widgets : nullptr;
}

// The window the next widgets belong to: the innermost begun debug window.
const char* currentWindowName() {
    const DebuggerInterfaceData* data = currentInterfaceData();
    if (!data) return "";
    const WidgetWindowStack* stack = &data->windowStack;
    // Depth can exceed the array; windows that deep have no stored name, and their widgets are
    // noted under an empty one.
    return stack->depth > 0 && stack->depth <= MaxWindowDepth ? stack->names[stack->depth - 1] : "";
}

void pushWindowName(const char* name) {
    DebuggerInterfaceData* data = currentInterfaceData();
    if (!data) return;
    WidgetWindowStack* stack = &data->windowStack;
    if (stack->depth < MaxWindowDepth) stack->names[stack->depth] = name;
    // Counted even when the name found no room, so that each pop still matches its push.
    stack->depth++;
}

void popWindowName() {
    DebuggerInterfaceData* data = currentInterfaceData();
    if (data && data->windowStack.depth > 0) data->windowStack.depth--;
}

void registerRectangle(const char* label, ImVec2 min, ImVec2 max, bool visible) {
    WidgetRegistry* registry = keptRegistry();
    if (!registry || registry->widgetCount >= MaxRegisteredWidgets) return;
    RegisteredWidget* widget = &registry->widgets[registry->widgetCount++];
    snprintf(widget->window, sizeof widget->window, "%s", currentWindowName());
    snprintf(widget->label, sizeof widget->label, "%s", label);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    ImVec2 clipMin = drawList->GetClipRectMin();
    ImVec2 clipMax = drawList->GetClipRectMax();
    // Keeps the part inside the current clip area: a widget from y 90 to 110 in an area ending at
    // 100 is noted as 90 to 100. One wholly outside ends with min at or past max and is marked not
    // visible.
    widget->min = ImVec2(ImMax(min.x, clipMin.x), ImMax(min.y, clipMin.y));
    widget->max = ImVec2(ImMin(max.x, clipMax.x), ImMin(max.y, clipMax.y));
    widget->visible = visible && widget->min.x < widget->max.x && widget->min.y < widget->max.y;
}

// The item just submitted.
void registerItem(const char* label) {
    if (!keptRegistry()) return;
    registerRectangle(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::IsItemVisible());
}

void registerCloseButton() {
    if (!keptRegistry()) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->Collapsed || (window->Flags & ImGuiWindowFlags_NoTitleBar)) return;
    // Where the title bar draws it: one font size square, a frame padding in
    // from the right edge.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImRect title = window->TitleBarRect();
    float size = ImGui::GetFontSize();
    // With a right edge at 500, a padding of 4 and a font size of 13, the square runs from 479 to
    // 492.
    ImVec2 min(title.Max.x - style.FramePadding.x * 2.0f - size, title.Min.y + style.FramePadding.y);
    ImVec2 max(min.x + size, min.y + size);
    // After Begin the clip area is the window's inner part, which leaves out the title bar and
    // would cut this rectangle to nothing. The false replaces that area instead of intersecting
    // with it.
    ImGui::PushClipRect(title.Min, title.Max, false);
    registerRectangle("#close", min, max, true);
    ImGui::PopClipRect();
}

void registerText(const char* text, const ImVec4* colour) {
    WidgetRegistry* registry = keptRegistry();
    if (!registry || registry->textCount >= MaxShownTexts) return;
    ShownText* shown = &registry->texts[registry->textCount++];
    snprintf(shown->window, sizeof shown->window, "%s", currentWindowName());
    snprintf(shown->text, sizeof shown->text, "%s", text);
    shown->coloured = colour != nullptr;
    shown->colour = colour ? *colour : ImVec4(0, 0, 0, 0);
}

}  // namespace

// Also returned while nothing is kept, so that a caller can set isKept through it.
WidgetRegistry* widgetRegistry() {
    DebuggerInterfaceData* data = currentInterfaceData();
    return data ? &data->widgets : nullptr;
}

void clearWidgetRegistry() {
    DebuggerInterfaceData* data = currentInterfaceData();
    if (!data) return;
    data->widgets.widgetCount = 0;
    data->widgets.textCount = 0;
    data->windowStack.depth = 0;
}

bool beginDebugWindow(const char* name, bool* open, ImGuiWindowFlags flags) {
    bool shown = ImGui::Begin(name, open, flags);
    // Pushed whether or not the window is shown, since endDebugWindow pops in both cases, and
    // before the close button, which is noted under this name.
    pushWindowName(name);
    if (open) registerCloseButton();
    return shown;
}

void endDebugWindow() {
    popWindowName();
    ImGui::End();
}

bool beginDebugModal(const char* name, ImGuiWindowFlags flags) {
    // Nothing is begun or pushed on false, so endDebugModal may only follow a true result.
    if (!ImGui::BeginPopupModal(name, nullptr, flags)) return false;
    pushWindowName(name);
    return true;
}

void endDebugModal() {
    popWindowName();
    ImGui::EndPopup();
}

// A child pushes no name, so its widgets are noted under the window around it. endDebugChild must
// follow even when this returns false.
bool beginDebugChild(const char* id, ImVec2 size, bool border) { return ImGui::BeginChild(id, size, border); }

void endDebugChild() { ImGui::EndChild(); }

bool debugButton(const char* label) {
    bool pressed = ImGui::Button(label);
    registerItem(label);
    return pressed;
}

bool debugSmallButton(const char* label) {
    bool pressed = ImGui::SmallButton(label);
    registerItem(label);
    return pressed;
}

bool debugSelectable(const char* label, bool selected) {
    bool pressed = ImGui::Selectable(label, selected);
    registerItem(label);
    return pressed;
}

bool debugCheckbox(const char* label, bool* value) {
    bool changed = ImGui::Checkbox(label, value);
    registerItem(label);
    return changed;
}

bool debugSliderInt(const char* label, int* value, int minimum, int maximum, const char* format) {
    // A value typed with Ctrl+click stays in the range too.
    bool changed = ImGui::SliderInt(label, value, minimum, maximum, format, ImGuiSliderFlags_AlwaysClamp);
    registerItem(label);
    if (keptRegistry()) {
        // What the slider shows: its label and the formatted value.
        char shown[WidgetNameSize + 16], number[16];
        // Read after the slider, so the note has the new value in the very frame that changes it.
        snprintf(number, sizeof number, format, *value);
        snprintf(shown, sizeof shown, "%s %s", label, number);
        registerText(shown, nullptr);
    }
    return changed;
}

bool debugCollapsingHeader(const char* label, ImGuiTreeNodeFlags flags) {
    bool open = ImGui::CollapsingHeader(label, flags);
    registerItem(label);
    return open;
}

bool debugTreeNode(const char* label) {
    bool open = ImGui::TreeNode(label);
    registerItem(label);
    return open;
}

bool debugCombo(const char* label, int32_t* current, const char* const* items, int32_t count) {
    // An out-of-range choice shows the first item but is not corrected; *current changes only when
    // the user picks one.
    int32_t shown = *current >= 0 && *current < count ? *current : 0;
    // Every item in view: the register list's 14 names need no scrolling.
    bool opened = ImGui::BeginCombo(label, count > 0 ? items[shown] : "", ImGuiComboFlags_HeightLargest);
    registerItem(label);
    if (!opened) return false;
    bool changed = false;
    for (int32_t i = 0; i < count; i++) {
        bool isSelected = i == *current;
        if (ImGui::Selectable(items[i], isSelected)) {
            // Picking the item already chosen is no change, so showWatch does not save or reset
            // for it.
            changed = *current != i;
            *current = i;
        }
        if (keptRegistry()) {
            char itemLabel[WidgetNameSize];
            snprintf(itemLabel, sizeof itemLabel, "%s/%s", label, items[i]);
            registerItem(itemLabel);
        }
        if (isSelected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
    return changed;
}

bool debugInputText(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags) {
    bool result = ImGui::InputText(label, buffer, size, flags);
    registerItem(label);
    return result;
}

void debugText(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Screen and registry work from the same formatted string, cut at 511 characters. Unformatted
    // output keeps a percent sign in it from being read again as a format.
    ImGui::TextUnformatted(text);
    registerText(text, nullptr);
}

void debugTextColoured(const ImVec4& colour, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ImGui::TextColored(colour, "%s", text);
    registerText(text, &colour);
}
