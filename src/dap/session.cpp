// Requests of the Debug Adapter Protocol applied to the machine, with the
// answers and events the editors expect. Every value from the client is
// checked for its type before use; anything else gets an error response.
#include "dap/session.h"

#include <jansson.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <strings.h>

#include "core/cpu.h"
#include "core/hardware_timing.h"
#include "core/inspect.h"
#include "core/mmu.h"
#include "core/step.h"
#include "debugger/disassembler.h"
#include "debugger/io_register_names.h"
#include "debugger/watch_list.h"
#include "foundation/memory.h"
#include "snapshots/frame.h"

namespace {

// Turns framed JSON messages from a debugger client into actions on a CPU, MMU and DebugState, and
// sends back responses and events. dapReceive takes whole frames out of the incoming bytes,
// dapHandleMessage checks the envelope and looks the command up in a table, and the handler
// answers through respond or respondError, both ending in send. Between messages dapRunSlice runs
// the machine and reports stops. DapSession holds the shared state: started, configured and
// running decide what may happen, and slotGroup ties breakpoint slots to the request that set
// them. dapBeginSession must come first and dapEndSession last.
constexpr int32_t ThreadId = 1;
// The scopes hand out these four references and the client sends them back to name a scope. They
// start at 1 because a variablesReference of 0 means a value without children.
constexpr int64_t RegistersReference = 1;
constexpr int64_t FlagsReference = 2;
constexpr int64_t IORegistersReference = 3;
constexpr int64_t WatchesReference = 4;
// The whole 16-bit address space, so a single read can return all of it.
constexpr int64_t MaxReadSize = 0x10000;
constexpr int32_t MaxDisassembleCount = 4096;
// The recorded call frames and one more for the place where the processor is now.
constexpr int32_t MaxStackFrames = MaxCallFrames + 1;

const char* const NoLineInformation =
    "Kaveo has no line information yet: set breakpoints on labels (function breakpoints) or on addresses "
    "(instruction breakpoints) instead.";
const char* const TableFull = "All 16 breakpoints are in use.";

// A JSON string of any bytes: texts cut inside a UTF-8 sequence, or labels
// with bytes that are not UTF-8, have those bytes shown as '?'.
json_t* jsonText(const char* text) {
    // json_string returns null for text that is not valid UTF-8, and json_object_set_new refuses a
    // null value, which would leave the key out of the message. The fallback copy is pure ASCII,
    // so it converts; it is cut to DapErrorTextSize - 1 characters.
    json_t* value = json_string(text);
    if (value) return value;
    char copy[DapErrorTextSize];
    size_t i = 0;
    for (; text[i] && i + 1 < sizeof(copy); i++) copy[i] = (unsigned char)text[i] < 0x80 ? text[i] : '?';
    copy[i] = 0;
    return json_string(copy);
}

// ---- output --------------------------------------------------------------

void send(DapSession* session, json_t* message) {
    json_object_set_new(message, "seq", json_integer(++session->seq));
    char* text = json_dumps(message, JSON_COMPACT);
    if (text) {
        dapWriteFrame(&session->output, text, (int64_t)strlen(text));
        free(text);
    }
    json_decref(message);
}

// A null body makes an event without one; otherwise the caller's reference to it passes into the
// message.
void sendEvent(DapSession* session, const char* event, json_t* body) {
    json_t* message = json_object();
    json_object_set_new(message, "type", jsonText("event"));
    json_object_set_new(message, "event", jsonText(event));
    if (body) json_object_set_new(message, "body", body);
    send(session, message);
}

// The request's seq and command, for its response.
struct Request {
    int64_t seq;
    // command and arguments borrow from the parsed message, which dapHandleMessage releases once
    // the handler returns, so a handler must not keep either.
    const char* command;
    json_t* arguments;  // an object, possibly empty
};

// A request is to be answered once, by this or by respondError. The reference to body is handed
// over, and null leaves the key out.
void respond(DapSession* session, const Request* request, json_t* body) {
    json_t* message = json_object();
    json_object_set_new(message, "type", jsonText("response"));
    json_object_set_new(message, "request_seq", json_integer(request->seq));
    json_object_set_new(message, "success", json_true());
    json_object_set_new(message, "command", jsonText(request->command));
    if (body) json_object_set_new(message, "body", body);
    send(session, message);
}

void respondError(DapSession* session, int64_t seq, const char* command, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void respondError(DapSession* session, int64_t seq, const char* command, const char* format, ...) {
    char text[DapErrorTextSize];
    va_list args;
    va_start(args, format);
    // Longer texts are cut to the buffer, possibly in the middle of a UTF-8 sequence; jsonText
    // then takes care of the broken bytes.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    json_t* message = json_object();
    json_object_set_new(message, "type", jsonText("response"));
    json_object_set_new(message, "request_seq", json_integer(seq));
    json_object_set_new(message, "success", json_false());
    json_object_set_new(message, "command", jsonText(command));
    json_object_set_new(message, "message", jsonText(text));
    // The text goes out twice: as the plain message above, and as a structured error in the body,
    // where showUser asks the editor to display it.
    json_t* error = json_object();
    json_object_set_new(error, "id", json_integer(1));
    json_object_set_new(error, "format", jsonText(text));
    json_object_set_new(error, "showUser", json_true());
    json_t* body = json_object();
    json_object_set_new(body, "error", error);
    json_object_set_new(message, "body", body);
    send(session, message);
}

// ---- reading arguments -----------------------------------------------------

const char* stringArgument(const json_t* object, const char* key) {
    // A value of the wrong type counts the same as a missing key and gives null. The string
    // belongs to object and lasts no longer than that does.
    const json_t* value = json_object_get(object, key);
    return json_is_string(value) ? json_string_value(value) : nullptr;
}

// Leaves *out alone on failure, so callers set their default first and may ignore the result. A
// number such as 4.0 is a real and not an integer to jansson, and is refused too.
bool integerArgument(const json_t* object, const char* key, int64_t* out) {
    const json_t* value = json_object_get(object, key);
    if (!json_is_integer(value)) return false;
    *out = (int64_t)json_integer_value(value);
    return true;
}

// The fallback also covers a value of another type: the number 1 is not taken for true.
bool boolArgument(const json_t* object, const char* key, bool fallback) {
    const json_t* value = json_object_get(object, key);
    return json_is_boolean(value) ? json_is_true(value) : fallback;
}

// Tells an absent key from one of the wrong type, which stringArgument cannot do. A JSON null
// counts as present.
bool hasArgument(const json_t* object, const char* key) { return json_object_get(object, key) != nullptr; }

// Accepts 1 to maxDigits hexadecimal digits and nothing after them. With maxDigits 4, "1F" gives
// 0x1F, while an empty text, "12345" and "1G" fail. *out is written on success alone.
bool parseHexDigits(const char* text, int32_t maxDigits, uint32_t* out) {
    if (!*text) return false;
    uint32_t value = 0;
    int32_t digits = 0;
    for (; *text; text++, digits++) {
        // digits reaches maxDigits when one digit too many is about to be read, so with the limit
        // of 4 that the callers use, value stays within 16 bits.
        if (!isxdigit((unsigned char)*text) || digits == maxDigits) return false;
        value = value * 16 + (uint32_t)(isdigit((unsigned char)*text) ? *text - '0' : (tolower(*text) - 'a' + 10));
    }
    *out = value;
    return true;
}

// ---- names and places ----------------------------------------------------

int32_t bankOfMapped(const DapSession* session, uint16_t address) {
    // A bank matters in 0x4000-0x7FFF, the switchable ROM area; elsewhere AnyBank makes
    // formatReference print a plain address.
    return address >= 0x4000 && address < 0x8000 ? (int32_t)mappedSymbolBank(session->mmu) : AnyBank;
}

// A linear search that respects case. Of two labels with the same name, the first in the table is
// found.
const Symbol* findLabel(const DapSession* session, const char* name) {
    for (int64_t i = 0; i < session->symbols.count; i++) {
        if (strcmp(session->symbols.symbols[i].name, name) == 0) return &session->symbols.symbols[i];
    }
    return nullptr;
}

// A place in memory as the client writes it: a label, "0xHHHH", "$HHHH",
// "BB:HHHH" (a ROM bank's address) or 1 to 4 hexadecimal digits. The bank is
// AnyBank unless the text or the label names one in 0x4000-0x7FFF.
bool parseLocation(const DapSession* session, const char* text, uint16_t* address, int32_t* bank) {
    *bank = AnyBank;
    // Labels are tried before numbers, so a label named BEEF hides the address that the bare
    // digits would give.
    if (const Symbol* label = findLabel(session, text)) {
        *address = (uint16_t)(label->key >> 16);
        // A symbol key holds the address in its upper 16 bits and the bank in the lower 16:
        // 0x41230003 is 0x4123 in bank 3. The bank is passed on in the switchable area, where it
        // tells apart labels that share an address.
        if (*address >= 0x4000 && *address < 0x8000) *bank = (int32_t)(label->key & 0xFFFF);
        return true;
    }
    uint32_t value = 0;
    const char* colon = strchr(text, ':');
    if (colon) {
        char bankText[8];
        size_t length = (size_t)(colon - text);
        // The bank part is copied so that it can be ended with a zero, hence the check against the
        // buffer first; parseHexDigits then limits it to 4 digits. "03:4123" gives bank 3 and
        // address 0x4123.
        if (length == 0 || length >= sizeof(bankText)) return false;
        memcpy(bankText, text, length);
        bankText[length] = 0;
        uint32_t bankValue = 0;
        if (!parseHexDigits(bankText, 4, &bankValue) || !parseHexDigits(colon + 1, 4, &value)) return false;
        *address = (uint16_t)value;
        // Outside the switchable area the bank is read and checked for its digits but dropped:
        // "03:1234" gives 0x1234 with AnyBank.
        if (value >= 0x4000 && value < 0x8000) *bank = (int32_t)bankValue;
        return true;
    }
    // Bare digits are hexadecimal here, unlike in parseValue: "100" is 0x0100, not one hundred.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    else if (text[0] == '$') text += 1;
    if (!parseHexDigits(text, 4, &value)) return false;
    *address = (uint16_t)value;
    return true;
}

// "0xHHHH", or "BB:HHHH" for an address in the switchable ROM bank.
void formatReference(uint16_t address, int32_t bank, char* text, size_t size) {
    // The result has a form that parseLocation reads back: bank 3 at 0x4123 is written "03:4123".
    if (bank != AnyBank && address >= 0x4000 && address < 0x8000) {
        snprintf(text, size, "%02X:%04X", bank, address);
    } else {
        snprintf(text, size, "0x%04X", address);
    }
}

// The label at or before address (in the bank it is seen in), as
// "label" or "label+0xN"; the address alone without one.
void describeAddress(const DapSession* session, uint16_t address, char* text, size_t size) {
    // The bank is compared further down only when address lies in 0x4000-0x7FFF, so the 0 used
    // elsewhere has no effect.
    uint16_t bank = address >= 0x4000 && address < 0x8000 ? mappedSymbolBank(session->mmu) : 0;
    const Symbol* best = nullptr;
    for (int64_t i = 0; i < session->symbols.count; i++) {
        const Symbol* symbol = &session->symbols.symbols[i];
        uint16_t symbolAddress = (uint16_t)(symbol->key >> 16);
        uint16_t symbolBank = (uint16_t)(symbol->key & 0xFFFF);
        // The areas are below 0x4000, 0x4000-0x7FFF, and 0x8000 and up. Labels of another area are
        // skipped, or an unlabelled place in RAM would be named after the last ROM label with a
        // large offset.
        bool sameArea = (symbolAddress < 0x4000) == (address < 0x4000) &&
                        (symbolAddress >= 0x8000) == (address >= 0x8000);
        if (!sameArea || symbolAddress > address) continue;
        if (address >= 0x4000 && address < 0x8000 && symbolBank != bank) continue;
        // Keeps the highest label that is not past address. The comparison is strict, so of
        // several labels at one address the first in the table stays.
        if (!best || (uint16_t)(best->key >> 16) < symbolAddress) best = symbol;
    }
    if (!best) {
        snprintf(text, size, "0x%04X", address);
    } else if ((uint16_t)(best->key >> 16) == address) {
        snprintf(text, size, "%s", best->name);
    } else {
        // With a label at 0x0150 and nothing nearer, address 0x0153 is written as the label's name
        // and +0x3.
        snprintf(text, size, "%s+0x%X", best->name, address - (uint16_t)(best->key >> 16));
    }
}

// isPair decides the width of a register: four hexadecimal digits and values up to 0xFFFF when
// true, two digits and 0xFF when false. SP and PC count as pairs in this sense.
struct RegisterName {
    const char* name;
    bool isPair;
};
// The order here is the order in which the variables are listed. A name added here also needs its
// own test in registerValue.
const RegisterName Registers[] = {{"A", false},  {"F", false},  {"B", false},  {"C", false},  {"D", false},
                                  {"E", false},  {"H", false},  {"L", false},  {"AF", true},  {"BC", true},
                                  {"DE", true},  {"HL", true},  {"SP", true},  {"PC", true}};

// name must be spelled as in the Registers table: the tests are exact, and whatever matches none
// of them is answered with PC. With H 0xC1 and L 0x23, "HL" gives 0xC123.
uint16_t registerValue(const CPU* cpu, const char* name) {
    auto pair = [](uint8_t high, uint8_t low) { return (uint16_t)(high << 8 | low); };
    if (!strcmp(name, "A")) return cpu->A;
    if (!strcmp(name, "F")) return cpu->F;
    if (!strcmp(name, "B")) return cpu->B;
    if (!strcmp(name, "C")) return cpu->C;
    if (!strcmp(name, "D")) return cpu->D;
    if (!strcmp(name, "E")) return cpu->E;
    if (!strcmp(name, "H")) return cpu->H;
    if (!strcmp(name, "L")) return cpu->L;
    if (!strcmp(name, "AF")) return pair(cpu->A, cpu->F);
    if (!strcmp(name, "BC")) return pair(cpu->B, cpu->C);
    if (!strcmp(name, "DE")) return pair(cpu->D, cpu->E);
    if (!strcmp(name, "HL")) return pair(cpu->H, cpu->L);
    if (!strcmp(name, "SP")) return cpu->SP;
    return cpu->PC;
}

// Case is ignored, so "hl" finds HL. Callers must go on with the entry's own name, which
// registerValue matches exactly, and not with what the user typed.
const RegisterName* findRegister(const char* name) {
    for (const RegisterName& candidate : Registers) {
        if (strcasecmp(candidate.name, name) == 0) return &candidate;
    }
    return nullptr;
}

// mask is the flag's bit in F: handleVariables tests it and handleSetVariable passes it to
// setFlag.
struct FlagName {
    const char* name;
    uint8_t mask;
};
const FlagName Flags[] = {{"Z", FlagZ}, {"N", FlagN}, {"H", FlagH}, {"C", FlagC}};

// A value the user typed: 0x.., $.., or decimal.
bool parseValue(const char* text, uint32_t* out) {
    while (*text == ' ') text++;
    // Each spelling is limited to 16 bits: "0x12", "$12" and "18" are all eighteen. Leading spaces
    // have been skipped by now, but trailing ones are refused.
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parseHexDigits(text + 2, 4, out);
    if (text[0] == '$') return parseHexDigits(text + 1, 4, out);
    if (!*text) return false;
    for (; *text; text++) {
        if (!isdigit((unsigned char)*text)) return false;
        value = value * 10 + (uint32_t)(*text - '0');
        // Checked after each digit, so value is at most 65535 before the next step and cannot
        // overflow its 32 bits, however long the text is.
        if (value > 0xFFFF) return false;
    }
    *out = value;
    return true;
}

// ---- base64 ----------------------------------------------------------------

const char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns a heap text that the caller frees. Three bytes become four characters, and a short last
// group is filled up with '='. The byte 0x4D alone makes chunk 0x4D0000, whose top two groups of
// six bits are 19 and 16, giving "TQ==". Size 0 gives an empty text.
char* encodeBase64(const uint8_t* data, int64_t size) {
    // Rounds up to whole groups and adds the terminator: 4 bytes need (4 + 2) / 3 * 4 + 1 = 9
    // characters.
    char* text = (char*)heapAllocOrExit((size_t)((size + 2) / 3 * 4 + 1));
    int64_t out = 0;
    for (int64_t i = 0; i < size; i += 3) {
        uint32_t chunk = (uint32_t)data[i] << 16;
        if (i + 1 < size) chunk |= (uint32_t)data[i + 1] << 8;
        if (i + 2 < size) chunk |= data[i + 2];
        text[out++] = Base64Digits[(chunk >> 18) & 63];
        text[out++] = Base64Digits[(chunk >> 12) & 63];
        text[out++] = i + 1 < size ? Base64Digits[(chunk >> 6) & 63] : '=';
        text[out++] = i + 2 < size ? Base64Digits[chunk & 63] : '=';
    }
    text[out] = 0;
    return text;
}

// Decodes into data (room for maxSize bytes); -1 for text that is not base64.
int64_t decodeBase64(const char* text, uint8_t* data, int64_t maxSize) {
    // bits counts the bits of chunk not yet stored. For "TQ==" the digits 19 and 16 make 19 << 6 |
    // 16 = 1232 with 12 bits, and 1232 >> 4 is the byte 0x4D; the 4 bits left over are dropped.
    // Bits that later shifts push out of the top of chunk have been stored by then.
    int64_t size = 0;
    uint32_t chunk = 0;
    int32_t bits = 0;
    for (; *text && *text != '='; text++) {
        const char* digit = strchr(Base64Digits, *text);
        // Spaces and line breaks are not among the digits, so text wrapped over several lines is
        // refused.
        if (!digit || !*text) return -1;
        chunk = chunk << 6 | (uint32_t)(digit - Base64Digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Tested before the store, so nothing is written past maxSize. Text that holds more
            // fails as a whole, though the bytes decoded so far are already in data.
            if (size == maxSize) return -1;
            data[size++] = (uint8_t)(chunk >> bits);
        }
    }
    for (; *text == '='; text++) {}
    // After the padding, the text has to end.
    return *text ? -1 : size;
}

// ---- machine state ----------------------------------------------------------

void clearGroup(DapSession* session, DapBreakpointGroup group) {
    for (int32_t i = 0; i < MaxBreakpoints; i++) {
        if (session->slotGroup[i] != group) continue;
        // A hit left pointing at an emptied slot would make reportStop describe a breakpoint that
        // is gone, or a new one that has since taken the slot.
        if (session->debug->hitBreakpoint == &session->debug->breakpoints[i]) session->debug->hitBreakpoint = nullptr;
        deleteBreakpoint(&session->debug->breakpoints[i], session->debug);
        session->slotGroup[i] = DapGroupNone;
    }
}

// Makes the client's record of one breakpoint and, if a slot was taken, marks it with its group so
// that clearGroup and reportStop can tell whose it is. A null slot means refused: message gives
// the reason, and a null message is answered with TableFull.
json_t* breakpointAnswer(DapSession* session, Breakpoint* slot, DapBreakpointGroup group, const char* message) {
    json_t* answer = json_object();
    if (slot) {
        int32_t index = (int32_t)(slot - session->debug->breakpoints);
        session->slotGroup[index] = group;
        // Ids are the slot index plus one, the same number reportStop sends in hitBreakpointIds,
        // which leaves 0 free to mean no breakpoint.
        json_object_set_new(answer, "id", json_integer(index + 1));
        json_object_set_new(answer, "verified", json_true());
        // Memory breakpoints have no instruction to point at, so this key goes with execution
        // breakpoints alone.
        if (slot->breakpointType == BreakpointPC) {
            char reference[16];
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
    // An absent or blank condition succeeds with *fromHit at 0. " 12 " gives 12, while "1 2", ">3"
    // and counts above 1000000000 fail and leave it at 0.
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
        if (count > 1000000000) return false;
    }
    while (*text == ' ') text++;
    if (*text) return false;
    *fromHit = count;
    return true;
}

// A breakpoint request's entry may carry a condition Kaveo cannot evaluate.
const char* unsupportedCondition(const json_t* breakpoint, int64_t* fromHit) {
    // Returns the fault to show the client, or null when the entry can be used, with fromHit then
    // filled in. The texts are constants, so the caller neither frees nor copies them.
    const char* condition = stringArgument(breakpoint, "condition");
    if (condition && *condition) return "Conditions are not supported; use a hit count instead.";
    if (!parseHitCondition(breakpoint, fromHit)) return "A hit count is a whole number: stop from the Nth hit on.";
    return nullptr;
}

// Appends one answer whatever happens, because the client matches answers to its breakpoints by
// position. The first fault found is the one reported: an unsupported condition, then a place that
// does not parse, then a full table.
void addPcBreakpointAnswer(DapSession* session, json_t* answers, const json_t* breakpoint, const char* where,
                           int64_t offset, DapBreakpointGroup group) {
    // Declared out here because fault may point to it until the answer is made at the end.
    char message[DapErrorTextSize];
    int64_t fromHit = 0;
    const char* fault = unsupportedCondition(breakpoint, &fromHit);
    uint16_t address = 0;
    int32_t bank = AnyBank;
    // where is null when the client left the key out or sent another type, so it is tested before
    // parseLocation reads it.
    if (!fault && (!where || !parseLocation(session, where, &address, &bank))) {
        snprintf(message, sizeof(message), "'%s' is no label or address.", where ? where : "");
        fault = message;
    }
    Breakpoint* slot = nullptr;
    if (!fault) {
        address = (uint16_t)(address + offset);
        slot = addBankedPcBreakpoint(session->debug, bank, address);
        // A null slot goes on without a fault, which breakpointAnswer words as a full table.
        if (slot) slot->fromHit = fromHit;
    }
    json_array_append_new(answers, breakpointAnswer(session, slot, group, fault));
}

// These variables are leaves, hence the reference 0. A memoryReference is given for values that
// live at an address, so that the editor can open memory there; null leaves it out.
json_t* variable(const char* name, const char* value, const char* memoryReference) {
    json_t* entry = json_object();
    json_object_set_new(entry, "name", jsonText(name));
    json_object_set_new(entry, "value", jsonText(value));
    json_object_set_new(entry, "variablesReference", json_integer(0));
    if (memoryReference) json_object_set_new(entry, "memoryReference", jsonText(memoryReference));
    return entry;
}

// Reads the register anew, so calling it after a change shows what the processor now holds: HL as
// "0xC123", A as "0x0F".
void formatRegister(const CPU* cpu, const RegisterName* reg, char* text, size_t size) {
    snprintf(text, size, reg->isPair ? "0x%04X" : "0x%02X", registerValue(cpu, reg->name));
}

// ---- stops and runs ---------------------------------------------------------

void sendStopped(DapSession* session, const char* reason, const char* description, int32_t breakpointId) {
    session->running = false;
    dapSendNewMessages(session);
    json_t* body = json_object();
    json_object_set_new(body, "reason", jsonText(reason));
    json_object_set_new(body, "threadId", json_integer(ThreadId));
    json_object_set_new(body, "allThreadsStopped", json_true());
    if (description) {
        json_object_set_new(body, "description", jsonText(description));
        json_object_set_new(body, "text", jsonText(description));
    }
    if (breakpointId > 0) {
        json_t* ids = json_array();
        json_array_append_new(ids, json_integer(breakpointId));
        json_object_set_new(body, "hitBreakpointIds", ids);
    }
    sendEvent(session, "stopped", body);
}

// After a run or step: the stop it reached, if any. True when it stopped.
bool reportStop(DapSession* session) {
    DebugState* debug = session->debug;
    const CPU* cpu = session->cpu;
    Breakpoint* hit = debug->hitBreakpoint;
    // sourceStop and runControlStop are members of DebugState beside the breakpoint table, so
    // these two stops are recognised by the address of the hit alone.
    if (hit == &debug->sourceStop) {
        sendStopped(session, "breakpoint", "LD B,B in the program", 0);
        return true;
    }
    if (hit == &debug->runControlStop) {
        sendStopped(session, "step", nullptr, 0);
        return true;
    }
    // A pointer is turned into an index only when it lies inside the table. slotGroup then tells
    // which request made the breakpoint, and with it the reason to send; a hit on slot 2 goes out
    // as id 3.
    if (hit && hit >= debug->breakpoints && hit < debug->breakpoints + MaxBreakpoints) {
        int32_t index = (int32_t)(hit - debug->breakpoints);
        switch (session->slotGroup[index]) {
        case DapGroupFunction: sendStopped(session, "function breakpoint", nullptr, index + 1); break;
        case DapGroupData: {
            char text[96];
            snprintf(text, sizeof(text), "Memory 0x%04X accessed", hit->target.address);
            sendStopped(session, "data breakpoint", text, index + 1);
            break;
        }
        case DapGroupInstruction: sendStopped(session, "instruction breakpoint", nullptr, index + 1); break;
        default: sendStopped(session, "breakpoint", nullptr, index + 1); break;
        }
        return true;
    }
    // Tested after the breakpoints, so a breakpoint hit takes precedence. handleExceptionInfo
    // keeps to the same order by requiring that hitBreakpoint is null.
    if (cpu->didHitIllegalOpcode) {
        char text[96];
        snprintf(text, sizeof(text), "Illegal opcode 0x%02X at 0x%04X", peekByte(cpu->PC, session->mmu), cpu->PC);
        sendStopped(session, "exception", text, 0);
        return true;
    }
    // No event was sent, and the caller decides what that means: stepOne sends a plain step,
    // dapNoteMachineState a pause, and dapRunSlice lets the game go on.
    return false;
}

// Marks the machine as running without executing anything; dapRunSlice does the work later. The
// old hit is cleared, or the next reportStop would announce it again.
void resume(DapSession* session) {
    session->debug->hitBreakpoint = nullptr;
    session->cpu->isPaused = false;
    session->running = true;
    refreshArming(session->debug);
}

// Executes one instruction at once rather than in a slice, and ends in one stopped event either
// way. The old hit is cleared first so that leaving a breakpoint is not reported as reaching it.
void stepOne(DapSession* session) {
    DebugState* debug = session->debug;
    debug->hitBreakpoint = nullptr;
    stepInstruction(session->cpu, session->mmu, debug, session->volume);
    dapSendNewMessages(session);
    if (!reportStop(session)) sendStopped(session, "step", nullptr, 0);
}

// Begins running once both launch (or attach) and configurationDone came.
void startWhenReady(DapSession* session) {
    // The launch or attach handler and handleConfigurationDone both lead here, and the first to
    // arrive returns at this test, so the client may send them in either order.
    if (!session->started || !session->configured) return;
    if (session->stopOnEntry) {
        session->cpu->isPaused = true;
        sendStopped(session, "entry", nullptr, 0);
    } else {
        resume(session);
    }
}

void armForClient(DapSession* session, bool record) {
    DebugState* debug = session->debug;
    debug->clientAttached = true;
    // Both need every instruction seen; without them a session with no
    // breakpoint runs the machine on its fast path (the stack then shows
    // only where the processor is).
    debug->keepCallStack = record;
    debug->callStack.depth = 0;  // calls made before the client came were not seen
    debug->recordingEnabled = record;
    refreshArming(debug);
    // Takes the log's total as already followed, so that the client gets what is logged from now
    // on and not the backlog.
    session->messagesFollowed = debug->messages.total;
    // handleInitialize has already announced supportsStepBack, before the record argument was
    // known; this event withdraws it.
    if (!record) {
        json_t* capabilities = json_object();
        json_object_set_new(capabilities, "supportsStepBack", json_false());
        json_t* body = json_object();
        json_object_set_new(body, "capabilities", capabilities);
        sendEvent(session, "capabilities", body);
    }
}

// ---- requests -----------------------------------------------------------------

using Handler = void (*)(DapSession* session, const Request* request);

json_t* capabilities() {
    json_t* body = json_object();
    const char* const supported[] = {
        "supportsConfigurationDoneRequest", "supportsFunctionBreakpoints", "supportsHitConditionalBreakpoints",
        "supportsEvaluateForHovers",        "supportsStepBack",            "supportsSetVariable",
        "supportsRestartRequest",           "supportsExceptionInfoRequest", "supportsTerminateRequest",
        "supportsDataBreakpoints",          "supportsReadMemoryRequest",   "supportsWriteMemoryRequest",
        "supportsDisassembleRequest",       "supportsInstructionBreakpoints",
    };
    // A name belongs in the list only while its request or field is handled here; by the protocol,
    // one left out counts as unsupported.
    for (const char* name : supported) json_object_set_new(body, name, json_true());
    json_object_set_new(body, "exceptionBreakpointFilters", json_array());
    return body;
}

void handleInitialize(DapSession* session, const Request* request) {
    // A repeated initialize is answered again, but the greeting is printed the first time alone.
    bool first = !session->initializeDone;
    session->initializeDone = true;
    respond(session, request, capabilities());
    if (first && session->greeting) dapSendOutput(session, "console", session->greeting);
}

// On false the error response has gone out, so the caller must return without sending another.
// After true, handlers use session->cpu and its companions without further checks.
bool needsMachine(DapSession* session, const Request* request) {
    if (session->started && session->cpu) return true;
    respondError(session, request->seq, request->command, "No game is running: launch or attach first.");
    return false;
}

void handleLaunch(DapSession* session, const Request* request) {
    const json_t* arguments = request->arguments;
    if (session->attachOnly) {
        respondError(session, request->seq, request->command,
                     "This port only accepts attach: a network client cannot name a program to load.");
        return;
    }
    if (session->started) {
        respondError(session, request->seq, request->command, "A game is already running in this session.");
        return;
    }
    // The arguments are checked before host.load is called, so a malformed launch is refused with
    // no program loaded.
    const char* program = stringArgument(arguments, "program");
    if (!program || !*program) {
        respondError(session, request->seq, request->command, "launch needs \"program\": the path of the ROM.");
        return;
    }
    // symbols of the wrong type is refused rather than ignored; stringArgument alone would make it
    // look absent and the .sym beside the ROM would be taken instead.
    if (hasArgument(arguments, "symbols") && !stringArgument(arguments, "symbols")) {
        respondError(session, request->seq, request->command, "\"symbols\" is the path of a symbol file.");
        return;
    }
    const char* timing = stringArgument(arguments, "timing");
    if (hasArgument(arguments, "timing") &&
        (!timing || (strcmp(timing, "specified") != 0 && strcmp(timing, "hardware") != 0))) {
        respondError(session, request->seq, request->command, "\"timing\" is \"specified\" or \"hardware\".");
        return;
    }
    char error[DapErrorTextSize] = "";
    // The host may have no load, or may fail with or without a reason in error; an empty one is
    // replaced by a general text. started is still false on this path, so the client can try
    // launch again.
    if (!session->host.load || !session->host.load(session->host.context, program, error, sizeof(error))) {
        respondError(session, request->seq, request->command, "Cannot run %s: %s", program,
                     error[0] ? error : "the ROM could not be loaded");
        return;
    }
    // The timing model, from power-on.
    if (timing && setTimingModel(session->mmu, strcmp(timing, "hardware") == 0 ? TimingHardware : TimingSpecified)) {
        resetMachine(session->cpu, session->mmu, session->debug);
    }
    // The symbol file: the one named, else the .sym beside the ROM if there is one.
    const char* symbols = stringArgument(arguments, "symbols");
    char besideRom[1040 + 8];
    // access is asked first so that a ROM with no .sym beside it starts without a notice. A file
    // that is there but cannot be loaded, like one the client named, gives the notice below, and
    // the launch goes on.
    if (!symbols && romSymbolPath(program, besideRom, sizeof besideRom) && access(besideRom, R_OK) == 0) {
        symbols = besideRom;
    }
    // Without a stack the host gave the labels with the machine.
    if (session->symbolStack) {
        // Emptied first, so that labels from an earlier table do not remain when there is no file
        // to load.
        session->symbols = {};
        if (symbols && loadSymbolFile(symbols, session->symbolStack, &session->symbols) != SymbolsLoaded) {
            dapSendOutput(session, "console", "The symbol file could not be used; going on without labels.\n");
        }
    }
    session->started = true;
    session->launched = true;
    session->stopOnEntry = boolArgument(arguments, "stopOnEntry", false);
    // The processor is held until startWhenReady lets it go, so breakpoints sent after the
    // initialized event are in place before the game runs.
    session->cpu->isPaused = true;
    armForClient(session, boolArgument(arguments, "record", true));
    respond(session, request, nullptr);
    // By the protocol, this event invites the client to send its breakpoints and then
    // configurationDone, so started and the arming must be settled before it goes out.
    sendEvent(session, "initialized", nullptr);
    // Does something only if configurationDone came before launch; otherwise that request starts
    // the game.
    startWhenReady(session);
}

// Joins a machine that is already in the session. launched stays false, which later makes
// handleDisconnect let the game go on instead of asking for the process to end.
void handleAttach(DapSession* session, const Request* request) {
    const json_t* arguments = request->arguments;
    if (hasArgument(arguments, "program") || hasArgument(arguments, "symbols")) {
        respondError(session, request->seq, request->command,
                     "attach cannot name a program or symbol file: it debugs the game that is running.");
        return;
    }
    if (session->started) {
        respondError(session, request->seq, request->command, "This session is already attached.");
        return;
    }
    if (!session->cpu) {
        respondError(session, request->seq, request->command, "No game is running to attach to: use launch.");
        return;
    }
    session->started = true;
    // Unlike in launch, isPaused is not touched here: the game keeps running or stays paused until
    // configurationDone has come.
    session->stopOnEntry = boolArgument(arguments, "stopOnEntry", false);
    armForClient(session, boolArgument(arguments, "record", true));
    respond(session, request, nullptr);
    sendEvent(session, "initialized", nullptr);
    if (session->configured) startWhenReady(session);
}

void handleConfigurationDone(DapSession* session, const Request* request) {
    respond(session, request, nullptr);
    // Repeating configurationDone gets an answer but does not start or stop the game a second
    // time.
    bool first = !session->configured;
    session->configured = true;
    if (first) startWhenReady(session);
}

// The machine is shown as one thread, under the same id that the stopped events name. It needs no
// machine, so a client may ask before launch.
void handleThreads(DapSession* session, const Request* request) {
    json_t* thread = json_object();
    json_object_set_new(thread, "id", json_integer(ThreadId));
    json_object_set_new(thread, "name", jsonText("Game Boy"));
    json_t* threads = json_array();
    json_array_append_new(threads, thread);
    json_t* body = json_object();
    json_object_set_new(body, "threads", threads);
    respond(session, request, body);
}

// line and column are 0 because there are no source lines; the editor finds its place through
// instructionPointerReference. That reference carries the bank mapped now when the address lies in
// 0x4000-0x7FFF.
json_t* stackFrame(DapSession* session, int64_t id, uint16_t address, bool isInterrupt) {
    char name[160], place[128], reference[16];
    describeAddress(session, address, place, sizeof(place));
    snprintf(name, sizeof(name), "%s%s", isInterrupt ? "(interrupt) " : "", place);
    formatReference(address, bankOfMapped(session, address), reference, sizeof(reference));
    json_t* frame = json_object();
    json_object_set_new(frame, "id", json_integer(id));
    json_object_set_new(frame, "name", jsonText(name));
    json_object_set_new(frame, "line", json_integer(0));
    json_object_set_new(frame, "column", json_integer(0));
    json_object_set_new(frame, "instructionPointerReference", jsonText(reference));
    return frame;
}

void handleStackTrace(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const CallStack* stack = &session->debug->callStack;
    // Calls are followed only while recording; otherwise only where the processor is.
    int64_t total = 1 + (session->debug->keepCallStack ? stack->depth : 0);
    int64_t start = 0, levels = 0;
    integerArgument(request->arguments, "startFrame", &start);
    integerArgument(request->arguments, "levels", &levels);
    if (start < 0) start = 0;
    // levels absent or 0 asks for all frames, and a value that is negative or too large is brought
    // to the same limit.
    if (levels <= 0 || levels > MaxStackFrames) levels = MaxStackFrames;
    json_t* frames = json_array();
    // i < total is tested first, so a huge startFrame ends the loop before start + levels is
    // worked out, where it could overflow.
    for (int64_t i = start; i < total && i < start + levels; i++) {
        if (i == 0) {
            json_array_append_new(frames, stackFrame(session, 0, session->cpu->PC, false));
        } else {
            // The newest call is the last entry, and frame 0 is the processor itself: with depth
            // 3, frame 1 is frames[2] and frame 3 is frames[0].
            const CallFrame* frame = &stack->frames[stack->depth - i];
            json_array_append_new(frames, stackFrame(session, i, frame->returnAddress, frame->isInterrupt));
        }
    }
    json_t* body = json_object();
    json_object_set_new(body, "stackFrames", frames);
    // The full number and not the number sent, so that the client knows whether there is more to
    // ask for.
    json_object_set_new(body, "totalFrames", json_integer(total));
    respond(session, request, body);
}

void handleScopes(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    struct {
        const char* name;
        int64_t reference;
        int64_t count;
    } const scopes[] = {{"Registers", RegistersReference, 14},
                        {"Flags", FlagsReference, 4},
                        {"I/O registers", IORegistersReference, 0},
                        {"Watches", WatchesReference, 0}};
    json_t* list = json_array();
    for (const auto& scope : scopes) {
        json_t* entry = json_object();
        json_object_set_new(entry, "name", jsonText(scope.name));
        if (scope.reference != WatchesReference) {
            json_object_set_new(entry, "presentationHint", jsonText("registers"));
        }
        json_object_set_new(entry, "variablesReference", json_integer(scope.reference));
        // An expensive scope is one the editor should not fetch unasked; here that is the I/O
        // registers alone.
        json_object_set_new(entry, "expensive", json_boolean(scope.reference == IORegistersReference));
        json_array_append_new(list, entry);
    }
    json_t* body = json_object();
    json_object_set_new(body, "scopes", list);
    respond(session, request, body);
}

// The watches the Watches window keeps for this game, read anew each time so
// that the editor sees the window's latest list.
void appendWatches(DapSession* session, json_t* list) {
    // The list is held on the heap for one request and released at the end. If the memory is
    // refused or the file does not load, the scope is simply shown empty.
    WatchList* watches = (WatchList*)generalAlloc(sizeof(WatchList), true);
    if (!watches) return;
    if (loadWatchFile(watches, session->saveName, nullptr)) {
        for (int32_t i = 0; i < watches->count; i++) {
            const Watch* watch = &watches->watches[i];
            uint8_t bytes[MaxWatchBytes];
            uint16_t start = 0;
            int32_t rangeLength = 0;
            int32_t count = readWatch(watch, &session->symbols, session->mmu, bytes, &start, &rangeLength);
            char value[MaxWatchBytes * 6 + 8], where[16];
            // A negative count marks a watch that could not be resolved. Its row is kept, without
            // a memory reference, so that the user sees which one it is.
            if (count < 0) {
                json_array_append_new(list, variable(watch->expression, "(label not known)", nullptr));
                continue;
            }
            formatWatchValue(watch->format, bytes, count, rangeLength == 0, value, sizeof value);
            snprintf(where, sizeof(where), "0x%04X", start);
            json_array_append_new(list, variable(watch->expression, value, where));
        }
    }
    generalFree(watches);
}

void handleVariables(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    int64_t reference = 0;
    integerArgument(request->arguments, "variablesReference", &reference);
    json_t* list = json_array();
    char value[32], reg[16];
    if (reference == RegistersReference) {
        for (const RegisterName& name : Registers) {
            formatRegister(session->cpu, &name, value, sizeof(value));
            json_array_append_new(list, variable(name.name, value, nullptr));
        }
    } else if (reference == FlagsReference) {
        for (const FlagName& flag : Flags) {
            json_array_append_new(list, variable(flag.name, (session->cpu->F & flag.mask) ? "1" : "0", nullptr));
        }
    } else if (reference == IORegistersReference) {
        // address is wider than 16 bits for the loop's sake: a uint16_t would wrap from 0xFFFF to
        // 0 and the loop would not end. Addresses without a register name are passed over.
        for (uint32_t address = 0xFF00; address <= 0xFFFF; address++) {
            if (!ioRegisterName((uint16_t)address, reg, sizeof(reg))) continue;
            char where[16];
            snprintf(value, sizeof(value), "0x%02X", peekByte((uint16_t)address, session->mmu));
            snprintf(where, sizeof(where), "0x%04X", address);
            json_array_append_new(list, variable(reg, value, where));
        }
    } else if (reference == WatchesReference) {
        appendWatches(session, list);
    } else {
        // On this path list has not been put into a body, so it must be released by hand.
        json_decref(list);
        respondError(session, request->seq, request->command, "No variables under reference %lld.",
                     (long long)reference);
        return;
    }
    json_t* body = json_object();
    json_object_set_new(body, "variables", list);
    respond(session, request, body);
}

void handleSetVariable(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    int64_t reference = 0;
    integerArgument(request->arguments, "variablesReference", &reference);
    const char* name = stringArgument(request->arguments, "name");
    const char* text = stringArgument(request->arguments, "value");
    uint32_t value = 0;
    // The value is parsed before the scope is looked at, so the branches below start from a number
    // of at most 0xFFFF and narrow it further where they need to.
    if (!name || !text || !parseValue(text, &value)) {
        respondError(session, request->seq, request->command,
                     "setVariable needs a name and a value written 0x12, $12 or 18.");
        return;
    }
    char shown[32];
    if (reference == RegistersReference) {
        const RegisterName* reg = findRegister(name);
        if (!reg || (!reg->isPair && value > 0xFF)) {
            respondError(session, request->seq, request->command, "%s takes a value up to %s.", name,
                         reg ? "0xFF" : "its size");
            return;
        }
        setRegister(session->cpu, session->debug, reg->name, (uint16_t)value);
        // Formats the register as read back after the change, not the text the user typed, so the
        // client shows what was really kept. The I/O branch does the same with peekByte.
        formatRegister(session->cpu, reg, shown, sizeof(shown));
    } else if (reference == FlagsReference) {
        const FlagName* flag = nullptr;
        for (const FlagName& candidate : Flags) {
            if (strcasecmp(candidate.name, name) == 0) flag = &candidate;
        }
        if (!flag || value > 1) {
            respondError(session, request->seq, request->command, "A flag is 0 or 1.");
            return;
        }
        setFlag(session->cpu, session->debug, flag->mask, value == 1);
        snprintf(shown, sizeof(shown), "%u", value);
    } else if (reference == IORegistersReference) {
        uint16_t address = 0;
        if (!ioRegisterAddress(name, &address) || value > 0xFF) {
            respondError(session, request->seq, request->command, "%s is no I/O register, or the value is past 0xFF.",
                         name);
            return;
        }
        pokeByte(address, (uint8_t)value, session->mmu, session->debug);
        snprintf(shown, sizeof(shown), "0x%02X", peekByte(address, session->mmu));
    } else {
        respondError(session, request->seq, request->command, "No variables under reference %lld.",
                     (long long)reference);
        return;
    }
    json_t* body = json_object();
    json_object_set_new(body, "value", jsonText(shown));
    json_object_set_new(body, "variablesReference", json_integer(0));
    respond(session, request, body);
}

void handleEvaluate(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const char* expression = stringArgument(request->arguments, "expression");
    if (!expression) {
        respondError(session, request->seq, request->command, "evaluate needs an expression.");
        return;
    }
    char text[128];
    // A copy is needed because the trimming and the bracket case below write into the text.
    // Expressions longer than 127 bytes are cut.
    snprintf(text, sizeof(text), "%s", expression);
    char* start = text;
    while (*start == ' ') start++;
    // Each trailing space is overwritten with a zero; the test end > start ends the loop on an
    // empty expression.
    for (char* end = start + strlen(start); end > start && end[-1] == ' ';) *--end = 0;
    char result[160], reference[16] = "";
    uint16_t address = 0, io = 0;
    int32_t bank = AnyBank;
    size_t length = strlen(start);
    // A length above 2 means there is at least one character between the brackets. The closing one
    // is overwritten, and the text after the opening one is the place to read: "[C000]" becomes
    // "C000".
    if (length > 2 && start[0] == '[' && start[length - 1] == ']') {
        start[length - 1] = 0;
        if (!parseLocation(session, start + 1, &address, &bank)) {
            respondError(session, request->seq, request->command, "'%s' is no label or address.", start + 1);
            return;
        }
        snprintf(result, sizeof(result), "0x%02X", peekByte(address, session->mmu));
        formatReference(address, bank, reference, sizeof(reference));
    } else if (const RegisterName* reg = findRegister(start)) {
        // Registers are tried before places, so "BC" and "a" mean registers. "0xBC" or "[BC]" asks
        // for memory instead.
        formatRegister(session->cpu, reg, result, sizeof(result));
    } else if (parseLocation(session, start, &address, &bank)) {
        formatReference(address, bank, reference, sizeof(reference));
        // A bare place shows both where it is and the byte there, for example "0xC000 = [0x1F]".
        snprintf(result, sizeof(result), "%s = [0x%02X]", reference, peekByte(address, session->mmu));
    } else if (ioRegisterAddress(start, &io)) {
        // I/O names come last, so a label or a run of hexadecimal digits with the same spelling is
        // taken first.
        snprintf(result, sizeof(result), "0x%02X", peekByte(io, session->mmu));
        formatReference(io, AnyBank, reference, sizeof(reference));
    } else {
        respondError(session, request->seq, request->command,
                     "'%s' is no register, label, address or [address].", start);
        return;
    }
    json_t* body = json_object();
    json_object_set_new(body, "result", jsonText(result));
    json_object_set_new(body, "variablesReference", json_integer(0));
    // reference is still empty for a processor register, the one kind of result that has no
    // address.
    if (reference[0]) json_object_set_new(body, "memoryReference", jsonText(reference));
    respond(session, request, body);
}

void handleContinue(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    json_t* body = json_object();
    json_object_set_new(body, "allThreadsContinued", json_true());
    // The response goes out before the game is set going, so that a stop cannot reach the client
    // ahead of the answer to its request.
    respond(session, request, body);
    cancelRunControl(session->debug);
    resume(session);
}

void handlePause(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    // Pausing a stopped game is answered but gives no second stopped event.
    if (!session->running) return;
    cancelRunControl(session->debug);
    session->cpu->isPaused = true;
    sendStopped(session, "pause", nullptr, 0);
}

void handleNext(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    session->debug->hitBreakpoint = nullptr;
    // startStepOver tells whether the step needs a run, which ends later at runControlStop. If
    // not, one instruction is the whole step and its stop is sent now.
    if (startStepOver(session->cpu, session->mmu, session->debug)) {
        resume(session);
    } else {
        stepOne(session);
    }
}

void handleStepIn(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    stepOne(session);
}

void handleStepOut(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    // Sets up the stop; the run itself happens in later slices, and reportStop then sends a plain
    // step unless a breakpoint is hit on the way.
    startStepOut(session->cpu, session->debug);
    resume(session);
}

// Gate for both requests that go back. On false the client has been told the first reason that
// applies, so the caller returns without answering. The checks run from cheap flags to the history
// itself: a running game, a session without recording, then nothing to go back to.
bool canStepBack(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return false;
    if (session->running) {
        respondError(session, request->seq, request->command, "Pause the game before stepping back.");
        return false;
    }
    if (!session->debug->recordingEnabled) {
        respondError(session, request->seq, request->command,
                     "Stepping back needs the recording, which this session turned off.");
        return false;
    }
    if (!canStepBackInHistory(session->cpu, session->debug)) {
        respondError(session, request->seq, request->command,
                     "Nothing recorded to step back to (an edit, a reset or a rewind ends the recording).");
        return false;
    }
    return true;
}

// A run through the history that went otherwise than recorded leaves the
// machine where it was and ends the history: the client hears why.
void reportHistoryFailure(DapSession* session) {
    session->cpu->isPaused = true;
    sendStopped(session, "step", historyStartNotice(session->debug), 0);
}

void handleStepBack(DapSession* session, const Request* request) {
    if (!canStepBack(session, request)) return;
    respond(session, request, nullptr);
    DebugState* debug = session->debug;
    debug->hitBreakpoint = nullptr;
    int32_t result = stepBackInHistory(session->cpu, session->mmu, debug, session->volume);
    // reportHistoryFailure sends the stopped event itself, so the return keeps the request to a
    // single one.
    if (result == HistoryReplayFailed) {
        reportHistoryFailure(session);
        return;
    }
    session->cpu->isPaused = true;
    sendStopped(session, "step", nullptr, 0);
}

// Back through the history to the latest earlier point where a breakpoint
// would have stopped the game, or to the history's start.
void handleReverseContinue(DapSession* session, const Request* request) {
    if (!canStepBack(session, request)) return;
    respond(session, request, nullptr);
    DebugState* debug = session->debug;
    debug->hitBreakpoint = nullptr;
    int32_t slot = -1;
    int32_t result = reverseContinueInHistory(session->cpu, session->mmu, debug, session->volume, &slot);
    session->cpu->isPaused = true;
    if (result == HistoryReplayFailed) {
        reportHistoryFailure(session);
        return;
    }
    if (result == HistoryMoved) {
        // After a move, a slot still at -1 stands for LD B,B, which takes no place in the table.
        // Setting hitBreakpoint to match lets reportStop choose the reason and id just as it does
        // for a forward run.
        debug->hitBreakpoint = slot >= 0 ? &debug->breakpoints[slot] : &debug->sourceStop;
        if (reportStop(session)) return;
    }
    sendStopped(session, "step", "The start of the history: no breakpoint stops earlier in it.", 0);
}

void handleSetBreakpoints(DapSession* session, const Request* request) {
    const json_t* list = json_object_get(request->arguments, "breakpoints");
    json_t* answers = json_array();
    size_t count = json_is_array(list) ? json_array_size(list) : 0;
    // Source lines cannot be resolved, yet the client expects an answer for its entries by
    // position, so each gets the same refusal. The fixed bound limits the size of the response.
    for (size_t i = 0; i < count && i < 4096; i++) {
        json_t* answer = json_object();
        json_object_set_new(answer, "verified", json_false());
        json_object_set_new(answer, "message", jsonText(NoLineInformation));
        json_array_append_new(answers, answer);
    }
    json_t* body = json_object();
    json_object_set_new(body, "breakpoints", answers);
    respond(session, request, body);
}

// Entry check of the three requests that fill breakpoint slots. It runs before clearGroup, so a
// request without a proper array leaves the old breakpoints in place. *list is borrowed from the
// request and must not be released.
bool breakpointList(DapSession* session, const Request* request, const json_t** list) {
    if (!needsMachine(session, request)) return false;
    *list = json_object_get(request->arguments, "breakpoints");
    if (!json_is_array(*list)) {
        respondError(session, request->seq, request->command, "\"breakpoints\" must be an array.");
        return false;
    }
    return true;
}

// The arming is refreshed once, after the whole list is in, and also for an empty list, since
// clearGroup may have removed breakpoints. The reference to answers is handed over.
void respondBreakpoints(DapSession* session, const Request* request, json_t* answers) {
    refreshArming(session->debug);
    json_t* body = json_object();
    json_object_set_new(body, "breakpoints", answers);
    respond(session, request, body);
}

void handleSetFunctionBreakpoints(DapSession* session, const Request* request) {
    const json_t* list = nullptr;
    if (!breakpointList(session, request, &list)) return;
    // The request carries the full list of its kind, so the old group goes first; that also frees
    // its slots for the new entries.
    clearGroup(session, DapGroupFunction);
    json_t* answers = json_array();
    size_t index;
    const json_t* breakpoint;
    json_array_foreach(list, index, breakpoint) {
        const char* name = stringArgument(breakpoint, "name");
        // parseLocation would also take "C000" as an address, but a function breakpoint has to
        // name a label, so that is checked here. A null name goes on to addPcBreakpointAnswer,
        // which words the fault.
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
        // The result can be ignored: without an offset in the entry, the 0 set above stays.
        integerArgument(breakpoint, "offset", &offset);
        addPcBreakpointAnswer(session, answers, breakpoint, stringArgument(breakpoint, "instructionReference"),
                              offset, DapGroupInstruction);
    }
    respondBreakpoints(session, request, answers);
}

// "first" or "first-last", each a label or address.
bool parseRange(DapSession* session, const char* text, uint16_t* first, uint16_t* last) {
    // Works on a copy because the dash is overwritten with a zero to split the two ends.
    // "C000-C0FF" gives 0xC000 and 0xC0FF, a reversed range fails, and a single place becomes both
    // first and last.
    char copy[160];
    snprintf(copy, sizeof(copy), "%s", text);
    int32_t bank = AnyBank;
    char* dash = strchr(copy, '-');
    if (dash) {
        *dash = 0;
        return parseLocation(session, copy, first, &bank) && parseLocation(session, dash + 1, last, &bank) &&
               *first <= *last;
    }
    if (!parseLocation(session, copy, first, &bank)) return false;
    *last = *first;
    return true;
}

void handleDataBreakpointInfo(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const char* name = stringArgument(request->arguments, "name");
    int64_t reference = 0;
    integerArgument(request->arguments, "variablesReference", &reference);
    uint16_t first = 0, last = 0;
    bool found = false;
    // In the I/O scope the name is a register; without a reference it is an expression the user
    // typed. Other references leave found false, and the client gets a null dataId, the protocol's
    // way to say that no data breakpoint is possible, in a response that still succeeds.
    if (name && reference == IORegistersReference) {
        found = ioRegisterAddress(name, &first);
        last = first;
    } else if (name && reference == 0) {
        found = parseRange(session, name, &first, &last);
    }
    json_t* body = json_object();
    if (found) {
        char id[32], description[160];
        if (first == last) {
            // The id is written so that parseRange can read it back when the client returns it in
            // setDataBreakpoints, which is why no table of ids is kept.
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
        // Writes are watched when the client names no access type.
        int32_t access = AccessWrite;
        if (accessType && !strcmp(accessType, "read")) access = AccessRead;
        else if (accessType && !strcmp(accessType, "readWrite")) access = AccessAny;
        else if (accessType && strcmp(accessType, "write")) fault = "The access type is read, write or readWrite.";
        if (!fault && (!id || !parseRange(session, id, &first, &last))) fault = "The data id names no memory.";
        Breakpoint* slot = nullptr;
        if (!fault) {
            slot = addMemoryRangeBreakpoint(session->debug, first, last, access, ConditionAnyValue, 0);
            if (slot) slot->fromHit = fromHit;
        }
        // Refused entries are answered too, so that the answers stay in step with the list.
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

void handleExceptionInfo(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const CPU* cpu = session->cpu;
    // An illegal opcode counts as the reason for the stop only if no breakpoint hit stands in
    // front of it, the same order reportStop uses.
    if (!cpu->didHitIllegalOpcode || session->debug->hitBreakpoint) {
        respondError(session, request->seq, request->command, "The game did not stop at an exception.");
        return;
    }
    char text[96];
    snprintf(text, sizeof(text), "Illegal opcode 0x%02X at 0x%04X: the processor stops here.",
             peekByte(cpu->PC, session->mmu), cpu->PC);
    json_t* body = json_object();
    json_object_set_new(body, "exceptionId", jsonText("illegal-opcode"));
    json_object_set_new(body, "description", jsonText(text));
    json_object_set_new(body, "breakMode", jsonText("always"));
    respond(session, request, body);
}

void handleRestart(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    respond(session, request, nullptr);
    // Noted before the reset, because a game that was paused at the time is to stay paused at its
    // start even without stopOnEntry.
    bool wasRunning = session->running;
    resetMachine(session->cpu, session->mmu, session->debug);
    // Calls recorded before the reset belong to a run that is over and would show up as false
    // frames.
    session->debug->callStack.depth = 0;
    if (session->stopOnEntry || !wasRunning) {
        session->cpu->isPaused = true;
        sendStopped(session, "entry", nullptr, 0);
    } else {
        resume(session);
    }
}

// Reads the place named by the memory and disassembly requests. On true *address holds the final
// address, offset included; on false the error response has gone out and *address must not be
// used.
bool readReference(DapSession* session, const Request* request, uint16_t* address) {
    const char* reference = stringArgument(request->arguments, "memoryReference");
    int32_t bank = AnyBank;
    int64_t offset = 0;
    integerArgument(request->arguments, "offset", &offset);
    if (!reference || !parseLocation(session, reference, address, &bank) || offset < -0xFFFF || offset > 0xFFFF) {
        respondError(session, request->seq, request->command, "The memory reference names no address.");
        return false;
    }
    // Added in 64 bits, so that a sum outside the address space is seen and refused instead of
    // wrapping: 0xFFF0 with offset 32 gives 0x10010 and an error.
    int64_t where = (int64_t)*address + offset;
    if (where < 0 || where > 0xFFFF) {
        respondError(session, request->seq, request->command, "The address is outside 0x0000-0xFFFF.");
        return false;
    }
    *address = (uint16_t)where;
    return true;
}

void handleReadMemory(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    uint16_t address = 0;
    if (!readReference(session, request, &address)) return;
    int64_t count = 0;
    integerArgument(request->arguments, "count", &count);
    if (count < 0) count = 0;
    if (count > MaxReadSize) count = MaxReadSize;
    // Bytes past 0xFFFF do not exist: from 0xFFF0 a count of 32 is cut to 16, and the remaining 16
    // go into unreadableBytes.
    int64_t readable = 0x10000 - (int64_t)address;
    if (readable > count) readable = count;
    // At least one byte is asked for, so that a count of 0 does not lead to an allocation of size
    // 0.
    uint8_t* bytes = (uint8_t*)heapAllocOrExit((size_t)(readable > 0 ? readable : 1));
    // peekByte is used throughout for showing memory.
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
    // Passed to decodeBase64 as the limit, so data that would run past 0xFFFF is refused before a
    // single byte is written. The buffer covers the largest room, the one from address 0.
    int64_t room = 0x10000 - (int64_t)address;
    uint8_t* bytes = (uint8_t*)heapAllocOrExit(0x10000);
    int64_t size = data ? decodeBase64(data, bytes, room) : -1;
    if (size < 0) {
        free(bytes);
        respondError(session, request->seq, request->command,
                     "\"data\" must be base64 bytes that fit below 0x10000.");
        return;
    }
    int64_t written = 0;
    for (; written < size; written++) {
        // The write ends at the first byte that cannot be poked. Earlier bytes stay written, and
        // the response still succeeds with their number.
        if (pokeByte((uint16_t)(address + written), bytes[written], session->mmu, session->debug) == PokeNotPossible) {
            break;
        }
    }
    free(bytes);
    json_t* body = json_object();
    json_object_set_new(body, "bytesWritten", json_integer(written));
    respond(session, request, body);
    // Tells the client which bytes changed so that it can refresh its views. If nothing was
    // written there is nothing to refresh, and no event goes out.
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

json_t* instructionEntry(DapSession* session, int64_t line, int64_t lineCount) {
    json_t* entry = json_object();
    char text[64];
    // Lines before the start or past the end of the listing become placeholders marked invalid, so
    // that the client gets the number of entries it asked for.
    if (line < 0 || line >= lineCount) {
        json_object_set_new(entry, "address", jsonText(line < 0 ? "0x0000" : "0xFFFF"));
        json_object_set_new(entry, "instruction", jsonText(""));
        json_object_set_new(entry, "presentationHint", jsonText("invalid"));
        return entry;
    }
    uint16_t address = session->lineAddresses[line];
    int64_t next = line + 1 < lineCount ? session->lineAddresses[line + 1] : 0x10000;
    // A line's bytes run up to the next line's address. If that is not higher, the end of the
    // address space is taken, so the loop below has a range that moves forward.
    if (next <= address) next = 0x10000;
    char bytes[16] = "";
    // Characters used grow as 2, 5, 8, 11, 14, and the loop stops once used + 4 reaches 16, so at
    // most five bytes are shown and the text keeps its terminator.
    for (int64_t a = address, used = 0; a < next && used + 4 < (int64_t)sizeof(bytes); a++) {
        used += snprintf(bytes + used, sizeof(bytes) - (size_t)used, used ? " %02X" : "%02X",
                         peekByte((uint16_t)a, session->mmu));
    }
    formatReference(address, bankOfMapped(session, address), text, sizeof(text));
    json_object_set_new(entry, "address", jsonText(text));
    json_object_set_new(entry, "instructionBytes", jsonText(bytes));
    // lineTexts is indexed by address, unlike lineAddresses, which is indexed by line.
    json_object_set_new(entry, "instruction", jsonText(session->lineTexts[address]));
    if (const Symbol* label = findSymbol(&session->symbols, address, session->mmu)) {
        json_object_set_new(entry, "symbol", jsonText(label->name));
    }
    return entry;
}

// The listing decoded from address 0 and restarted at every label, so a line
// before the asked address is found by going back through known boundaries.
void handleDisassemble(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    uint16_t address = 0;
    if (!readReference(session, request, &address)) return;
    int64_t instructionOffset = 0, count = 0;
    integerArgument(request->arguments, "instructionOffset", &instructionOffset);
    // instructionOffset is bounded along with the count, so the line numbers worked out below
    // cannot overflow. It is counted in instructions, and may be negative to ask for lines before
    // the address.
    if (!integerArgument(request->arguments, "instructionCount", &count) || count < 0 ||
        count > MaxDisassembleCount || instructionOffset < -0x10000 || instructionOffset > 0x10000) {
        respondError(session, request->seq, request->command, "instructionCount must be 0 to %d.",
                     MaxDisassembleCount);
        return;
    }
    // Allocated when first needed, with room for one line at each address, and reused by later
    // requests; dapEndSession frees both.
    if (!session->lineAddresses) {
        session->lineAddresses = (uint16_t*)heapAllocOrExit(sizeof(uint16_t) * 0x10000);
        session->lineTexts = (char(*)[32])heapAllocOrExit(32 * 0x10000);
    }
    // Rebuilt for each request, since memory and the mapped bank may have changed since the last
    // one.
    int64_t lineCount = buildDisassemblyListing(session->mmu, &session->symbols, session->lineAddresses,
                                                session->lineTexts);
    // The line holding the address: the last that starts at or before it.
    int64_t low = 0, high = lineCount - 1;
    while (low < high) {
        // Rounding up is what ends the loop: with low 3 and high 4, rounding down would give
        // middle 3, and low = middle would change nothing.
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

// Gives the machine back as if no client had been there: breakpoints the client set, run control,
// recording and its history all go. dapEndSession calls it again after a disconnect, when the
// groups are already empty, or with no machine set, when it returns at once.
void detach(DapSession* session) {
    if (!session->debug) return;
    // Relies on the enum's order: a group is cleared only if its value lies from DapGroupFunction
    // to DapGroupData.
    for (int32_t group = DapGroupFunction; group <= DapGroupData; group++) clearGroup(session, (DapBreakpointGroup)group);
    DebugState* debug = session->debug;
    cancelRunControl(debug);
    debug->clientAttached = false;
    debug->keepCallStack = false;
    debug->recordingEnabled = false;
    releaseHistory(debug);
    debug->hitBreakpoint = nullptr;
    // Comes last, so that the arming is worked out from the cleared flags and the emptied slots.
    refreshArming(debug);
}

void handleDisconnect(DapSession* session, const Request* request) {
    respond(session, request, nullptr);
    // Sets a flag and ends nothing by itself. A launched game is meant to end with its session,
    // while an attached one goes on below.
    session->terminateProcess = session->launched;
    if (!session->launched && session->cpu) {
        // The game goes on without its debugger.
        detach(session);
        // Let go even if the client had paused it, since no client would be left to resume it.
        session->cpu->isPaused = false;
    }
    session->running = false;
    // Makes dapReceive return false and dapHandleMessage refuse further known requests.
    session->ended = true;
}

void handleTerminate(DapSession* session, const Request* request) {
    respond(session, request, nullptr);
    // The exited event is sent for a program this session launched; for an attached game the
    // client hears terminated alone.
    if (session->launched) {
        session->running = false;
        json_t* body = json_object();
        json_object_set_new(body, "exitCode", json_integer(0));
        sendEvent(session, "exited", body);
    }
    sendEvent(session, "terminated", nullptr);
}

struct Command {
    const char* name;
    Handler handler;
    // False for initialize itself and for disconnect, so that a client can leave without having
    // begun.
    bool needsInitialize;
};
const Command Commands[] = {
    {"initialize", handleInitialize, false},
    {"launch", handleLaunch, true},
    {"attach", handleAttach, true},
    {"configurationDone", handleConfigurationDone, true},
    {"threads", handleThreads, true},
    {"stackTrace", handleStackTrace, true},
    {"scopes", handleScopes, true},
    {"variables", handleVariables, true},
    {"setVariable", handleSetVariable, true},
    {"evaluate", handleEvaluate, true},
    {"continue", handleContinue, true},
    {"pause", handlePause, true},
    {"next", handleNext, true},
    {"stepIn", handleStepIn, true},
    {"stepOut", handleStepOut, true},
    {"stepBack", handleStepBack, true},
    {"reverseContinue", handleReverseContinue, true},
    {"setBreakpoints", handleSetBreakpoints, true},
    {"setFunctionBreakpoints", handleSetFunctionBreakpoints, true},
    {"setInstructionBreakpoints", handleSetInstructionBreakpoints, true},
    {"dataBreakpointInfo", handleDataBreakpointInfo, true},
    {"setDataBreakpoints", handleSetDataBreakpoints, true},
    {"exceptionInfo", handleExceptionInfo, true},
    {"setExceptionBreakpoints", handleSetExceptionBreakpoints, true},
    {"restart", handleRestart, true},
    {"readMemory", handleReadMemory, true},
    {"writeMemory", handleWriteMemory, true},
    {"disassemble", handleDisassemble, true},
    {"disconnect", handleDisconnect, false},
    {"terminate", handleTerminate, true},
};

}  // namespace

// Wipes the whole struct, so a session used before must go through dapEndSession first or its
// buffers are lost. A null symbolStack means that launch leaves the labels as they were given with
// the machine.
void dapBeginSession(DapSession* session, const DapHost* host, bool attachOnly, MemoryStack* symbolStack) {
    *session = {};
    session->host = *host;
    session->attachOnly = attachOnly;
    session->symbolStack = symbolStack;
    session->volume = 50;
}

// Gives the session the machine that its handlers work on. A null symbols becomes an empty table,
// so label searches need no test for a missing one.
void dapUseMachine(DapSession* session, CPU* cpu, MMU* mmu, DebugState* debug, const SymbolTable* symbols) {
    session->cpu = cpu;
    session->mmu = mmu;
    session->debug = debug;
    session->symbols = symbols ? *symbols : SymbolTable{};
}

void dapEndSession(DapSession* session) {
    // Goes first, while the session still points to the debug state it has to clean up.
    detach(session);
    dapReleaseReader(&session->reader);
    dapReleaseBytes(&session->output);
    // Both are null if disassemble was not used, which free accepts. They are set to null
    // afterwards so that a second call does not free them twice.
    free(session->lineAddresses);
    free(session->lineTexts);
    session->lineAddresses = nullptr;
    session->lineTexts = nullptr;
}

void dapHandleMessage(DapSession* session, const char* body, int64_t size) {
    json_error_t error;
    // JSON_REJECT_DUPLICATES makes an object with a repeated key an error; otherwise the last
    // value would quietly win.
    json_t* root = json_loadb(body, (size_t)size, JSON_REJECT_DUPLICATES, &error);
    if (!root) {
        // There is no message to take a seq from, so the error goes out with request_seq 0.
        respondError(session, 0, "unknown", "The message is not JSON: %s (line %d).", error.text, error.line);
        return;
    }
    int64_t seq = 0;
    const char* type = stringArgument(root, "type");
    const char* command = stringArgument(root, "command");
    // Looking up a key in something that is no object gives null, so the reads above work on
    // whatever was parsed, and its type is judged here. seq keeps its 0 if it could not be read,
    // and the error then carries that.
    if (!json_is_object(root) || !integerArgument(root, "seq", &seq) || !type || strcmp(type, "request") != 0 ||
        !command) {
        respondError(session, seq, command ? command : "unknown",
                     "A request is an object with a whole-number \"seq\", \"type\": \"request\" and a \"command\".");
        json_decref(root);
        return;
    }
    json_t* arguments = json_object_get(root, "arguments");
    if (arguments && !json_is_object(arguments) && !json_is_null(arguments)) {
        respondError(session, seq, command, "\"arguments\" must be an object.");
        json_decref(root);
        return;
    }
    // Stands in when arguments is absent or null, so that handlers can look up keys without a test
    // of their own.
    json_t* empty = json_object();
    Request request = {seq, command, json_is_object(arguments) ? arguments : empty};
    const Command* found = nullptr;
    for (const Command& candidate : Commands) {
        if (strcmp(candidate.name, command) == 0) found = &candidate;
    }
    // The order decides which error is sent: an unknown name first, then a missing initialize,
    // then a session that has ended.
    if (!found) {
        respondError(session, seq, command, "Kaveo does not know the request '%s'.", command);
    } else if (found->needsInitialize && !session->initializeDone) {
        respondError(session, seq, command, "The first request must be initialize.");
    } else if (session->ended) {
        respondError(session, seq, command, "The session has ended.");
    } else {
        found->handler(session, &request);
    }
    // Released only now, because the request and its command point into these two.
    json_decref(empty);
    json_decref(root);
}

// data may hold part of a message or several at once; an incomplete one waits in the reader for
// the next call. False means that no more input is of use: the framing is broken or the session
// has ended.
bool dapReceive(DapSession* session, const char* data, int64_t count) {
    dapFeed(&session->reader, data, count);
    for (;;) {
        const char* body = nullptr;
        int64_t size = 0;
        DapFrameResult result = dapNextFrame(&session->reader, &body, &size);
        if (result == DapFrameBroken) return false;
        if (result == DapFrameIncomplete) return !session->ended;
        dapHandleMessage(session, body, size);
        // Frames that were queued behind a disconnect are not handled.
        if (session->ended) return false;
    }
}

// Runs a limited piece of the game and returns, so that the caller can handle client messages
// between calls. It does nothing while the game is stopped.
void dapRunSlice(DapSession* session) {
    if (!session->running || !session->cpu) return;
    // A host with its own runFrame drives the machine itself; without one the instructions are run
    // directly.
    if (session->host.runFrame) {
        session->host.runFrame(session->host.context);
    } else {
        runInstructions(session->cpu, session->mmu, session->debug, session->volume, 70224);
    }
    dapSendNewMessages(session);
    // sendStopped has already cleared running. The processor is paused to match, or
    // dapNoteMachineState would take the difference for a resumed game.
    if (reportStop(session)) session->cpu->isPaused = true;
}

// Compares what the client was last told, in running, with what the machine does, in isPaused, and
// reports a change made outside the session. When the two agree, new log messages are all that is
// sent, so it can be called often.
void dapNoteMachineState(DapSession* session) {
    if (!session->started || !session->cpu) return;
    dapSendNewMessages(session);
    if (session->running && session->cpu->isPaused) {
        // A stop with a known cause is reported as such; otherwise the processor was simply
        // paused.
        if (!reportStop(session)) sendStopped(session, "pause", nullptr, 0);
    } else if (!session->running && !session->cpu->isPaused && session->configured) {
        // configured is part of the test so that an attached game that is still running is not
        // announced before the client has finished its setup.
        session->running = true;
        json_t* body = json_object();
        json_object_set_new(body, "threadId", json_integer(ThreadId));
        json_object_set_new(body, "allThreadsContinued", json_true());
        sendEvent(session, "continued", body);
    }
}

void dapSendNewMessages(DapSession* session) {
    if (!session->debug) return;
    const MessageLog* log = &session->debug->messages;
    int64_t fresh = log->total - session->messagesFollowed;
    // More may have been logged than the log still holds; the oldest are then gone, and the ones
    // still stored are sent.
    if (fresh > log->count) fresh = log->count;
    for (int64_t i = fresh; i > 0; --i) {
        // Goes from the oldest fresh message to the newest. With writeIndex 2 and three fresh
        // ones, i is 3, 2, 1 and index is MaxMessages - 1, 0, 1; adding MaxMessages keeps the left
        // side of % from going negative.
        int32_t index = (int32_t)((log->writeIndex - i + MaxMessages) % MaxMessages);
        // Two characters more than a message, for the line end and the terminator.
        char line[MaxMessageLength + 2];
        snprintf(line, sizeof(line), "%s\n", log->text[index]);
        dapSendOutput(session, "stdout", line);
    }
    // Moves up to the total even when older messages were skipped, so that the next call starts
    // from what is logged after this.
    session->messagesFollowed = log->total;
}

// Adds no line end of its own; callers that want one put it in text.
void dapSendOutput(DapSession* session, const char* category, const char* text) {
    json_t* body = json_object();
    json_object_set_new(body, "category", jsonText(category));
    json_object_set_new(body, "output", jsonText(text));
    sendEvent(session, "output", body);
}
