// The debugger's widgets: Dear ImGui's, each also noted (window, label,
// rectangle) in a registry while one is being kept, so that a test can find a
// widget by its label and press it through the real input hand-over.
#pragma once
#include <imgui.h>

#include <cstdint>

constexpr int WidgetNameSize = 64;

// A colour constant. Dear ImGui 1.86's ImVec4 has no constexpr constructor,
// so an ImVec4 constant would be a writable object set up at start.
struct Colour {
    float x, y, z, w;
    operator ImVec4() const { return ImVec4(x, y, z, w); }
};

// Label names wherever the debugger shows them: apart from the red of the
// program counter and hits and the green of a found line.
constexpr Colour LabelColour{1.0f, 0.75f, 0.25f, 1.0f};
constexpr int ShownTextSize = 160;
constexpr int MaxRegisteredWidgets = 512;
constexpr int MaxShownTexts = 512;

struct RegisteredWidget {
    char window[WidgetNameSize];
    char label[WidgetNameSize];  // the full label, "##" part included
    ImVec2 min, max;             // clipped to what the window shows
    bool visible;
};

struct ShownText {
    char window[WidgetNameSize];
    char text[ShownTextSize];
    ImVec4 colour;
    bool coloured;
};

// Filled during one interface build, emptied when the next begins. Kept only
// while isKept is set (tests); the program never sets it.
struct WidgetRegistry {
    bool isKept;
    RegisteredWidget widgets[MaxRegisteredWidgets];
    int32_t widgetCount;
    ShownText texts[MaxShownTexts];
    int32_t textCount;
};

WidgetRegistry* widgetRegistry();
void clearWidgetRegistry();

// Windows. The close button of a window with one is registered as "#close".
bool beginDebugWindow(const char* name, bool* open, ImGuiWindowFlags flags);
void endDebugWindow();
bool beginDebugModal(const char* name, ImGuiWindowFlags flags);
void endDebugModal();
bool beginDebugChild(const char* id, ImVec2 size, bool border);
void endDebugChild();

bool debugButton(const char* label);
bool debugSmallButton(const char* label);
// A row that can be clicked, registered by its label.
bool debugSelectable(const char* label, bool selected);
bool debugCheckbox(const char* label, bool* value);
bool debugSliderInt(const char* label, int* value, int minimum, int maximum, const char* format);
bool debugCollapsingHeader(const char* label, ImGuiTreeNodeFlags flags);
// A section inside another; the caller pops it (ImGui::TreePop) when it returns true.
bool debugTreeNode(const char* label);
// A combo whose items are selectables registered as "<label>/<item>".
bool debugCombo(const char* label, int32_t* current, const char* const* items, int32_t count);
bool debugInputText(const char* label, char* buffer, size_t size, ImGuiInputTextFlags flags);

void debugText(const char* format, ...) IM_FMTARGS(1);
void debugTextColoured(const ImVec4& colour, const char* format, ...) IM_FMTARGS(2);
