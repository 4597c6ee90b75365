// Whole-file reads and writes with result codes, paths, directories and
// memory-mapped files.
#pragma once
#include <cstdint>

#include "foundation/memory.h"

constexpr int PATH_CAPACITY = 1040;

// The codes run from 0 to 7 without gaps. With FileResult_OK as 0, a nonzero code tests as a
// failure.
enum FileResultCode : int32_t {
    FileResult_OK = 0,
    FileResult_PermissionDenied = 1,
    FileResult_OutOfDiskSpace = 2,
    FileResult_OutOfMemory = 3,
    FileResult_AlreadyExists = 4,
    FileResult_DiskError = 5,
    FileResult_FileNotFound = 6,
    FileResult_Unknown = 7,
};

// The size matches the codes 0 to 7, so a new FileResultCode also needs a larger array here.
extern const char* const fileResultMessages[8];

// A zeroed record reads as success with null data, because FileResult_OK is 0. A failure path
// therefore has to set code explicitly.
struct FileResult {
    uint8_t* data;
    int64_t dataSize;
    FileResultCode code;
};

// Unmapping on Linux takes both the start address and the length, so view and mappedSize must stay
// as a matching pair.
struct MappedFile {
    int fileHandle;
    int mappingHandle;  // unused on Linux: the descriptor serves as the mapping
    uint8_t* view;
    int64_t mappedSize;
};

FileResult readEntireFile(const char* path, MemoryStack* stack);
FileResultCode writeEntireFile(const void* data, int64_t byteCount, const char* path);
FileResultCode copyFileThroughStack(const char* source, const char* destination, MemoryStack* stack);

int32_t makeTimestampedFileName(const char* base, const char* extension, char* output);
bool makeHomePath(const char* name, char* output);
bool getCurrentDirectory(char* output);
FileResultCode createDirectory(const char* path);
bool isWritable(const char* path);
FileResultCode changeDirectory(const char* path);

MappedFile* openMappedFile(const char* path, uint8_t** outView, int64_t* outSize);
void closeMappedFile(MappedFile* file);
