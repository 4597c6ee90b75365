// The per-game save directory and the battery file "%s.sav", mapped for the
// whole run so every cart-RAM and clock write reaches the disk at once.
// No SDL here: the headless runner links this too.
#pragma once
#include <cstdint>

#include "core/cartridge.h"
#include "foundation/memory.h"

struct MMU;
struct ProgramState;

// The readable part of the name of a title that has no characters at all.
constexpr const char* UntitledSaveName = "untitled";

// A game title is outside input: turns it (up to its first zero byte) into one
// safe path component. A title that already is one (not empty, no '/', no leading
// '.', no byte below 0x20) is its own name, byte for byte. Any other title gets a
// name no such title can produce: its readable form ('/', bytes below 0x20 and
// leading dots as '_', nothing at all as UntitledSaveName), '~', its bytes in
// hexadecimal, and '~' up to 17 characters, longer than any title. Different
// titles never share a name.
// gameTitle is a whole GameTitle (17 bytes); output holds SaveNameSize bytes.
void makeSaveName(const GameTitle gameTitle, char* output);

// Titles with bytes below 0x20 were once their own names: when
// "<directory>/<title><suffix>" exists, saveName becomes that earlier name
// again, so saves made under it stay in use. Otherwise saveName is left alone.
void keepEarlierSaveName(const GameTitle gameTitle, const char* directory, const char* suffix, char* saveName);

// Keeps the title in program->gameTitle, fills program->saveName and
// program->saveDirectory, creates the directory and makes it current.
bool prepareSaveDirectory(ProgramState* program, const GameTitle gameTitle);
// Maps "<saveName>.sav" in the current directory when the cartridge has a battery.
bool openBatteryFile(MMU* mmu, ProgramState* program);
// directory is where the files lie, with its trailing separator (named in the message only).
bool backUpInvalidBatteryFile(const char* title, const char* extension, const char* directory,
                              MemoryStack* stack);
bool createBatteryFile(MMU* mmu, const char* path);
// Unmaps the battery file (null allowed); the system writes the pages back.
void closeBatteryFile(MMU* mmu);
