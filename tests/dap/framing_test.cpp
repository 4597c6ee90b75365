// The Content-Length framing of the Debug Adapter Protocol: whole messages
// out of bytes as a pipe or socket delivers them, and the faults that close
// the connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/framing.h"

namespace {

// A table of inputs is fed to one DapReader per run, cut into reads of several sizes, and the
// messages and the broken flag must come out the same however the bytes were split. A second test
// sends the writer's output back through the same readAll loop, so reading and writing are checked
// against each other.
struct FramingCase {
    const char* name;
    std::string input;
    // Messages completed before a fault still count, so this can be non-empty when broken is true.
    std::vector<std::string> bodies;  // the messages expected, in order
    bool broken;                      // the input closes the connection
};

std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

std::vector<FramingCase> cases() {
    // Exactly the largest size allowed, to pair with the row that goes over the limit.
    std::string large(MaxDapMessageSize, 'x');
    // Rows with no bodies and broken false are unfinished input, which must wait and not fail. The
    // length 1048577 is 1048576 + 1 and is refused from the header alone, as no body follows. The
    // 23-digit length does not fit in 64 bits, so it must be rejected and not wrap round to a
    // small number.
    return {
        {"one message", frame("{\"seq\":1}"), {"{\"seq\":1}"}, false},
        {"two in one read", frame("{}") + frame("[1]"), {"{}", "[1]"}, false},
        {"other header fields are read past",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}", {"{}"}, false},
        {"the field name ignores case", "content-length: 2\r\n\r\n{}", {"{}"}, false},
        {"an empty body is a message", frame(""), {""}, false},
        {"the largest message", frame(large), {large}, false},
        {"a body not yet complete waits", "Content-Length: 10\r\n\r\n{}", {}, false},
        {"a header not yet complete waits", "Content-Len", {}, false},
        {"a message past 1 MiB", "Content-Length: 1048577\r\n\r\n", {}, true},
        {"a huge length", "Content-Length: 99999999999999999999999\r\n\r\n", {}, true},
        {"no Content-Length", "Content-Type: x\r\n\r\n{}", {}, true},
        {"a length that is not a number", "Content-Length: ten\r\n\r\n", {}, true},
        {"a negative length", "Content-Length: -2\r\n\r\n{}", {}, true},
        {"two lengths", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", {}, true},
        {"a line without a colon", "Content-Length 2\r\n\r\n{}", {}, true},
        {"an empty header", "\r\n\r\n{}", {}, true},
        {"a header that never ends", std::string(MaxDapHeaderSize + 8, 'a'), {}, true},
        {"a good message before a bad one", frame("{}") + "garbage\r\n\r\n", {"{}"}, true},
    };
}

// Feeds the input in pieces of chunk bytes and collects every message.
void readAll(const FramingCase& test, int64_t chunk, std::vector<std::string>* bodies, bool* broken) {
    // One reader serves all the pieces, since it has to keep an unfinished header or body between
    // feeds.
    DapReader reader = {};
    *broken = false;
    for (size_t at = 0; at < test.input.size() && !*broken; at += (size_t)chunk) {
        // The last piece may be shorter: a 23-byte input in chunks of 7 is fed as 7, 7, 7 and 2.
        size_t count = std::min((size_t)chunk, test.input.size() - at);
        dapFeed(&reader, test.input.data() + at, (int64_t)count);
        // A single feed can complete several messages, so the reader is drained before more bytes
        // go in.
        for (;;) {
            const char* body = nullptr;
            int64_t size = 0;
            DapFrameResult result = dapNextFrame(&reader, &body, &size);
            if (result == DapFrameBroken) *broken = true;
            if (result != DapFrameReady) break;
            bodies->push_back(std::string(body, (size_t)size));
        }
    }
    dapReleaseReader(&reader);
}

TEST(DapFramingTest, MessagesAndFaultsWhateverTheReadSizes) {
    for (const FramingCase& test : cases()) {
        // Single bytes split the input at every position, 7 cuts across headers and bodies, and 1
        // << 21, or 2097152, delivers each input in one read.
        for (int64_t chunk : {(int64_t)1, (int64_t)7, (int64_t)1 << 21}) {
            // The skipped large input is still read with the other two chunk sizes.
            if (chunk == 1 && test.input.size() > 100000) continue;  // byte by byte only for the small ones
            std::vector<std::string> bodies;
            bool broken = false;
            readAll(test, chunk, &bodies, &broken);
            EXPECT_EQ(bodies, test.bodies) << test.name << ", read " << chunk << " bytes at a time";
            EXPECT_EQ(broken, test.broken) << test.name << ", read " << chunk << " bytes at a time";
        }
    }
}

TEST(DapFramingTest, WrittenFramesReadBack) {
    DapBytes out = {};
    // The accented letter takes two bytes, so these 9 characters make a length of 10. Both writes
    // append to the same buffer.
    dapWriteFrame(&out, "{\"a\":\"\xC3\xA9\"}", 10);
    dapWriteFrame(&out, "{}", 2);
    std::string written(out.data, (size_t)out.length);
    // The field name, colon and space take 16 characters, the number 2 and the line end 2, which
    // makes 20.
    EXPECT_EQ(written.substr(0, 20), "Content-Length: 10\r\n");
    FramingCase test = {"written", written, {"{\"a\":\"\xC3\xA9\"}", "{}"}, false};
    std::vector<std::string> bodies;
    bool broken = false;
    readAll(test, 3, &bodies, &broken);
    EXPECT_EQ(bodies, test.bodies) << "the length counts bytes, not characters";
    EXPECT_FALSE(broken);
    dapReleaseBytes(&out);
}

}  // namespace
