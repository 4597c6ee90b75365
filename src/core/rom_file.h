// The ROM bytes of a path: the file itself, or the ROM inside it when the file
// is a Zip archive (told by its content, whatever its name).
#pragma once
#include <cstdint>

#include "foundation/files.h"

// The largest ROM an archive may hand over: the largest cartridge there is.
constexpr int64_t MaxArchivedROMSize = 8 * 1024 * 1024;

enum ROMFileCode : int32_t {
    ROMFile_OK = 0,
    ROMFile_FileFailed = 1,       // the file itself: see fileCode
    ROMFile_ArchiveDamaged = 2,   // not a readable archive, or an entry that does not inflate to its stated bytes
    ROMFile_ArchiveEncrypted = 3,
    ROMFile_ArchiveWithoutROM = 4,
    ROMFile_EntryTooBig = 5,      // over MaxArchivedROMSize
};

struct ROMFile {
    uint8_t* data;
    int64_t dataSize;
    ROMFileCode code;
    FileResultCode fileCode;
};

// Starts with a Zip archive's local header signature, "PK\3\4".
bool isZipArchive(const uint8_t* bytes, int64_t size);

// The ROM of an archive: the first entry whose name ends in .gb, .gbc or .sgb
// (any case), else the only entry. Its bytes are pushed onto the stack, as
// readEntireFile does; nothing is pushed on a failure.
ROMFile readROMFile(const char* path, MemoryStack* stack);
