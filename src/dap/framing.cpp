/*
 * Cuts a byte stream into whole messages and frames outgoing ones. dapFeed appends what arrives to
 * pending, and dapNextFrame takes one message out per call, so it has to be repeated while it
 * returns DapFrameReady: one delivery may hold several messages or only part of one. A returned
 * body points into pending, so its bytes are only marked as consumed and are dropped at the start
 * of the next feed or frame call. A fault sets broken, which lasts until the reader is released.
 */
#include "dap/framing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/memory.h"

void dapAppendBytes(DapBytes* bytes, const char* data, int64_t count) {
    if (count <= 0) return;
    if (bytes->length + count > bytes->capacity) {
        // Capacity doubles from 4096 until the data fits: 4000 bytes held and 5000 more need 9000
        // and get 16384.
        int64_t capacity = bytes->capacity ? bytes->capacity : 4096;
        while (capacity < bytes->length + count) capacity *= 2;
        bytes->data = (char*)heapReallocOrExit(bytes->data, (size_t)capacity);
        bytes->capacity = capacity;
    }
    memcpy(bytes->data + bytes->length, data, (size_t)count);
    bytes->length += count;
}

void dapReleaseBytes(DapBytes* bytes) {
    free(bytes->data);
    *bytes = {};
}

namespace {

// Drops the bytes handed out by the previous frame.
void dropConsumed(DapReader* reader) {
    if (reader->consumed == 0) return;
    DapBytes* pending = &reader->pending;
    // memmove, as the bytes kept may overlap the place they move to.
    memmove(pending->data, pending->data + reader->consumed, (size_t)(pending->length - reader->consumed));
    pending->length -= reader->consumed;
    reader->consumed = 0;
}

DapFrameResult breakReader(DapReader* reader, const char* fault) {
    reader->broken = true;
    reader->fault = fault;
    return DapFrameBroken;
}

const char* findHeaderEnd(const char* data, int64_t length) {
    for (int64_t i = 0; i + 3 < length; i++) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') return data + i;
    }
    return nullptr;
}

// One "name: value" line of the header; only Content-Length counts, the
// others (Content-Type) are read past. -1 for no length here, -2 for a fault.
int64_t headerLineLength(const char* line, int64_t size) {
    const char* colon = (const char*)memchr(line, ':', (size_t)size);
    if (!colon || colon == line) return -2;
    static const char name[] = "Content-Length";
    if ((size_t)(colon - line) != sizeof(name) - 1 || strncasecmp(line, name, sizeof(name) - 1) != 0) return -1;
    const char* value = colon + 1;
    const char* end = line + size;
    while (value < end && *value == ' ') value++;
    if (value == end) return -2;
    int64_t length = 0;
    for (; value < end && *value >= '0' && *value <= '9'; value++) {
        length = length * 10 + (*value - '0');
        // Stopping at the first value past the limit keeps length from overflowing, and lets the
        // caller report the size rather than a malformed line.
        if (length > MaxDapMessageSize) return MaxDapMessageSize + 1;
    }
    while (value < end && *value == ' ') value++;
    return value == end ? length : -2;
}

}  // namespace

void dapFeed(DapReader* reader, const char* data, int64_t count) {
    if (reader->broken) return;
    dropConsumed(reader);
    dapAppendBytes(&reader->pending, data, count);
}

DapFrameResult dapNextFrame(DapReader* reader, const char** body, int64_t* size) {
    if (reader->broken) return DapFrameBroken;
    dropConsumed(reader);
    const char* data = reader->pending.data;
    int64_t length = reader->pending.length;
    if (length == 0) return DapFrameIncomplete;
    // The search covers at most a full-size header and its four end bytes, 1028 in all, however
    // much has piled up in pending.
    const char* headerEnd = findHeaderEnd(data, length < MaxDapHeaderSize + 4 ? length : MaxDapHeaderSize + 4);
    if (!headerEnd) {
        return length >= MaxDapHeaderSize + 4 ? breakReader(reader, "a header without its end")
                                              : DapFrameIncomplete;
    }
    int64_t contentLength = -1;
    const char* line = data;
    while (line < headerEnd) {
        // headerEnd is the line break after the last header line, so the scan may stop on it but
        // must not run past it.
        const char* lineEnd = line;
        while (lineEnd + 1 < headerEnd + 2 && !(lineEnd[0] == '\r' && lineEnd[1] == '\n')) lineEnd++;
        int64_t value = headerLineLength(line, lineEnd - line);
        if (value == -2) return breakReader(reader, "a header line that is not \"name: value\"");
        if (value >= 0) {
            if (contentLength >= 0) return breakReader(reader, "two Content-Length fields");
            contentLength = value;
        }
        line = lineEnd + 2;
    }
    if (contentLength < 0) return breakReader(reader, "a header without Content-Length");
    // Tested before the wait for the body, so an oversized message fails as soon as its header is
    // in.
    if (contentLength > MaxDapMessageSize) return breakReader(reader, "a message larger than 1 MiB");
    int64_t headerSize = headerEnd + 4 - data;
    // Nothing is marked as consumed here, so the next call reads the same header again with
    // whatever has arrived since.
    if (length - headerSize < contentLength) return DapFrameIncomplete;
    *body = data + headerSize;
    *size = contentLength;
    reader->consumed = headerSize + contentLength;
    return DapFrameReady;
}

void dapReleaseReader(DapReader* reader) {
    dapReleaseBytes(&reader->pending);
    *reader = {};
}

void dapWriteFrame(DapBytes* out, const char* body, int64_t size) {
    char header[64];
    int length = snprintf(header, sizeof(header), "Content-Length: %lld\r\n\r\n", (long long)size);
    dapAppendBytes(out, header, length);
    dapAppendBytes(out, body, size);
}
