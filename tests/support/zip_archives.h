// Zip archives for the tests, written with libzip at test time: stored or
// deflated entries, optionally encrypted. Header only.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zip_archives {

// Builds an archive in a temporary file, because libzip writes to a path, then reads it back as
// bytes and deletes the file. Entries are added in list order, and the first failure abandons the
// whole archive.
struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool deflate = false;
    bool encrypt = false;
};

// The archive's bytes; empty when libzip could not write it.
inline std::vector<uint8_t> makeArchive(const std::vector<Entry>& entries) {
    char path[] = "/tmp/kaveo_zip_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<uint8_t> result;
    bool ok = archive != nullptr;
    for (size_t i = 0; ok && i < entries.size(); i++) {
        const Entry& entry = entries[i];
        // The final 0 leaves the buffer with the caller: libzip reads it only in zip_close, so the
        // entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful zip_file_add takes over the source; after a failed one it is still ours
            // to free.
            if (source) zip_source_free(source);
            ok = false;
            break;
        }
        ok = zip_set_file_compression(archive, (zip_uint64_t)index, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                      0) == 0;
        if (ok && entry.encrypt) {
            ok = zip_file_set_encryption(archive, (zip_uint64_t)index, ZIP_EM_AES_256, "secret") == 0;
        }
    }
    if (archive) {
        // A failed zip_close leaves the archive open, so both failure paths need zip_discard to
        // release it.
        if (!ok || zip_close(archive) != 0) {
            zip_discard(archive);
            ok = false;
        }
    }
    if (ok) {
        FILE* file = fopen(path, "rb");
        // With no entries, libzip removes the file on close, so the open fails and the result
        // stays empty.
        if (file) {
            int c;
            while ((c = fgetc(file)) != EOF) result.push_back((uint8_t)c);
            fclose(file);
        }
    }
    unlink(path);
    return result;
}

}  // namespace zip_archives
