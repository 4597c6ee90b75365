// Loading a ROM image and proving it is a Game Boy cartridge by its header.
// The file alone describes the cartridge: the header's ROM-size byte is not read.
#include "core/cartridge.h"

#include <cstring>

#include "core/mbc.h"
#include "core/mmu.h"
#include "core/rom_file.h"
#include "foundation/files.h"
#include "foundation/report.h"

namespace {

constexpr int64_t MinimumROMSize = 0x150;
constexpr int HeaderTitle = 0x134;
constexpr int HeaderColourFlag = 0x143;
constexpr int HeaderCartridgeType = 0x147;
constexpr int HeaderRAMSize = 0x149;
constexpr int HeaderChecksum = 0x14D;
constexpr int64_t MinCartRAMBlock = 8192;
constexpr int64_t MaxUncontrolledROMSize = 0x8000;
// MBC2's built-in RAM, one byte per 4-bit cell; the header's RAM size byte is 0.
constexpr int64_t MBC2RAMCells = 512;

void reportOpenFailure(FileResultCode code, const char* romPath) {
    switch (code) {
    case FileResult_PermissionDenied: reportError("Could not open ROM: %s. Permission denied.", romPath); break;
    case FileResult_OutOfMemory: reportError("Could not open ROM: %s. File is too big!", romPath); break;
    case FileResult_DiskError: reportError("Could not open ROM: %s. IO Error.", romPath); break;
    case FileResult_FileNotFound: reportError("Could not open ROM: %s. File not found.", romPath); break;
    default: reportError("Could not open ROM: %s. Unknown Error.", romPath); break;
    }
}

void reportROMFileFailure(const ROMFile* file, const char* romPath) {
    switch (file->code) {
    case ROMFile_ArchiveDamaged: reportError("Could not open ROM: %s. The archive is damaged.", romPath); break;
    case ROMFile_ArchiveEncrypted:
        reportError("Could not open ROM: %s. The archive is encrypted.", romPath);
        break;
    case ROMFile_ArchiveWithoutROM:
        reportError("Could not open ROM: %s. The archive holds no Game Boy ROM.", romPath);
        break;
    case ROMFile_EntryTooBig:
        reportError("Could not open ROM: %s. The ROM inside the archive is larger than 8 MB.", romPath);
        break;
    default: reportOpenFailure(file->fileCode, romPath); break;
    }
}

}  // namespace

bool headerChecksumMatches(const uint8_t* rom) {
    uint8_t x = 0;
    for (int offset = HeaderTitle; offset < HeaderChecksum; offset++) {
        x = (uint8_t)(x - rom[offset] - 1);
    }
    return x == rom[HeaderChecksum];
}

namespace {

void fillGameTitle(const uint8_t* rom, MMU* mmu, char* gameTitle) {
    uint8_t flag = rom[HeaderColourFlag];
    // Colour-flagged cartridges give the flag byte to the title's 16th position.
    mmu->romNameLen = (flag == 0x80 || flag == 0xC0) ? 15 : 16;
    mmu->romName = (uint8_t*)rom + HeaderTitle;
    memset(gameTitle, 0, GameTitleSize);
    memcpy(gameTitle, rom + HeaderTitle, (size_t)mmu->romNameLen);
    for (int i = 0; i < GameTitleSize; i++) {
        if ((uint8_t)gameTitle[i] > 0x7E) {
            gameTitle[i] = 0;
        }
    }
}

}  // namespace

CartridgeTypeInfo cartridgeTypeInfo(uint8_t type) {
    switch (type) {
    //                 supported  mbcType  RAM    battery rtc
    case 0x00: return {true, MBC0, false, false, false};
    case 0x01: return {true, MBC1, false, false, false};
    case 0x02: return {true, MBC1, true, false, false};
    case 0x03: return {true, MBC1, true, true, false};
    case 0x05: return {true, MBC2, true, false, false};
    case 0x06: return {true, MBC2, true, true, false};
    case 0x08: return {true, MBC0, true, false, false};
    case 0x09: return {true, MBC0, true, false, false};  // run exactly like 0x08
    case 0x0F: return {true, MBC3, false, true, true};
    case 0x10: return {true, MBC3, true, true, true};
    case 0x11: return {true, MBC3, false, false, false};
    case 0x12: return {true, MBC3, true, false, false};
    case 0x13: return {true, MBC3, true, true, false};
    case 0x19: return {true, MBC5, false, false, false};
    case 0x1A: return {true, MBC5, true, false, false};
    case 0x1B: return {true, MBC5, true, true, false};
    case 0x1C: return {true, MBC5, false, false, false};  // rumble is not emulated
    case 0x1D: return {true, MBC5, true, false, false};
    case 0x1E: return {true, MBC5, true, true, false};
    default: return {false, MBC0, false, false, false};
    }
}

int64_t cartRAMSizeForCode(uint8_t code) {
    switch (code) {
    case 1: return 2048;
    case 2: return 8192;
    case 3: return 32768;
    case 4: return 131072;
    case 5: return 65536;
    default: return 0;
    }
}

bool loadCartridge(const char* romPath, MMU* mmu, MemoryStack* fileMem, char* gameTitle) {
    ROMFile file = readROMFile(romPath, fileMem);
    if (file.code != ROMFile_OK) {
        reportROMFileFailure(&file, romPath);
        return false;
    }
    mmu->romData = file.data;
    mmu->romSize = file.dataSize;
    const uint8_t* rom = file.data;

    if (mmu->romSize < MinimumROMSize || !rom) {
        reportError("This file is not a valid Game Boy ROM file. File is too small.");
        return false;
    }
    // Neither checksum refuses a cartridge: the hardware never checks the
    // global one, and games whose header checksum is off run on the emulators
    // their authors test on, though the start-up program would lock up on it.
    if (!headerChecksumMatches(rom)) logError("%s\n", HeaderChecksumNotice);
    CartridgeTypeInfo info = cartridgeTypeInfo(rom[HeaderCartridgeType]);
    if (!info.supported) {
        // Up to 32 KB needs no controller: such an image runs as the plain cartridge.
        if (mmu->romSize > MaxUncontrolledROMSize) {
            reportError("This game is not yet supported.");
            return false;
        }
        logError("Unknown cartridge type 0x%02X: running it as a cartridge without a controller\n",
                 rom[HeaderCartridgeType]);
        info = cartridgeTypeInfo(0x00);
    }
    mmu->mbcType = (MBCType)info.mbcType;
    mmu->hasRAM = info.hasRAM;
    mmu->hasBattery = info.hasBattery;
    mmu->hasRTC = info.hasRTC;

    if (mmu->hasRAM) {
        mmu->cartRAMSize = mmu->mbcType == MBC2 ? MBC2RAMCells : cartRAMSizeForCode(rom[HeaderRAMSize]);
        mmu->ramBankMask = bankMaskForSize(mmu->cartRAMSize);
        // The bus always offers a whole 8 KB bank, even when the header announces less.
        int64_t blockSize = mmu->cartRAMSize > MinCartRAMBlock ? mmu->cartRAMSize : MinCartRAMBlock;
        mmu->cartRAM = (uint8_t*)pushSize(generalStack(), blockSize, false);
        // Fresh RAM reads 0xFF, as on the machines games are tested on.
        memset(mmu->cartRAM, 0xFF, (size_t)blockSize);
    }

    fillGameTitle(rom, mmu, gameTitle);
    return true;
}
