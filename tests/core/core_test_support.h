// Shared pieces of the core tests: the process's memory block is reserved once
// per test binary, and each test takes its records from the general stack inside
// a scope that gives them back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/cartridge.h"
#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/machine_image.h"
#include "core/mbc.h"
#include "core/mmu.h"
#include "foundation/files.h"
#include "foundation/memory.h"

inline MemoryStack* testGeneralStack() {
    static bool reserved = reserveMemory(TotalMemorySize, GeneralStackSize);
    EXPECT_TRUE(reserved);
    return generalStack();
}

// A second stack in the same block, for ROM images read from files.
inline MemoryStack* testFileMemStack() {
    static MemoryStack fileMem;
    if (!fileMem.initialized) {
        testGeneralStack();
        createMemoryStack(FileMemStackSize, "fileMem", &fileMem);
    }
    return &fileMem;
}

// Moves the general stack back to where it stood when the scope began.
struct GeneralStackScope {
    MemoryStack* stack = testGeneralStack();
    void* mark = stack->current;
    ~GeneralStackScope() { popTo(stack, mark); }
};

template <typename T>
T* pushZeroed() {
    return (T*)pushSize(testGeneralStack(), (int64_t)sizeof(T), true);
}

// A machine for driving the processor and the devices directly, without the
// frame driver: zeroed records, the LCD drawing into its own storages.
struct TestMachine {
    CPU* cpu;
    MMU* mmu;
    DebugState* debug;
};

// The power-on values the frame driver's reset gives (registers, timer, joypad,
// LCD, noise register); everything else stays zero.
inline void setPowerOnState(TestMachine* machine) {
    CPU* cpu = machine->cpu;
    cpu->A = 0x01;
    cpu->F = 0xB0;
    cpu->B = 0x00;
    cpu->C = 0x0D;
    cpu->D = 0x00;
    cpu->E = 0xD8;
    cpu->H = 0x01;
    cpu->L = 0x4D;
    cpu->SP = 0xFFFE;
    cpu->PC = 0x0100;
    MMU* mmu = machine->mmu;
    mmu->currentROMBank = 1;
    mmu->divider = 0xCF;
    mmu->timerIncrementRate = 1024;
    mmu->joyPad = JoyPad{1, 1, 1, 1, 1, 1, 1, 1, BothButtonGroups};
    mmu->noiseChannel.shiftValue = 1;
    powerOnSoundUnit(mmu);
    LCD* lcd = &mmu->lcd;
    lcd->isEnabled = true;
    lcd->mode = VBlank;
    lcd->modeClock = 116;
    lcd->ly = 153;
    lcd->stat = 0x82;
    lcd->backgroundTileSet = 1;
    lcd->isBackgroundEnabled = true;
    lcd->spriteHeight = 8;
    unpackPalette(0xFC, lcd->backgroundPalette);
}

// Brings the CPU and the MMU back to power-on, keeping the mapped cartridge
// (ROM image, cart RAM and their description), the sound ring and the LCD's buffers.
inline void resetTestMachine(TestMachine* machine) {
    MMU* mmu = machine->mmu;
    clearMachineRecords(machine->cpu, mmu);
    mmu->romBankMask = bankMaskForSize(mmu->romSize);
    mmu->ramBankMask = bankMaskForSize(mmu->cartRAMSize);
    mmu->lcd.screen = mmu->lcd.screenStorage;
    mmu->lcd.backBuffer = mmu->lcd.backBufferStorage;
    setPowerOnState(machine);
}

inline TestMachine makeTestMachine() {
    TestMachine machine = {pushZeroed<CPU>(), pushZeroed<MMU>(), pushZeroed<DebugState>()};
    resetTestMachine(&machine);
    return machine;
}

// Maps a ROM image that stays the caller's, with cart RAM announced as cartRAMSize
// bytes (a zeroed block of at least 8 KB from the general stack) when asked.
inline void mapCartridge(TestMachine* machine, uint8_t* rom, int64_t romSize, MBCType mbcType,
                         int64_t cartRAMSize) {
    MMU* mmu = machine->mmu;
    mmu->romData = rom;
    mmu->romSize = romSize;
    mmu->romName = rom + 0x134;
    mmu->romNameLen = 16;
    mmu->mbcType = mbcType;
    mmu->romBankMask = bankMaskForSize(romSize);
    mmu->currentROMBank = 1;
    if (cartRAMSize > 0) {
        // The whole block the bus may reach: never less than one 8 KB bank.
        mmu->cartRAM = (uint8_t*)pushSize(testGeneralStack(), cartRAMSize > 8192 ? cartRAMSize : 8192, true);
        mmu->cartRAMSize = cartRAMSize;
        mmu->ramBankMask = bankMaskForSize(cartRAMSize);
        mmu->hasRAM = true;
    }
}

// A zeroed ROM image (all NOPs) for the caller to fill in.
inline uint8_t* mapBlankRom(TestMachine* machine, int64_t romSize, MBCType mbcType = MBC0,
                            int64_t cartRAMSize = 0) {
    uint8_t* rom = (uint8_t*)pushSize(testGeneralStack(), romSize, true);
    mapCartridge(machine, rom, romSize, mbcType, cartRAMSize);
    return rom;
}

inline uint8_t* mapRomImage(TestMachine* machine, const uint8_t* bytes, int64_t size,
                            MBCType mbcType = MBC0, int64_t cartRAMSize = 0) {
    uint8_t* rom = mapBlankRom(machine, size, mbcType, cartRAMSize);
    memcpy(rom, bytes, (size_t)size);
    return rom;
}

// Maps an assembled ROM (KAVEO_ROM_DIR "/name.gb") with the controller and RAM its
// header names, without the header checks; the image lives on the general stack.
// False when the file cannot be read or is too short for a header.
inline bool mapRomFile(TestMachine* machine, const char* path) {
    FileResult file = readEntireFile(path, testGeneralStack());
    if (file.code != FileResult_OK || file.dataSize < 0x150) {
        return false;
    }
    CartridgeTypeInfo info = cartridgeTypeInfo(file.data[0x147]);
    int64_t ramSize = info.hasRAM ? cartRAMSizeForCode(file.data[0x149]) : 0;
    mapCartridge(machine, file.data, file.dataSize, (MBCType)info.mbcType, ramSize);
    machine->mmu->hasBattery = info.hasBattery;
    machine->mmu->hasRTC = info.hasRTC;
    return true;
}
