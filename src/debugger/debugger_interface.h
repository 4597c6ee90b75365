// The debugger's user interface: one Dear ImGui frame per emulator frame, built
// on the main thread inside the debugger's lock.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;

// Creates the debugger's Dear ImGui context, stores it in the ProgramState and
// makes it current: display 800 x 800, the key map of the input hand-over, the
// font atlas built. settingsFile is "layout.ini" for the program, null in tests.
void createDebuggerInterfaceContext(ProgramState* program, const char* settingsFile);
void destroyDebuggerInterfaceContext(ProgramState* program);

// Hands the input collected since the last frame to Dear ImGui and starts its
// frame. Without mouse focus on the debugger window Dear ImGui gets no mouse.
void startDebuggerInterfaceFrame(DebugState* debug, ProgramState* program, uint64_t elapsedMicroseconds);

// Builds and renders one interface frame (the frame driver calls it at the end
// of runFrame while the debugger is shown).
void buildDebuggerInterface(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                            uint64_t elapsedMicroseconds);
// Registers buildDebuggerInterface with the frame driver.
void installDebuggerInterface();

// The "Debug data" window and the "Breakpoints" window.
void buildDebugDataWindow(DebugState* debug, MMU* mmu, CPU* cpu, ProgramState* program,
                          uint64_t elapsedMicroseconds);
// mmu tells which ROM bank's labels apply to the breakpoints' addresses.
void drawBreakpointsWindow(DebugState* debug, const MMU* mmu, uint64_t elapsedMicroseconds);
// Empties the Breakpoints window's fields, choices and messages (a new interface).
void resetBreakpointsWindowInputs();
