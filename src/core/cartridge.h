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

// Reports its own failures (reportError) and returns false.
bool loadCartridge(const char* romPath, MMU* mmu, MemoryStack* fileMem, char* gameTitle);
