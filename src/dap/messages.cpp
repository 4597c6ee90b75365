// Envelopes: responses, error responses and events, serialised and framed.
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

// A JSON string of any bytes: texts cut inside a UTF-8 sequence, or labels
// with bytes that are not UTF-8, have those bytes shown as '?'.
json_t* jsonText(const char* text) {
    json_t* value = json_string(text);
    if (value) return value;
    char copy[DapErrorTextSize];
    size_t i = 0;
    for (; text[i] && i + 1 < sizeof(copy); i++) copy[i] = (unsigned char)text[i] < 0x80 ? text[i] : '?';
    copy[i] = 0;
    return json_string(copy);
}

namespace {

// False when the message could not be serialised (the memory for its text
// was refused): nothing was written, and the seq it took is given again.
bool send(DapSession* session, json_t* message) {
    json_object_set_new(message, "seq", json_integer(session->seq + 1));
    char* text = json_dumps(message, JSON_COMPACT);
    json_decref(message);
    if (!text) return false;
    session->seq++;
    dapWriteFrame(&session->output, text, (int64_t)strlen(text));
    free(text);
    return true;
}

}  // namespace

void sendEvent(DapSession* session, const char* event, json_t* body) {
    json_t* message = json_object();
    json_object_set_new(message, "type", jsonText("event"));
    json_object_set_new(message, "event", jsonText(event));
    if (body) json_object_set_new(message, "body", body);
    send(session, message);
}

void respond(DapSession* session, const Request* request, json_t* body) {
    json_t* message = json_object();
    json_object_set_new(message, "type", jsonText("response"));
    json_object_set_new(message, "request_seq", json_integer(request->seq));
    json_object_set_new(message, "success", json_true());
    json_object_set_new(message, "command", jsonText(request->command));
    if (body) json_object_set_new(message, "body", body);
    // The client waits for an answer to every request: a small one it gets.
    if (!send(session, message)) {
        respondError(session, request->seq, request->command, "The response to %s could not be written.",
                     request->command);
    }
}

void respondError(DapSession* session, int64_t seq, const char* command, const char* format, ...) {
    char text[DapErrorTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    json_t* message = json_object();
    json_object_set_new(message, "type", jsonText("response"));
    json_object_set_new(message, "request_seq", json_integer(seq));
    json_object_set_new(message, "success", json_false());
    json_object_set_new(message, "command", jsonText(command));
    json_object_set_new(message, "message", jsonText(text));
    json_t* error = json_object();
    json_object_set_new(error, "id", json_integer(1));
    json_object_set_new(error, "format", jsonText(text));
    json_object_set_new(error, "showUser", json_true());
    json_t* body = json_object();
    json_object_set_new(body, "error", error);
    json_object_set_new(message, "body", body);
    send(session, message);
}

}  // namespace dap
