// What a stop shows: the thread, its stack, scopes, variables and evaluate.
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

// The Registers scope shows A and F first, as the pair AF reads.
constexpr const char* ShownRegisterOrder[] = {"A", "F", "B", "C", "D", "E", "H", "L",
                                              "AF", "BC", "DE", "HL", "SP", "PC"};

struct FlagName {
    const char* name;
    uint8_t mask;
};

const FlagName Flags[] = {{"Z", FlagZ}, {"N", FlagN}, {"H", FlagH}, {"C", FlagC}};

// Builds one entry of a variables reply. The new object belongs to the caller, and each
// json_object_set_new hands its value over to the object, so nothing here is released by hand. A
// null memoryReference leaves that field out altogether.
json_t* variable(const char* name, const char* value, const char* memoryReference) {
    json_t* entry = json_object();
    json_object_set_new(entry, "name", jsonText(name));
    json_object_set_new(entry, "value", jsonText(value));
    // Zero tells the editor that the entry has no children to expand.
    json_object_set_new(entry, "variablesReference", json_integer(0));
    if (memoryReference) json_object_set_new(entry, "memoryReference", jsonText(memoryReference));
    return entry;
}

// Pads to the register's width, so that 0x0A in an 8-bit register shows as "0x0A" and the same
// number in a 16-bit one as "0x000A".
void formatRegister(const CPU* cpu, const RegisterEntry* reg, char* text, size_t size) {
    snprintf(text, size, reg->width == 16 ? "0x%04X" : "0x%02X", reg->read(cpu));
}

// Builds one frame for handleStackTrace. The address serves twice: described in words for the
// frame's name, and written with the bank mapped there now as the reference from which the editor
// can disassemble.
json_t* stackFrame(DapSession* session, int64_t id, uint16_t address, bool isInterrupt) {
    char name[160], place[128], reference[16];
    describeAddress(session, address, place, sizeof(place));
    snprintf(name, sizeof(name), "%s%s", isInterrupt ? "(interrupt) " : "", place);
    formatReference(address, bankOfMapped(session, address), reference, sizeof(reference));
    json_t* frame = json_object();
    json_object_set_new(frame, "id", json_integer(id));
    json_object_set_new(frame, "name", jsonText(name));
    // The frame carries no source, so line and column are 0 and the editor goes by the instruction
    // pointer reference instead.
    json_object_set_new(frame, "line", json_integer(0));
    json_object_set_new(frame, "column", json_integer(0));
    json_object_set_new(frame, "instructionPointerReference", jsonText(reference));
    return frame;
}

}  // namespace

// Answers with a window of the stack, innermost frame first. Frame 0 is built from the program
// counter and the others from the recorded calls, so a reply has at least one frame unless
// startFrame lies past the end.
void handleStackTrace(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const CallStack* stack = &session->debug->callStack;
    // Calls are followed only while recording; otherwise only where the processor is.
    int64_t total = 1 + (session->debug->keepCallStack ? stack->depth : 0);
    int64_t start = 0, levels = 0;
    integerArgument(request->arguments, "startFrame", &start);
    integerArgument(request->arguments, "levels", &levels);
    if (start < 0) start = 0;
    // A request without levels, or with 0, asks for all frames. Both end up at MaxStackFrames,
    // which also caps larger requests.
    if (levels <= 0 || levels > MaxStackFrames) levels = MaxStackFrames;
    json_t* frames = json_array();
    for (int64_t i = start; i < total && i < start + levels; i++) {
        if (i == 0) {
            json_array_append_new(frames, stackFrame(session, 0, session->cpu->PC, false));
        } else {
            // The newest call is at the end of the array, so the index runs backwards: with depth
            // 3, frame 1 is frames[2] and frame 3 is frames[0]. Frame 0 took no entry, which is
            // why i starts at 1 here.
            const CallFrame* frame = &stack->frames[stack->depth - i];
            json_array_append_new(frames, stackFrame(session, i, frame->returnAddress, frame->isInterrupt));
        }
    }
    json_t* body = json_object();
    json_object_set_new(body, "stackFrames", frames);
    // The full count, not the number sent, so that the editor knows whether to ask for further
    // frames.
    json_object_set_new(body, "totalFrames", json_integer(total));
    respond(session, request, body);
}

// Lists the four groups without their contents. The editor sends a scope's variablesReference back
// to handleVariables, so a scope added here needs a branch there, and one in handleSetVariable if
// its values can be changed.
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
        // An expensive scope is not fetched until the user opens it, which spares a walk over the
        // whole I/O range at each stop.
        json_object_set_new(entry, "expensive", json_boolean(scope.reference == IORegistersReference));
        json_array_append_new(list, entry);
    }
    json_t* body = json_object();
    json_object_set_new(body, "scopes", list);
    respond(session, request, body);
}

namespace {

// Records what identifies one state of a file. A missing file still gets read = true, so its stamp
// differs from an all-zero one that was never taken.
DapFileStamp stampOf(const char* path) {
    DapFileStamp stamp = {};
    stamp.read = true;
    struct stat info;
    if (stat(path, &info) != 0) return stamp;
    stamp.exists = true;
    stamp.inode = (uint64_t)info.st_ino;
    stamp.size = (int64_t)info.st_size;
    // Whole seconds and the nanosecond part are joined into one number, so two saves within the
    // same second can still be told apart.
    stamp.modifiedNanoseconds = (int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

// Compares field by field, which leaves padding bytes out of it. The inode catches a file replaced
// by another of the same size and time.
bool sameStamp(const DapFileStamp* a, const DapFileStamp* b) {
    return a->read == b->read && a->exists == b->exists && a->inode == b->inode && a->size == b->size &&
           a->modifiedNanoseconds == b->modifiedNanoseconds;
}

// The watches the Watches window keeps for this game, read again whenever the
// file changed, so that the editor sees the window's latest list.
void appendWatches(DapSession* session, json_t* list) {
    // Without a save name there is no watch file to look for, and the scope stays empty.
    if (!session->saveName[0]) return;
    char path[SaveNameSize + 16];
    snprintf(path, sizeof(path), "%s.watches", session->saveName);
    // Taken before the file is loaded: a change that lands during the load gives a different stamp
    // at the next request, and the file is read again.
    DapFileStamp stamp = stampOf(path);
    // Allocated at the first request and kept in the session. The zeroed game name cannot equal
    // the non-empty save name, so a fresh list goes on to be loaded whatever the stamp says.
    if (!session->watches) session->watches = (WatchList*)calloc(1, sizeof(WatchList));
    WatchList* watches = session->watches;
    if (!watches) return;
    if (!sameStamp(&stamp, &session->watchesStamp) || strcmp(watches->game, session->saveName) != 0) {
        session->watchesStamp = stamp;
        snprintf(watches->game, sizeof(watches->game), "%s", session->saveName);
        // A failed load empties the list, so that watches of an earlier file or game are not shown
        // as this one's.
        if (!loadWatchFile(watches, session->saveName, nullptr)) watches->count = 0;
    }
    {
        for (int32_t i = 0; i < watches->count; i++) {
            const Watch* watch = &watches->watches[i];
            uint8_t bytes[MaxWatchBytes];
            uint16_t start = 0;
            int32_t rangeLength = 0;
            // A negative count means the expression could not be resolved. The watch is then still
            // listed, with a text in place of its value and no memory reference.
            int32_t count = readWatch(watch, &session->symbols, session->mmu, bytes, &start, &rangeLength);
            char value[MaxWatchBytes * 6 + 8], where[16];
            if (count < 0) {
                json_array_append_new(list, variable(watch->expression, "(label not known)", nullptr));
                continue;
            }
            formatWatchValue(watch->format, bytes, count, rangeLength == 0, value, sizeof value);
            snprintf(where, sizeof(where), "0x%04X", start);
            json_array_append_new(list, variable(watch->expression, value, where));
        }
    }
}

}  // namespace

// Picks the group by the reference that handleScopes gave out and lists its current values. The
// values are read anew for each request, so they follow changes made through handleSetVariable.
void handleVariables(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    int64_t reference = 0;
    integerArgument(request->arguments, "variablesReference", &reference);
    json_t* list = json_array();
    char value[32];
    if (reference == RegistersReference) {
        for (const char* name : ShownRegisterOrder) {
            // The result of findRegister is used unchecked: each name in ShownRegisterOrder must
            // exist in the register table.
            formatRegister(session->cpu, findRegister(name), value, sizeof(value));
            json_array_append_new(list, variable(name, value, nullptr));
        }
    } else if (reference == FlagsReference) {
        for (const FlagName& flag : Flags) {
            json_array_append_new(list, variable(flag.name, (session->cpu->F & flag.mask) ? "1" : "0", nullptr));
        }
    } else if (reference == IORegistersReference) {
        // The counter is wider than an address on purpose. A 16-bit one would wrap from 0xFFFF to
        // 0 and the loop would not end.
        for (uint32_t address = 0xFF00; address <= 0xFFFF; address++) {
            const char* reg = ioRegisterName((uint16_t)address);
            if (!reg) continue;
            char where[16];
            snprintf(value, sizeof(value), "0x%02X", peekByte((uint16_t)address, session->mmu));
            snprintf(where, sizeof(where), "0x%04X", address);
            json_array_append_new(list, variable(reg, value, where));
        }
    } else if (reference == WatchesReference) {
        appendWatches(session, list);
    } else {
        // The list has not been handed to a body yet, so it must be released here.
        json_decref(list);
        respondError(session, request->seq, request->command, "No variables under reference %lld.",
                     (long long)reference);
        return;
    }
    json_t* body = json_object();
    json_object_set_new(body, "variables", list);
    respond(session, request, body);
}

// Checks the name and value against the chosen group, writes, and replies with the text the editor
// should now show. A refused value changes nothing, since each check comes before its write.
// Watches have no branch here, so setting one is answered with an error.
void handleSetVariable(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    int64_t reference = 0;
    integerArgument(request->arguments, "variablesReference", &reference);
    const char* name = stringArgument(request->arguments, "name");
    const char* text = stringArgument(request->arguments, "value");
    uint32_t value = 0;
    if (!name || !text || !parseValue(text, &value)) {
        respondError(session, request->seq, request->command,
                     "setVariable needs a name and a value written 0x12, $12 or 18.");
        return;
    }
    char shown[32];
    if (reference == RegistersReference) {
        const RegisterEntry* reg = findRegisterIgnoringCase(name);
        // Only 8-bit registers need the limit here: 0x1FF is refused for A but accepted for HL.
        if (!reg || (reg->width == 8 && value > 0xFF)) {
            respondError(session, request->seq, request->command, "%s takes a value up to %s.", name,
                         reg ? "0xFF" : "its size");
            return;
        }
        setRegister(session->cpu, session->debug, reg->name, (uint16_t)value);
        // Read back from the processor rather than echoed, so the editor shows what the register
        // really holds after the write.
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
        int32_t io = ioRegisterAddress(name);
        // Negative when the name is unknown, so address means something only after the check
        // below.
        uint16_t address = (uint16_t)io;
        if (io < 0 || value > 0xFF) {
            respondError(session, request->seq, request->command, "%s is no I/O register, or the value is past 0xFF.",
                         name);
            return;
        }
        pokeByte(address, (uint8_t)value, session->mmu, session->debug);
        // Read back because an I/O register need not hold the byte just written to it.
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

// Tries the forms in a fixed order: "[address]", a register, an I/O register, then a label or
// address. The order decides ambiguous texts: "BC" is the register pair, not the hexadecimal
// number. An I/O name gives way to a label of the same name.
void handleEvaluate(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const char* expression = stringArgument(request->arguments, "expression");
    if (!expression) {
        respondError(session, request->seq, request->command, "evaluate needs an expression.");
        return;
    }
    char text[128];
    // Copied because the text is trimmed and cut in place, while the expression belongs to the
    // request. Anything past 127 characters is dropped.
    snprintf(text, sizeof(text), "%s", expression);
    char* start = text;
    while (*start == ' ') start++;
    // The end > start test stops the loop on a text that was empty or all blanks.
    for (char* end = start + strlen(start); end > start && end[-1] == ' ';) *--end = 0;
    // An empty reference means that the result has no place in memory, as with a processor
    // register. The reply then leaves memoryReference out.
    char result[160], reference[16] = "";
    uint16_t address = 0;
    int32_t bank = AnyBank;
    int32_t io = -1;
    size_t length = strlen(start);
    // For "[C000]" the closing bracket becomes the terminator and parsing starts one character in,
    // at "C000". An empty "[]" is too short for this branch and goes on to the others.
    if (length > 2 && start[0] == '[' && start[length - 1] == ']') {
        start[length - 1] = 0;
        if (!parseLocation(session, start + 1, &address, &bank)) {
            respondError(session, request->seq, request->command, "'%s' is no label or address.", start + 1);
            return;
        }
        snprintf(result, sizeof(result), "0x%02X", peekByte(address, session->mmu));
        formatReference(address, bank, reference, sizeof(reference));
    } else if (const RegisterEntry* reg = findRegisterIgnoringCase(start)) {
        formatRegister(session->cpu, reg, result, sizeof(result));
    } else if (!findLabel(session, start) && (io = ioRegisterAddress(start)) >= 0) {
        // A register's name reads the register, as a label of that name reads memory.
        snprintf(result, sizeof(result), "0x%02X", peekByte((uint16_t)io, session->mmu));
        formatReference((uint16_t)io, AnyBank, reference, sizeof(reference));
    } else if (parseLocation(session, start, &address, &bank)) {
        // The reference must be formatted before the result, which quotes it.
        formatReference(address, bank, reference, sizeof(reference));
        snprintf(result, sizeof(result), "%s = [0x%02X]", reference, peekByte(address, session->mmu));
    } else {
        respondError(session, request->seq, request->command,
                     "'%s' is no register, label, address or [address].", start);
        return;
    }
    json_t* body = json_object();
    json_object_set_new(body, "result", jsonText(result));
    json_object_set_new(body, "variablesReference", json_integer(0));
    if (reference[0]) json_object_set_new(body, "memoryReference", jsonText(reference));
    respond(session, request, body);
}

// Gives the details of an illegal opcode stop; for other stop reasons the request is refused. The
// opcode shown is the byte at the program counter, so this relies on the counter still pointing at
// it.
void handleExceptionInfo(DapSession* session, const Request* request) {
    if (!needsMachine(session, request)) return;
    const CPU* cpu = session->cpu;
    if (stopReasonOf(cpu, session->debug).reason != StopIllegalOpcode) {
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

}  // namespace dap
