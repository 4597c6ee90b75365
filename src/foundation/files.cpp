// Whole-file reads and writes with result codes, paths, directories and
// memory-mapped files.
#include "foundation/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/report.h"

const char* const fileResultMessages[8] = {
    "",
    "Permission denied",
    "Out of disk space",
    "Out of memory",
    "File already exists",
    "Error reading or writing to disk",
    "File not found",
    "Unknown error",
};

static bool isPermissionError(int error) { return error == EPERM || error == EACCES; }

static FileResultCode readErrorCode(int error) {
    if (isPermissionError(error)) return FileResult_PermissionDenied;
    if (error == EIO) return FileResult_DiskError;
    return FileResult_Unknown;
}

// The size of an open stream, or -1 when it cannot be told (directories, pipes
// that refuse to seek).
static int64_t streamSize(FILE* file) {
    struct stat info;
    // Opening a directory for reading can succeed, so it is refused here and not left to the seek.
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return -1;
    return (int64_t)size;
}

// On success the bytes lie on stack until the caller pops them. An empty file is a success with
// null data and size 0, and nothing is pushed. A failed read gives back what it pushed.
FileResult readEntireFile(const char* path, MemoryStack* stack) {
    FileResult result = {nullptr, 0, FileResult_OK};
    if (!path) {
        result.code = FileResult_Unknown;
        return result;
    }
    FILE* file = fopen(path, "rb");
    if (!file) {
        // Saved first, because logging may change errno.
        int error = errno;
        logError("ERROR: Error opening file: %s\n", path);
        if (isPermissionError(error)) {
            result.code = FileResult_PermissionDenied;
        } else if (error == ENOENT || error == EBADF) {
            result.code = FileResult_FileNotFound;
        } else {
            result.code = FileResult_Unknown;
        }
        return result;
    }

    int64_t size = streamSize(file);
    if (size < 0) {
        logError("ERROR: Error reading file %s\n", path);
        result.code = FileResult_Unknown;
        fclose(file);
        return result;
    }
    if (size == 0) {
        fclose(file);
        return result;
    }
    // A file larger than the stack's room is refused instead of ending the
    // program: the path may be anything the user picked.
    if (size > stackBytesLeft(stack)) {
        logError("ERROR: Error reading file %s\n", path);
        result.code = FileResult_OutOfMemory;
        fclose(file);
        return result;
    }

    uint8_t* data = (uint8_t*)pushSize(stack, size, false);
    // Asked for as one element of size bytes, so the result is 1 for the whole file and 0 for
    // anything less. A file that shrank since its size was taken fails this way without a stream
    // error, and errno then says nothing about it.
    if (fread(data, (size_t)size, 1, file) == 1) {
        result.data = data;
        result.dataSize = size;
        fclose(file);
        return result;
    }
    int error = errno;
    bool hadStreamError = ferror(file) != 0;
    logError("ERROR: Error reading file %s\n", path);
    result.code = hadStreamError ? readErrorCode(error) : FileResult_Unknown;
    fclose(file);
    popTo(stack, data);
    return result;
}

static FileResultCode writeErrorCode(int error) {
    if (error == EIO) return FileResult_DiskError;
    if (error == ENOSPC) return FileResult_OutOfDiskSpace;
    return FileResult_Unknown;
}

// A byteCount of 0 is allowed with null data and makes an empty file. The open already empties an
// existing file, so a failure after it does not leave the former contents.
FileResultCode writeEntireFile(const void* data, int64_t byteCount, const char* path) {
    if (!path || byteCount < 0 || (byteCount > 0 && !data)) return FileResult_Unknown;
    FILE* file = fopen(path, "wb");
    if (!file) {
        int error = errno;
        logError("ERROR: Error opening file %s\n", path);
        return isPermissionError(error) ? FileResult_PermissionDenied : FileResult_Unknown;
    }

    // Buffered bytes only meet the disk at the flush and the close, so a full
    // disk shows up there; neither may be reported as success.
    errno = 0;
    bool written = byteCount == 0 || fwrite(data, (size_t)byteCount, 1, file) == 1;
    // Flushing separately keeps the stream open on failure, so ferror can still be asked before
    // the file is closed below.
    if (written && fflush(file) == 0) {
        // fclose ends the stream even when it fails, so this path must not close it again.
        if (fclose(file) == 0) return FileResult_OK;
        int error = errno;
        logError("ERROR: Error writing %zd bytes to file %s\n", (ssize_t)byteCount, path);
        return writeErrorCode(error);
    }
    int error = errno;
    bool hadStreamError = ferror(file) != 0;
    logError("ERROR: Error writing %zd bytes to file %s\n", (ssize_t)byteCount, path);
    fclose(file);
    return hadStreamError ? writeErrorCode(error) : FileResult_Unknown;
}

// The whole source passes through the stack, so a file larger than its free room is refused with
// FileResult_OutOfMemory before the destination is touched.
FileResultCode copyFileThroughStack(const char* source, const char* destination, MemoryStack* stack) {
    FileResult read = readEntireFile(source, stack);
    if (read.code != FileResult_OK) return read.code;
    FileResultCode code = writeEntireFile(read.data, read.dataSize, destination);
    popTo(stack, read.data);
    return code;
}

// Gives base_MMDDYYYY_HHMMSS.extension in local time: 14:07:09 becomes 140709. Two calls within
// one second give the same name. output must hold PATH_CAPACITY bytes.
int32_t makeTimestampedFileName(const char* base, const char* extension, char* output) {
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) memset(&local, 0, sizeof(local));
    char date[16];
    char clock[16];
    strftime(date, sizeof(date), "%m%d%Y", &local);
    strftime(clock, sizeof(clock), "%H%M%S", &local);
    int length = snprintf(output, PATH_CAPACITY, "%s_%s_%s.%s", base, date, clock, extension);
    if (length < 0) {
        output[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, which can be past the buffer; the caller gets the
    // length actually stored.
    return length < PATH_CAPACITY ? length : PATH_CAPACITY - 1;
}

// The result points into the environment or getpwuid's static storage: it is not to be freed, and
// is best copied at once, as makeHomePath does.
static const char* userHomeDirectory() {
    const char* home = getenv("HOME");
    if (home && home[0]) return home;
    struct passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_dir && entry->pw_dir[0]) return entry->pw_dir;
    return nullptr;
}

bool makeHomePath(const char* name, char* output) {
    const char* home = userHomeDirectory();
    if (!home) {
        logError("ERROR: Failed to find HOMEDRIVE env var\n");
        return false;
    }
    size_t homeLength = strlen(home);
    size_t nameLength = strlen(name);
    // The 1 is the slash, and >= leaves a byte for the ending zero: 10 characters and 5 need 17
    // bytes.
    if (homeLength + nameLength + 1 >= (size_t)PATH_CAPACITY) {
        logError("ERROR: HOME directory path is too long\n");
        return false;
    }
    memcpy(output, home, homeLength);
    output[homeLength] = '/';
    memcpy(output + homeLength + 1, name, nameLength + 1);
    return true;
}

bool getCurrentDirectory(char* output) { return getcwd(output, PATH_CAPACITY) != nullptr; }

// Makes one level only; a missing parent gives FileResult_Unknown. FileResult_AlreadyExists does
// not tell a directory from a file of that name.
FileResultCode createDirectory(const char* path) {
    if (mkdir(path, 0777) == 0) return FileResult_OK;
    int error = errno;
    if (error == EIO) return FileResult_DiskError;
    if (error == EACCES) return FileResult_PermissionDenied;
    if (error == EEXIST) return FileResult_AlreadyExists;
    return FileResult_Unknown;
}

bool isWritable(const char* path) { return access(path, W_OK) == 0; }

// Changes the directory for the whole process, so relative paths used afterwards lead elsewhere.
FileResultCode changeDirectory(const char* path) {
    if (chdir(path) == 0) return FileResult_OK;
    int error = errno;
    logError("ERROR: Could not change directory to %s. Error Code: %d\n", path, error);
    if (error == EIO) return FileResult_DiskError;
    if (error == EACCES) return FileResult_PermissionDenied;
    return FileResult_Unknown;
}

// Null when the file cannot be opened or mapped. A missing file is created but, being empty, still
// gives null. Writes to the view reach the file, since the mapping is shared. The caller releases
// the result with closeMappedFile.
MappedFile* openMappedFile(const char* path, uint8_t** outView, int64_t* outSize) {
    int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) return nullptr;
    struct stat info;
    // An empty file cannot be mapped; the caller sizes the file first.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        close(descriptor);
        return nullptr;
    }
    void* view = mmap(nullptr, (size_t)info.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED) {
        close(descriptor);
        return nullptr;
    }
    // Allocated last, so the failure paths above have only the descriptor to close.
    MappedFile* file = (MappedFile*)heapAllocOrExit(sizeof(MappedFile));
    file->fileHandle = descriptor;
    file->mappingHandle = -1;
    file->view = (uint8_t*)view;
    file->mappedSize = (int64_t)info.st_size;
    if (outView) *outView = file->view;
    if (outSize) *outSize = file->mappedSize;
    return file;
}

void closeMappedFile(MappedFile* file) {
    if (!file) return;
    // Needs the size stored at mapping. Copies of the view pointer, such as the one given through
    // outView, are dead afterwards.
    munmap(file->view, (size_t)file->mappedSize);
    close(file->fileHandle);
    free(file);
}
