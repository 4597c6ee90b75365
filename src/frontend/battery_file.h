// The per-game save directory and the battery file "%s.sav", mapped for the
// whole run so every cart-RAM and clock write reaches the disk at once.
// No SDL here: the headless runner links this too.
#pragma once
#include <cstdint>

#include "foundation/memory.h"

struct MMU;
struct ProgramState;

// Name used for the save directory and files when a title has nothing usable.
constexpr const char* UntitledSaveName = "untitled";

// A game title is outside input: turns it into one safe path component
// ('/' and leading dots replaced, empty becomes UntitledSaveName).
// output holds at least 17 bytes.
void makeSaveName(const char* gameTitle, char* output);

// Fills program->gameTitle with the safe name of gameTitle and
// program->saveDirectory, creates the directory and makes it current.
bool prepareSaveDirectory(ProgramState* program, const char* gameTitle);
// Maps "<gameTitle>.sav" in the current directory when the cartridge has a battery.
bool openBatteryFile(MMU* mmu, ProgramState* program);
// directory is where the files lie, with its trailing separator (named in the message only).
bool backUpInvalidBatteryFile(const char* title, const char* extension, const char* directory,
                              MemoryStack* stack);
bool createBatteryFile(MMU* mmu, const char* path);
// Unmaps the battery file (null allowed); the system writes the pages back.
void closeBatteryFile(MMU* mmu);
