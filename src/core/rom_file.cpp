// Reading a ROM from a plain file or from inside a Zip archive (libzip). The
// archive is read from its file, never whole into memory: only the chosen
// entry's bytes take room in the stack.
#include "core/rom_file.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/report.h"

namespace {

constexpr uint8_t ZipSignature[4] = {'P', 'K', 3, 4};

bool fileStartsWithZipSignature(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    uint8_t head[sizeof(ZipSignature)] = {};
    size_t count = fread(head, 1, sizeof(head), file);
    fclose(file);
    return isZipArchive(head, (int64_t)count);
}

bool endsWith(const char* name, size_t length, const char* suffix) {
    size_t suffixLength = strlen(suffix);
    return length >= suffixLength && strcasecmp(name + length - suffixLength, suffix) == 0;
}

bool hasROMName(const char* name) {
    size_t length = strlen(name);
    return endsWith(name, length, ".gb") || endsWith(name, length, ".gbc") || endsWith(name, length, ".sgb");
}

// The entry to load, or -1 when the archive holds no ROM.
zip_int64_t findROMEntry(zip_t* archive) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        const char* name = zip_get_name(archive, (zip_uint64_t)i, ZIP_FL_ENC_GUESS);
        if (name && hasROMName(name)) return i;
    }
    if (count == 1) {
        const char* name = zip_get_name(archive, 0, ZIP_FL_ENC_GUESS);
        size_t length = name ? strlen(name) : 0;
        // A lone folder is no ROM.
        if (name && (length == 0 || name[length - 1] != '/')) return 0;
    }
    return -1;
}

ROMFile failure(ROMFileCode code, FileResultCode fileCode = FileResult_OK) {
    return {nullptr, 0, code, fileCode};
}

// Reads the whole entry, and one byte more to be sure it ends where its header
// says: the archive's check sum is compared only when the end is reached.
ROMFile readEntry(zip_t* archive, zip_int64_t index, int64_t size, MemoryStack* stack) {
    zip_file_t* entry = zip_fopen_index(archive, (zip_uint64_t)index, 0);
    if (!entry) {
        int error = zip_error_code_zip(zip_get_error(archive));
        return failure(error == ZIP_ER_NOPASSWD || error == ZIP_ER_WRONGPASSWD ? ROMFile_ArchiveEncrypted
                                                                                : ROMFile_ArchiveDamaged);
    }
    uint8_t* data = (uint8_t*)pushSize(stack, size + 1, false);
    int64_t done = 0;
    bool failed = false;
    while (done < size + 1) {
        zip_int64_t got = zip_fread(entry, data + done, (zip_uint64_t)(size + 1 - done));
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    zip_fclose(entry);
    if (failed || done != size) {
        popTo(stack, data);
        return failure(ROMFile_ArchiveDamaged);
    }
    // The extra byte was never filled: give it back.
    popTo(stack, data + size);
    return {data, size, ROMFile_OK, FileResult_OK};
}

ROMFile readArchivedROM(const char* path, MemoryStack* stack) {
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        logError("ERROR: Could not read the archive %s: %s\n", path, zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return failure(error == ZIP_ER_NOENT ? ROMFile_FileFailed : ROMFile_ArchiveDamaged,
                       error == ZIP_ER_NOENT ? FileResult_FileNotFound : FileResult_OK);
    }
    ROMFile result = failure(ROMFile_ArchiveWithoutROM);
    zip_int64_t index = findROMEntry(archive);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (index < 0) {
        result = failure(ROMFile_ArchiveWithoutROM);
    } else if (zip_stat_index(archive, (zip_uint64_t)index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        result = failure(ROMFile_ArchiveDamaged);
    } else if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        result = failure(ROMFile_ArchiveEncrypted);
    } else if (stat.size > (zip_uint64_t)MaxArchivedROMSize) {
        result = failure(ROMFile_EntryTooBig);
    } else if ((int64_t)stat.size + 1 > stackBytesLeft(stack)) {
        result = failure(ROMFile_FileFailed, FileResult_OutOfMemory);
    } else {
        result = readEntry(archive, index, (int64_t)stat.size, stack);
    }
    zip_discard(archive);
    return result;
}

}  // namespace

bool isZipArchive(const uint8_t* bytes, int64_t size) {
    return bytes && size >= (int64_t)sizeof(ZipSignature) && memcmp(bytes, ZipSignature, sizeof(ZipSignature)) == 0;
}

ROMFile readROMFile(const char* path, MemoryStack* stack) {
    if (path && fileStartsWithZipSignature(path)) return readArchivedROM(path, stack);
    FileResult file = readEntireFile(path, stack);
    if (file.code != FileResult_OK) return failure(ROMFile_FileFailed, file.code);
    return {file.data, file.dataSize, ROMFile_OK, FileResult_OK};
}
