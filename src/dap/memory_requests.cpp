// Memory and disassembly requests.
#include "dap/requests.h"

#include <jansson.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include "core/cpu.h"
#include "core/io_names.h"
#include "core/register_table.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "core/step.h"
#include "debugger/address_parser.h"
#include "debugger/disassembler.h"
#include "debugger/watch_list.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"

namespace dap {

namespace {

// Answers the client's requests to read memory, write memory and disassemble, on the machine the
// session holds. A request first passes needsMachine, then readReference turns its memoryReference
// and offset into one 16-bit address; both send their own error response when they fail, so a
// handler just returns. Bytes move through peekByte and pokeByte and travel as base64. Disassembly
// builds a whole listing in two buffers kept on the session and cuts the asked window out of it by
// line number, with instructionEntry writing one line.
bool readReference(DapSession* session, const Request* request, uint16_t* address) {
    const char* reference = stringArgument(request->arguments, "memoryReference");
    int32_t bank = AnyBank;
    int64_t offset = 0;
    integerArgument(request->arguments, "offset", &offset);
    if (!reference || !parseLocation(session, reference, address, &bank) || offset < -0xFFFF || offset > 0xFFFF) {
        respondError(session, request->seq, request->command, "The memory reference names no address.");
        return false;
    }
    // The sum is taken in 64 bits so that it can leave the 16-bit range and be refused rather than
    // wrap: 0xC000 with offset -16 gives 0xBFF0, while 0x0010 with -32 gives -16 and an error.
    int64_t where = (int64_t)*address + offset;
    if (where < 0 || where > 0xFFFF) {
        respondError(session, request->seq, request->command, "The address is outside 0x0000-0xFFFF.");
        return false;
    }
    *address = (uint16_t)where;
    return true;
}

}  // namespace

void handleReadMemory(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    uint16_t address = 0;
    if (!readReference(session, request, &address)) return;
    int64_t count = 0;
    integerArgument(request->arguments, "count", &count);
    if (count < 0) count = 0;
    if (count > MaxReadSize) count = MaxReadSize;
    // Reading stops at the top of the address space: 32 bytes from 0xFFF0 give 16 readable ones,
    // and the other 16 are reported as unreadableBytes.
    int64_t readable = 0x10000 - (int64_t)address;
    if (readable > count) readable = count;
    uint8_t* bytes = (uint8_t*)heapAllocOrExit((size_t)(readable > 0 ? readable : 1));
    for (int64_t i = 0; i < readable; i++) bytes[i] = peekByte((uint16_t)(address + i), session->mmu);
    char* data = encodeBase64(bytes, readable);
    char where[16];
    snprintf(where, sizeof(where), "0x%04X", address);
    json_t* body = json_object();
    json_object_set_new(body, "address", jsonText(where));
    json_object_set_new(body, "data", jsonText(data));
    if (count > readable) json_object_set_new(body, "unreadableBytes", json_integer(count - readable));
    free(data);
    free(bytes);
    respond(session, request, body);
}

void handleWriteMemory(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    uint16_t address = 0;
    if (!readReference(session, request, &address)) return;
    const char* data = stringArgument(request->arguments, "data");
    int64_t room = 0x10000 - (int64_t)address;
    uint8_t* bytes = (uint8_t*)heapAllocOrExit(0x10000);
    // Room is the distance from the address to 0x10000, so data that decodes at all fits and
    // address + written cannot wrap. Absent data takes the same error path as bad base64.
    int64_t size = data ? decodeBase64(data, bytes, room) : -1;
    if (size < 0) {
        free(bytes);
        respondError(session, request->seq, request->command,
                     "\"data\" must be base64 bytes that fit below 0x10000.");
        return;
    }
    int64_t written = 0;
    for (; written < size; written++) {
        // The first byte that cannot be poked ends the write; the bytes before it stay written,
        // and bytesWritten tells the client how many.
        if (pokeByte((uint16_t)(address + written), bytes[written], session->mmu, session->debug) == PokeNotPossible) {
            break;
        }
    }
    free(bytes);
    json_t* body = json_object();
    json_object_set_new(body, "bytesWritten", json_integer(written));
    respond(session, request, body);
    if (written > 0) {
        json_t* event = json_object();
        char where[16];
        snprintf(where, sizeof(where), "0x%04X", address);
        json_object_set_new(event, "memoryReference", jsonText(where));
        json_object_set_new(event, "offset", json_integer(0));
        json_object_set_new(event, "count", json_integer(written));
        sendEvent(session, "memory", event);
    }
}

namespace {

json_t* instructionEntry(DapSession* session, int64_t line, int64_t lineCount) {
    json_t* entry = json_object();
    char text[64];
    // A window may reach past either end of the listing. Such lines become invalid placeholders,
    // so that the client still gets as many entries as it asked for.
    if (line < 0 || line >= lineCount) {
        json_object_set_new(entry, "address", jsonText(line < 0 ? "0x0000" : "0xFFFF"));
        json_object_set_new(entry, "instruction", jsonText(""));
        json_object_set_new(entry, "presentationHint", jsonText("invalid"));
        return entry;
    }
    uint16_t address = session->lineAddresses[line];
    int64_t next = line + 1 < lineCount ? session->lineAddresses[line + 1] : 0x10000;
    if (next <= address) next = 0x10000;
    char bytes[16] = "";
    // The first byte takes two characters and later ones three, so the test on used stops after
    // five bytes: 14 characters and the terminator fit in 16.
    for (int64_t a = address, used = 0; a < next && used + 4 < (int64_t)sizeof(bytes); a++) {
        used += snprintf(bytes + used, sizeof(bytes) - (size_t)used, used ? " %02X" : "%02X",
                         peekByte((uint16_t)a, session->mmu));
    }
    formatReference(address, bankOfMapped(session, address), text, sizeof(text));
    json_object_set_new(entry, "address", jsonText(text));
    json_object_set_new(entry, "instructionBytes", jsonText(bytes));
    // Texts are indexed by address, not by line number as lineAddresses is.
    json_object_set_new(entry, "instruction", jsonText(session->lineTexts[address]));
    if (const Symbol* label = findSymbol(&session->symbols, address, session->mmu)) {
        json_object_set_new(entry, "symbol", jsonText(label->name));
    }
    return entry;
}

}  // namespace

// The listing decoded from address 0 and restarted at every label, so a line
// before the asked address is found by going back through known boundaries.
void handleDisassemble(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    uint16_t address = 0;
    if (!readReference(session, request, &address)) return;
    int64_t instructionOffset = 0, count = 0;
    integerArgument(request->arguments, "instructionOffset", &instructionOffset);
    if (!integerArgument(request->arguments, "instructionCount", &count) || count < 0 ||
        count > MaxDisassembleCount || instructionOffset < -0x10000 || instructionOffset > 0x10000) {
        respondError(session, request->seq, request->command, "instructionCount must be 0 to %d.",
                     MaxDisassembleCount);
        return;
    }
    // Both buffers are allocated on the first request, with an entry for each possible address,
    // and kept for later ones until dapEndSession frees them.
    if (!session->lineAddresses) {
        session->lineAddresses = (uint16_t*)heapAllocOrExit(sizeof(uint16_t) * 0x10000);
        session->lineTexts = (char(*)[32])heapAllocOrExit(32 * 0x10000);
    }
    int64_t lineCount = buildDisassemblyListing(session->mmu, &session->symbols, session->lineAddresses,
                                                session->lineTexts);
    // The line holding the address: the last that starts at or before it.
    int64_t low = 0, high = lineCount - 1;
    while (low < high) {
        // Rounding up makes the range shrink when two lines are left. With lines at 0x0100, 0x0101
        // and 0x0104 and address 0x0102, middle is 1, then 2, and low ends at 1, the line at
        // 0x0101.
        int64_t middle = (low + high + 1) / 2;
        if (session->lineAddresses[middle] <= address) low = middle;
        else high = middle - 1;
    }
    json_t* list = json_array();
    for (int64_t i = 0; i < count; i++) {
        json_array_append_new(list, instructionEntry(session, low + instructionOffset + i, lineCount));
    }
    json_t* body = json_object();
    json_object_set_new(body, "instructions", list);
    respond(session, request, body);
}

}  // namespace dap
