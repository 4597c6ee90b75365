// Debug Adapter Protocol framing: "Content-Length: N\r\n\r\n" then N bytes of
// JSON. Bytes come in as the transport delivers them; whole messages go out.
#pragma once
#include <cstdint>

// A message larger than this closes the connection.
constexpr int64_t MaxDapMessageSize = 1 << 20;
// A header block longer than this cannot be a DAP header.
constexpr int64_t MaxDapHeaderSize = 1024;

// Grows on the heap; holds at most one header block and one body.
struct DapBytes {
    char* data;
    int64_t length;
    int64_t capacity;
};

struct DapReader {
    DapBytes pending;
    int64_t consumed;  // bytes of pending handed out by the last frame
    bool broken;       // a framing fault: the connection is to be closed
    const char* fault; // why, for the log
};

enum DapFrameResult : int32_t {
    DapFrameIncomplete = 0,  // wait for more bytes
    DapFrameReady = 1,
    DapFrameBroken = 2,  // bad header or a message too large: close the connection
};

void dapAppendBytes(DapBytes* bytes, const char* data, int64_t count);
void dapReleaseBytes(DapBytes* bytes);

// Takes count bytes from the transport. Once broken, nothing more is taken.
void dapFeed(DapReader* reader, const char* data, int64_t count);
// The next whole message: *body points into the reader and stays valid until
// the next dapFeed or dapNextFrame.
DapFrameResult dapNextFrame(DapReader* reader, const char** body, int64_t* size);
void dapReleaseReader(DapReader* reader);

// Appends one framed message to out.
void dapWriteFrame(DapBytes* out, const char* body, int64_t size);
