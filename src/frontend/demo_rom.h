// The demo ROM the program carries (embedded at build time), so a newcomer's
// first open-file dialog has something to play, installed or moved anywhere.
#pragma once
#include <cstdint>

extern const uint8_t DemoROMBytes[];
extern const int64_t DemoROMSize;

// The name it has in the ROMs folder, as beside an installed program.
constexpr const char* DemoROMFileName = "demo.gb";

// Writes the demo ROM into romFolder (ending in its separator). Only for a
// folder this run has just created: it never replaces a file of the player's.
bool placeDemoROM(const char* romFolder);
