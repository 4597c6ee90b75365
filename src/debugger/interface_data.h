// What one debugger interface keeps beside its Dear ImGui context: the key
// queue of the input hand-over, the inspection views' record, the widget
// registry and what each window remembers between frames. Reached through the
// context's io.UserData, so it lives and dies with the context, and two
// interfaces never share any of it.
#pragma once
#include <cstdint>

#include "core/debug_state.h"
#include "debugger/labels.h"
#include "debugger/symbols.h"
#include "debugger/widgets.h"

struct DebuggerInputQueue;
struct InspectionViews;
struct DebuggerWindow;

// A section's message, shown for two seconds from its own timer.
struct SectionMessage {
    const char* text;  // null while none is shown
    uint64_t shownMicroseconds;
};

// The Breakpoints window's fields and choices.
struct BreakpointsWindowState {
    int32_t comparison;
    // Four hexadecimal digits, or a label name while labels are loaded.
    char memoryAddress[SymbolNameCapacity];
    int32_t memoryCondition;
    char memoryValue[3];
    SectionMessage memoryMessage;
    int32_t registerIndex;
    int32_t registerCondition;
    char registerValue[5];
    SectionMessage registerMessage;
    SectionMessage pcMessage;
    // The access section: first and last address (a label or an I/O register name too), kind, value, from hit.
    char accessFirst[SymbolNameCapacity];
    char accessLast[SymbolNameCapacity];
    int32_t accessKind;
    int32_t accessCondition;
    char accessValue[3];
    char accessFromHit[8];
    SectionMessage accessMessage;
};

// What the Disassembler's listing last showed of the machine, to follow it
// where it stops.
struct StopSeen {
    bool wasPaused;
    uint16_t pc;
    int64_t totalCycles;
};

struct DisassemblerWindowState {
    StopSeen stopSeen;
    // Another window asked for an address's line to be shown (-1: none).
    int32_t pendingShow;
    // Why the last go-to listed nothing new (a bank past the ROM's last), or "".
    char goToMessage[80];
};

// A window placed for the first time is moved back onto the display once its
// size is known (a window with automatic resizing learns it in its first,
// hidden frame).
constexpr int32_t MaxSettlingWindows = 8;

struct SettlingWindow {
    const char* name;
    int32_t framesLeft;
};

// Where windows opened for the first time go: right of "Debug data".
struct WindowPlacement {
    float debugDataRight;
    float controlsRight;
    int32_t placedCount;
    SettlingWindow settling[MaxSettlingWindows];
};

// The windows the next widgets belong to: the innermost begun debug window last.
constexpr int MaxWindowDepth = 8;

struct WidgetWindowStack {
    const char* names[MaxWindowDepth];
    int32_t depth;
};

struct DebuggerInterfaceData {
    DebuggerInputQueue* inputQueue;
    InspectionViews* inspectionViews;  // made on the first frame that needs it
    DebuggerWindow* window;            // the program's window that shows it; null in tests
    // The running game's labels, handed over by the program; ownLabels (none)
    // until then.
    DebuggerLabels* labels;
    DebuggerLabels ownLabels;
    WidgetRegistry widgets;
    WidgetWindowStack windowStack;
    WindowPlacement placement;
    BreakpointsWindowState breakpointsWindow;
    DisassemblerWindowState disassemblerWindow;
    // The video memory each tile picture was last decoded from. Restores
    // (rewind, Back, state loads, reset) replace video memory without the
    // bus, so a tile whose bytes changed is decoded again whatever changed them.
    uint8_t decodedVideoRAM[TileCount * 16];
};

// The record of Dear ImGui's current context; null while none is current.
DebuggerInterfaceData* currentInterfaceData();
// The labels the current interface shows; null while no interface is current.
DebuggerLabels* interfaceLabels();
