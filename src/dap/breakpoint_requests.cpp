// Breakpoint requests: source, function, instruction, data and exception breakpoints.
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

// Frees the slots that earlier requests of this group took. The set requests call it before adding
// their list, because a request carries the whole new set; slots of other groups are left alone.
void clearGroup(DapSession* session, DapBreakpointGroup group) {
    for (int32_t i = 0; i < MaxBreakpoints; i++) {
        if (session->slotGroup[i] != group) continue;
        // This pointer must go before the slot does, or it would go on naming a deleted
        // breakpoint, or a later one put in the same slot.
        if (session->debug->hitBreakpoint == &session->debug->breakpoints[i]) session->debug->hitBreakpoint = nullptr;
        deleteBreakpoint(&session->debug->breakpoints[i], session->debug);
        session->slotGroup[i] = DapGroupNone;
    }
}

namespace {

// Builds one entry of the response and, on success, tags the slot with its group, which is how
// clearGroup finds it next time. Without a slot, message tells why; a null message then means that
// no fault was found but the table had no slot to give.
json_t* breakpointAnswer(DapSession* session, Breakpoint* slot, DapBreakpointGroup group, const char* message) {
    json_t* answer = json_object();
    if (slot) {
        int32_t index = (int32_t)(slot - session->debug->breakpoints);
        session->slotGroup[index] = group;
        json_object_set_new(answer, "id", json_integer(index + 1));
        json_object_set_new(answer, "verified", json_true());
        if (slot->breakpointType == BreakpointPC) {
            char reference[16];
            // Bank 3 and address 0x4100 give "03:4100"; AnyBank gives "0x4100".
            formatReference(slot->target.address, slot->bank, reference, sizeof(reference));
            json_object_set_new(answer, "instructionReference", jsonText(reference));
        }
    } else {
        json_object_set_new(answer, "verified", json_false());
        json_object_set_new(answer, "message", jsonText(message ? message : TableFull));
    }
    return answer;
}

// hitCondition: a decimal count, "from the Nth hit". False for anything else.
bool parseHitCondition(const json_t* breakpoint, int64_t* fromHit) {
    *fromHit = 0;
    // Absent, empty and all-blank conditions succeed with fromHit 0. A JSON number is refused,
    // since the count has to come as a string.
    const json_t* value = json_object_get(breakpoint, "hitCondition");
    if (!value) return true;
    if (!json_is_string(value)) return false;
    const char* text = json_string_value(value);
    while (*text == ' ') text++;
    if (!*text) return true;
    int64_t count = 0;
    for (; *text && *text != ' '; text++) {
        if (!isdigit((unsigned char)*text)) return false;
        count = count * 10 + (*text - '0');
        // Checked after each digit, so count stays far inside 64 bits however long the text is;
        // 1000000000 itself is still accepted.
        if (count > 1000000000) return false;
    }
    while (*text == ' ') text++;
    if (*text) return false;
    *fromHit = count;
    return true;
}

// A breakpoint request's entry may carry a condition Kaveo cannot evaluate.
const char* unsupportedCondition(const json_t* breakpoint, int64_t* fromHit) {
    const char* condition = stringArgument(breakpoint, "condition");
    if (condition && *condition) return "Conditions are not supported; use a hit count instead.";
    if (!parseHitCondition(breakpoint, fromHit)) return "A hit count is a whole number: stop from the Nth hit on.";
    return nullptr;
}

// Takes one entry from checks to answer: condition and hit count first, then the place, then the
// slot. Exactly one answer is appended whatever the outcome, so the answers keep the order and
// number of the request's entries.
void addPcBreakpointAnswer(DapSession* session, json_t* answers, const json_t* breakpoint, const char* where,
                           int64_t offset, DapBreakpointGroup group) {
    char message[DapErrorTextSize];
    int64_t fromHit = 0;
    const char* fault = unsupportedCondition(breakpoint, &fromHit);
    uint16_t address = 0;
    int32_t bank = AnyBank;
    if (!fault && (!where || !parseLocation(session, where, &address, &bank))) {
        snprintf(message, sizeof(message), "'%s' is no label or address.", where ? where : "");
        fault = message;
    }
    Breakpoint* slot = nullptr;
    if (!fault) {
        // The sum wraps to 16 bits and the bank stays the one parsed: 0x0150 with offset -16 gives
        // 0x0140, and 0xFFFF with offset 1 gives 0x0000.
        address = (uint16_t)(address + offset);
        slot = addBankedPcBreakpoint(session->debug, bank, address);
        if (slot) slot->fromHit = fromHit;
    }
    json_array_append_new(answers, breakpointAnswer(session, slot, group, fault));
}

}  // namespace

// Refuses each source breakpoint with the same message, and needs no machine for it. A missing
// list or one that is not an array counts as empty, and at most 4096 answers are built.
void handleSetBreakpoints(DapSession* session, const Request* request) {
    const json_t* list = json_object_get(request->arguments, "breakpoints");
    json_t* answers = json_array();
    size_t count = json_is_array(list) ? json_array_size(list) : 0;
    for (size_t i = 0; i < count && i < 4096; i++) {
        json_t* answer = json_object();
        json_object_set_new(answer, "verified", json_false());
        json_object_set_new(answer, "message", jsonText(NoLineInformation));
        json_array_append_new(answers, answer);
    }
    json_t* body = json_object();
    // The jansson calls ending in _new take over the reference they are given, so answers belongs
    // to body from here on and must not be released separately.
    json_object_set_new(body, "breakpoints", answers);
    respond(session, request, body);
}

namespace {

// Entry check shared by the set requests. On false the caller must return at once, leaving its
// group as it is; a list that is not an array has already been answered here. On true, *list is
// borrowed from the request.
bool breakpointList(DapSession* session, const Request* request, const json_t** list) {
    if (!needsMachine(session, request)) return false;
    *list = json_object_get(request->arguments, "breakpoints");
    if (!json_is_array(*list)) {
        respondError(session, request->seq, request->command, "\"breakpoints\" must be an array.");
        return false;
    }
    return true;
}

void respondBreakpoints(DapSession* session, const Request* request, json_t* answers) {
    refreshArming(session->debug);
    json_t* body = json_object();
    json_object_set_new(body, "breakpoints", answers);
    respond(session, request, body);
}

}  // namespace

void handleSetFunctionBreakpoints(DapSession* session, const Request* request) {
    const json_t* list = nullptr;
    if (!breakpointList(session, request, &list)) return;
    // Cleared only after the list has passed its check, so a malformed request leaves the earlier
    // breakpoints in place.
    clearGroup(session, DapGroupFunction);
    json_t* answers = json_array();
    size_t index;
    const json_t* breakpoint;
    json_array_foreach(list, index, breakpoint) {
        const char* name = stringArgument(breakpoint, "name");
        // parseLocation would also take a plain address, so names are held to the symbol table
        // first. A missing name passes this test and is refused in addPcBreakpointAnswer, which
        // gets a null where.
        if (name && !findLabel(session, name)) {
            char message[DapErrorTextSize];
            snprintf(message, sizeof(message), "No label named '%s' in the symbol file.", name);
            json_array_append_new(answers, breakpointAnswer(session, nullptr, DapGroupFunction, message));
            continue;
        }
        addPcBreakpointAnswer(session, answers, breakpoint, name, 0, DapGroupFunction);
    }
    respondBreakpoints(session, request, answers);
}

void handleSetInstructionBreakpoints(DapSession* session, const Request* request) {
    const json_t* list = nullptr;
    if (!breakpointList(session, request, &list)) return;
    clearGroup(session, DapGroupInstruction);
    json_t* answers = json_array();
    size_t index;
    const json_t* breakpoint;
    json_array_foreach(list, index, breakpoint) {
        int64_t offset = 0;
        integerArgument(breakpoint, "offset", &offset);
        addPcBreakpointAnswer(session, answers, breakpoint, stringArgument(breakpoint, "instructionReference"),
                              offset, DapGroupInstruction);
    }
    respondBreakpoints(session, request, answers);
}

namespace {

// "first" or "first-last", each a label or address.
bool parseRange(DapSession* session, const char* text, uint16_t* first, uint16_t* last) {
    char copy[160];
    snprintf(copy, sizeof(copy), "%s", text);
    int32_t bank = AnyBank;
    char* dash = strchr(copy, '-');
    if (dash) {
        *dash = 0;
        // Both ends are inclusive and may be equal, but a reversed range fails: "0xC000-0xC00F"
        // covers 16 addresses. The bank is read but not handed back.
        return parseLocation(session, copy, first, &bank) && parseLocation(session, dash + 1, last, &bank) &&
               *first <= *last;
    }
    if (!parseLocation(session, copy, first, &bank)) return false;
    *last = *first;
    return true;
}

}  // namespace

// Turns a name into the dataId that handleSetDataBreakpoints later parses with parseRange, so the
// id is written as one address or as first-last, the two forms parseRange reads. No breakpoint is
// set here.
void handleDataBreakpointInfo(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const char* name = stringArgument(request->arguments, "name");
    int64_t reference = 0;
    integerArgument(request->arguments, "variablesReference", &reference);
    uint16_t first = 0, last = 0;
    bool found = false;
    // With the I/O registers' reference the name is looked up as a register, with no reference it
    // is parsed as a range, and with another reference nothing is found.
    if (name && reference == IORegistersReference) {
        int32_t io = ioRegisterAddress(name);
        found = io >= 0;
        // For an unknown register io is negative and the cast gives no real address, but found is
        // false then, so neither end is used.
        first = last = (uint16_t)io;
    } else if (name && reference == 0) {
        found = parseRange(session, name, &first, &last);
    }
    json_t* body = json_object();
    if (found) {
        char id[32], description[160];
        if (first == last) {
            snprintf(id, sizeof(id), "0x%04X", first);
            snprintf(description, sizeof(description), "%s (0x%04X)", name, first);
        } else {
            snprintf(id, sizeof(id), "0x%04X-0x%04X", first, last);
            snprintf(description, sizeof(description), "%s (0x%04X-0x%04X)", name, first, last);
        }
        json_t* access = json_array();
        json_array_append_new(access, jsonText("read"));
        json_array_append_new(access, jsonText("write"));
        json_array_append_new(access, jsonText("readWrite"));
        json_object_set_new(body, "dataId", jsonText(id));
        json_object_set_new(body, "description", jsonText(description));
        json_object_set_new(body, "accessTypes", access);
        json_object_set_new(body, "canPersist", json_false());
    } else {
        // A null dataId tells the client that no data breakpoint can be set on this name; the
        // request itself still succeeds.
        json_object_set_new(body, "dataId", json_null());
        json_object_set_new(body, "description",
                            jsonText("Data breakpoints watch memory: name a label, an address or a range "
                                        "first-last."));
    }
    respond(session, request, body);
}

void handleSetDataBreakpoints(DapSession* session, const Request* request) {
    const json_t* list = nullptr;
    if (!breakpointList(session, request, &list)) return;
    clearGroup(session, DapGroupData);
    json_t* answers = json_array();
    size_t index;
    const json_t* breakpoint;
    json_array_foreach(list, index, breakpoint) {
        const char* id = stringArgument(breakpoint, "dataId");
        const char* accessType = stringArgument(breakpoint, "accessType");
        int64_t fromHit = 0;
        const char* fault = unsupportedCondition(breakpoint, &fromHit);
        uint16_t first = 0, last = 0;
        int32_t access = AccessWrite;
        if (accessType && !strcmp(accessType, "read")) access = AccessRead;
        else if (accessType && !strcmp(accessType, "readWrite")) access = AccessAny;
        else if (accessType && strcmp(accessType, "write")) fault = "The access type is read, write or readWrite.";
        // Tested last, so an unsupported condition or access type is reported ahead of a bad id.
        // With a fault from either source, no slot is taken.
        if (!fault && (!id || !parseRange(session, id, &first, &last))) fault = "The data id names no memory.";
        Breakpoint* slot = nullptr;
        if (!fault) {
            slot = addMemoryRangeBreakpoint(session->debug, first, last, access, ConditionAnyValue, 0);
            if (slot) slot->fromHit = fromHit;
        }
        json_array_append_new(answers, breakpointAnswer(session, slot, DapGroupData, fault));
    }
    respondBreakpoints(session, request, answers);
}

// No exception filters are declared; editors may send the request all the same.
void handleSetExceptionBreakpoints(DapSession* session, const Request* request) {
    json_t* body = json_object();
    json_object_set_new(body, "breakpoints", json_array());
    respond(session, request, body);
}

}  // namespace dap
