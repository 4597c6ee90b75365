// Loading a ROM image and proving it is a Game Boy cartridge by its header.
#pragma once
#include <cstdint>

#include "foundation/memory.h"

struct MMU;

constexpr int GameTitleSize = 17;
using GameTitle = char[GameTitleSize];

struct CartridgeTypeInfo {
    bool supported;
    int32_t mbcType;
    bool hasRAM;
    bool hasBattery;
    bool hasRTC;
};

CartridgeTypeInfo cartridgeTypeInfo(uint8_t type);
int64_t cartRAMSizeForCode(uint8_t code);

// Said once (log and window title) for a cartridge the start-up program would refuse.
constexpr const char* HeaderChecksumNotice = "Header checksum does not match: a Game Boy would not start this cartridge";

// The start-up program's check over 0x0134..0x014C; rom holds at least 0x150 bytes.
bool headerChecksumMatches(const uint8_t* rom);

// Reports its own failures (reportError) and returns false. Neither checksum
// refuses a cartridge; a header checksum that does not match is logged.
bool loadCartridge(const char* romPath, MMU* mmu, MemoryStack* fileMem, char* gameTitle);
