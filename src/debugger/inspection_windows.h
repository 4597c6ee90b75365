// The debugger's inspection windows. buildDebuggerInterface calls each while
// its DebugState flag is set; each window has a close button bound to that flag.
#pragma once
#include <cstdint>

struct CPU;
struct MMU;
struct DebugState;
struct ProgramState;

void buildDisassemblerWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildMemoryViewerWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildBackgroundTilesWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildOamDebugWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildSoundDebugWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
void buildCallStackWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
// The call stack is kept while its window is open: this lets it go.
void noteCallStackWindowClosed(DebugState* debug);
void buildMessagesWindow(DebugState* debug, CPU* cpu, MMU* mmu, ProgramState* program);
// Asks the Disassembler to bring the address's line into view (in the mapped bank).
void showInDisassembler(DebugState* debug, uint16_t address);
// Forgets what the windows kept between frames (a new interface).
void resetInspectionWindowsState();
// Where a window opened for the first time goes when "layout.ini" has no place
// for it: right of "Debug data", each next one a step further down and right.
void placeNewWindow(const char* name);
void resetWindowPlacement();
// "Debug data" tells where it ends each frame (its bottom-right corner).
void noteDebugDataCorner(float right, float bottom);
// The Debug Controls' right edge (their widest row), kept clear of new windows.
void noteDebugControlsRight(float right);

// One instruction as a line of the listing; returns its length in bytes (1 to 3).
// The text is cut to size - 1 characters. The CPU section of "Debug data" shows
// the instruction at PC with it.
int32_t disassembleInstruction(uint16_t address, const MMU* mmu, char* buffer, int32_t size);
