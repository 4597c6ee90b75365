// The debugger's user interface: one Dear ImGui frame per emulator frame, built
// on the main thread inside the debugger's lock.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;
struct Breakpoint;
struct DebuggerLabels;
struct DebuggerWindow;

// Creates the debugger's Dear ImGui context, stores it in the ProgramState and
// makes it current: display 800 x 800, the key map of the input hand-over, the
// font atlas built. settingsFile is "layout.ini" for the program, null in tests.
void createDebuggerInterfaceContext(ProgramState* program, const char* settingsFile);
void destroyDebuggerInterfaceContext(ProgramState* program);

// Hands the input collected since the last frame to Dear ImGui and starts its
// frame. Without mouse focus on the debugger window Dear ImGui gets no mouse.
// Key transitions wait in a queue: each frame takes at most one transition per
// key (Dear ImGui 1.86 sees a key only as down or up in a frame, so a press
// and release in one pass would otherwise be lost or stick), the rest wait for
// the following frames in the order they came.
void startDebuggerInterfaceFrame(DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds);

// The input hand-over's side of the debugger window, kept with the interface
// context (so nothing of it outlives the window). The window's SDL id tells
// its events from the game window's; the program's window sets it, tests
// choose one.
void setDebuggerWindowId(ProgramState* program, uint32_t windowId);
// The game's labels the interface shows from now on (null: none). They stay
// the caller's: the program keeps one record per game.
void setInterfaceLabels(ProgramState* program, DebuggerLabels* labels);
// The program's window that shows the interface (set by the window itself).
void setInterfaceWindow(ProgramState* program, DebuggerWindow* window);
DebuggerWindow* interfaceWindow(const ProgramState* program);
// False while no interface exists.
bool isDebuggerWindowEvent(const ProgramState* program, uint32_t windowId);
// A key transition of the debugger window, with the modifiers of its event.
void queueDebuggerKey(ProgramState* program, int32_t key, bool down, uint16_t modifiers);
// Keyboard focus of the debugger window gained or lost (Dear ImGui is told at
// the next frame; queued transitions are dropped with the focus).
void noteDebuggerFocus(ProgramState* program, bool focused);
bool debuggerHasKeyboardFocus(const ProgramState* program);
// A new size of the debugger window, taken at the next frame (inside its lock).
void noteDebuggerResize(ProgramState* program, int32_t width, int32_t height);

// Builds and renders one interface frame (the frame driver calls it at the end
// of runFrame while the debugger is shown).
void buildDebuggerInterface(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                            uint64_t elapsedMicroseconds);
// Registers buildDebuggerInterface with the frame driver.
void installDebuggerInterface(ProgramState* program);

// The "Debug data" window and the "Breakpoints" window.
void buildDebugDataWindow(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                          uint64_t elapsedMicroseconds);
// mmu tells which ROM bank's labels apply to the breakpoints' addresses.
void drawBreakpointsWindow(DebugState* debug, const MMU* mmu, uint64_t elapsedMicroseconds);
// Deletes the slot; when it is the hit one the hit goes too (the machine stays
// paused), so no later breakpoint in the slot is drawn as hit.
void deleteBreakpointAndItsHit(Breakpoint* slot, DebugState* debug);
// Empties the Breakpoints window's fields, choices and messages (a new interface).
void resetBreakpointsWindowInputs();
