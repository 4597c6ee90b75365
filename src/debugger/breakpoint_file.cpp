// "<save name>.breakpoints": the breakpoint table kept per game across runs,
// read when the debugger first shows a game and written again whenever the
// table changes (hits and counts aside). One breakpoint a line:
//   pc 0203            pc< 0150        pc> 7FFF        pc 02:4000 (bank 2 only)
//   write C000         read FF44       access DFE0-DFEF
//   register SP
// then optionally a condition "equals VV", "set VV" or "clear VV" (hexadecimal),
// "from N" (stops from the Nth hit) and "disabled". Blank lines and lines
// starting with '#' are skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_state.h"
#include "core/register_table.h"
#include "debugger/address_parser.h"
#include "debugger/inspection_views.h"

namespace {

const char* const FileHeader =
    "# Kaveo breakpoints: one a line, <pc|pc<|pc>|write|read|access|register> <address, bank:address, range or "
    "register> [equals|set|clear <hex>] [from <hit>] [disabled]\n";
// Upper bound for the number after "from"; a line with a larger one counts as damaged.
constexpr int64_t LargestFromHit = 1000000000;

// Collects the whole file before the breakpoint table is touched, so a bad line near the end
// cannot leave half of the file's breakpoints behind.
struct ParsedBreakpoints {
    Breakpoint entries[MaxBreakpoints];
    int32_t count;
};

// strtoul alone would accept a sign or a leading blank, so both are refused here, as is text left
// over after the digits. At most four characters are allowed, and the number may not exceed limit.
bool readHexNumber(const char* text, uint32_t limit, uint32_t* value) {
    if (!text || !text[0] || strlen(text) > 4) return false;
    char* end = nullptr;
    unsigned long number = strtoul(text, &end, 16);
    if (*end != 0 || number > limit || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    *value = (uint32_t)number;
    return true;
}

// The name must already be known to be a register, because the lookup's result is not checked.
bool isPair(const char* name) { return findRegister(name)->width == 16; }

// "AAAA", or "BB:AAAA" for pc, or "AAAA-BBBB" for the memory kinds.
bool readTarget(Breakpoint* slot, char* text) {
    ParsedAddress first = {}, last = {};
    if (slot->breakpointType == BreakpointPC) {
        // No labels are passed, so a line means the same whether or not symbols are loaded. I/O
        // register names still work.
        if (!parseAddress(text, nullptr, &first)) return false;
        // A bank goes with an exact "pc" only: "pc< 02:4000" is refused.
        if (first.bankWritten && (slot->comparison != CompareEqual || first.bank > 0x1FF)) return false;
        slot->bank = first.bank;
        slot->target.address = slot->lastAddress = first.address;
        return true;
    }
    char* dash = strchr(text, '-');
    // Cuts the text in two, so that "DFE0-DFEF" is parsed as "DFE0" and then "DFEF". A range that
    // runs backwards fails below. Without a dash, the last address equals the first.
    if (dash) *dash = 0;
    if (!parseAddress(text, nullptr, &first) || first.bankWritten) return false;
    last = first;
    if (dash && (!parseAddress(dash + 1, nullptr, &last) || last.bankWritten || last.address < first.address)) {
        return false;
    }
    slot->target.address = first.address;
    slot->lastAddress = last.address;
    return true;
}

// Starts from the settings of "write" and changes what the other words need, which is why "write"
// has no branch of its own and appears only in the final test.
bool readKind(Breakpoint* slot, const char* word) {
    slot->breakpointType = BreakpointMemory;
    slot->comparison = CompareEqual;
    slot->condition = ConditionAnyValue;
    slot->access = AccessWrite;
    if (strcmp(word, "pc") == 0 || strcmp(word, "pc<") == 0 || strcmp(word, "pc>") == 0) {
        slot->breakpointType = BreakpointPC;
        slot->condition = ConditionNone;
        // For plain "pc" the third character is the terminating zero, so reading it is valid and
        // gives CompareEqual.
        slot->comparison = word[2] == '<' ? CompareLess : word[2] == '>' ? CompareGreater : CompareEqual;
    } else if (strcmp(word, "register") == 0) {
        slot->breakpointType = BreakpointRegister;
    } else if (strcmp(word, "read") == 0) {
        slot->access = AccessRead;
    } else if (strcmp(word, "access") == 0) {
        slot->access = AccessAny;
    } else if (strcmp(word, "write") != 0) {
        return false;
    }
    return true;
}

// Handles one line for loadGameFile, adding to the ParsedBreakpoints behind context. The slot is
// built locally and stored at the end, so a refused line adds nothing.
bool parseBreakpointLine(void* context, const char* line, int32_t length) {
    ParsedBreakpoints* parsed = (ParsedBreakpoints*)context;
    // The length limit also ensures that the line fits into copy without being cut.
    if (parsed->count >= MaxBreakpoints || length > 200) return false;
    char copy[256];
    snprintf(copy, sizeof copy, "%s", line);
    char* words[8];
    int32_t count = 0;
    char* rest = nullptr;
    for (char* word = strtok_r(copy, " \t", &rest); word; word = strtok_r(nullptr, " \t", &rest)) {
        // Refuses a ninth word before it would be stored past the end of the array.
        if (count == 8) return false;
        words[count++] = word;
    }
    if (count < 2) return false;
    Breakpoint slot = {};
    slot.bank = AnyBank;
    // Comes before the target is read, because the kind decides whether the second word is a
    // register, a range or a banked address.
    if (!readKind(&slot, words[0])) return false;
    if (slot.breakpointType == BreakpointRegister) {
        if (!findRegister(words[1])) return false;
        snprintf(slot.target.registerName, sizeof slot.target.registerName, "%s", words[1]);
    } else if (!readTarget(&slot, words[1])) {
        return false;
    }
    for (int32_t i = 2; i < count; i++) {
        const char* word = words[i];
        bool isCondition = strcmp(word, "equals") == 0 || strcmp(word, "set") == 0 || strcmp(word, "clear") == 0;
        // A condition on a pc line, or one without its value, goes on to the last branch and is
        // refused there.
        if (isCondition && slot.breakpointType != BreakpointPC && i + 1 < count) {
            // Only register pairs hold 16 bits: "register SP equals C000" is accepted, "write C000
            // equals 100" is not.
            uint32_t limit = slot.breakpointType == BreakpointRegister && isPair(slot.target.registerName) ? 0xFFFF : 0xFF;
            uint32_t value = 0;
            if (!readHexNumber(words[++i], limit, &value)) return false;
            // "set 0" and "clear 0" would hold for every value: the window refuses them too.
            if (value == 0 && word[0] != 'e') return false;
            // The index has moved on to the value, but word still points at the keyword, whose
            // first letter tells the three apart.
            slot.condition = word[0] == 'e' ? ConditionCustomValue : word[0] == 's' ? ConditionBitsSet : ConditionBitsCleared;
            slot.value = (int32_t)value;
        } else if (strcmp(word, "from") == 0 && i + 1 < count) {
            char* end = nullptr;
            long long hit = strtoll(words[++i], &end, 10);
            if (*end != 0 || hit < 1 || hit > LargestFromHit) return false;
            slot.fromHit = hit;
        } else if (strcmp(word, "disabled") == 0) {
            slot.disabled = true;
        } else {
            return false;
        }
    }
    parsed->entries[parsed->count++] = slot;
    return true;
}

// What the file keeps of a slot: everything but its hits and the values of its last hit.
void keptPart(const Breakpoint* slot, Breakpoint* kept) {
    // Cleared first, so that all unused slots compare equal whatever they held before.
    memset(kept, 0, sizeof *kept);
    if (!slot->active) return;
    *kept = *slot;
    kept->hits = 0;
    kept->oldValue = kept->newValue = 0;
    // Register names have at most two characters. The rest of the target is cleared, so leftover
    // bytes behind the name do not look like a change.
    if (kept->breakpointType == BreakpointRegister) {
        char name[3] = {};
        memcpy(name, slot->target.registerName, 2);
        memset(&kept->target, 0, sizeof kept->target);
        memcpy(kept->target.registerName, name, 3);
    }
}

// Writes a slot in the form parseBreakpointLine reads, for example "access DFE0-DFEF equals 3F
// from 5 disabled". The two must change together, or a saved file would be refused at the next
// load. An unknown type yields no text and length 0.
int32_t formatLine(const Breakpoint* slot, char* text, size_t size) {
    int32_t used = 0;
    auto add = [&](const char* format, auto... values) {
        // snprintf returns the length the text would have needed, so used can pass size. The test
        // then stops further writing.
        if ((size_t)used < size) used += snprintf(text + used, size - (size_t)used, format, values...);
    };
    uint16_t address = slot->target.address;
    switch (slot->breakpointType) {
    case BreakpointPC: {
        const char* kinds[] = {"pc", "pc<", "pc>"};
        // The words are indexed by the comparison's value, so their order must match those
        // constants. A value out of range is written as plain "pc".
        add("%s ", kinds[slot->comparison >= 0 && slot->comparison <= 2 ? slot->comparison : 0]);
        if (slot->bank != AnyBank) add("%02X:", slot->bank);
        add("%04X", address);
        break;
    }
    case BreakpointRegister: add("register %s", slot->target.registerName); break;
    case BreakpointMemory: {
        const char* kinds[] = {"write", "read", "access"};
        add("%s %04X", kinds[slot->access >= 0 && slot->access <= 2 ? slot->access : 0], address);
        if (slot->lastAddress > address) add("-%04X", slot->lastAddress);
        break;
    }
    default: return 0;
    }
    if (slot->breakpointType != BreakpointPC) {
        switch (slot->condition) {
        case ConditionCustomValue: add(" equals %X", slot->value); break;
        case ConditionBitsSet: add(" set %X", slot->value); break;
        case ConditionBitsCleared: add(" clear %X", slot->value); break;
        default: break;
        }
    }
    // Stopping from the first hit is the normal case, so 0 and 1 are not written.
    if (slot->fromHit > 1) add(" from %lld", (long long)slot->fromHit);
    if (slot->disabled) add(" disabled");
    add("\n");
    return used;
}

// Sets the state against which saveBreakpointsWhenChanged looks for changes.
void noteSaved(BreakpointFile* file, const DebugState* debug) {
    for (int32_t i = 0; i < MaxBreakpoints; i++) keptPart(&debug->breakpoints[i], &file->saved[i]);
}

}  // namespace

void loadBreakpointsFor(BreakpointFile* file, DebugState* debug, ProgramState* program) {
    // An attached editor owns the table: the file waits until it leaves.
    if (debug->clientAttached) return;
    // Makes repeated calls cheap: the file is read once for each change of game.
    if (file->isLoaded && strcmp(file->game, program->saveName) == 0) return;
    snprintf(file->game, sizeof file->game, "%s", program->saveName);
    file->isLoaded = true;
    // A game without a save name has no file, and saving is then skipped as well.
    file->hasFile = program->saveName[0] != 0 &&
                    openGameFile(&file->file, program->saveName, "breakpoints", "Breakpoints");
    if (file->hasFile) {
        ParsedBreakpoints parsed = {};
        // A damaged file is dropped whole: the game starts without its breakpoints.
        if (loadGameFile(&file->file, parseBreakpointLine, &parsed, &program->notifications) == GameFileLoaded) {
            for (int32_t i = 0; i < parsed.count; i++) {
                const Breakpoint* entry = &parsed.entries[i];
                // The table takes the first free slot.
                int32_t free = 0;
                while (free < MaxBreakpoints && debug->breakpoints[free].active) free++;
                // A full table ends the loading and drops the remaining entries.
                if (free == MaxBreakpoints) break;
                if (entry->breakpointType == BreakpointPC && entry->bank != AnyBank) {
                    addBankedPcBreakpoint(debug, entry->bank, entry->target.address);
                } else if (entry->breakpointType == BreakpointPC) {
                    addPcBreakpoint(debug, entry->target.address, entry->comparison);
                } else if (entry->breakpointType == BreakpointRegister) {
                    addRegisterBreakpoint(debug, entry->target.registerName, entry->condition, entry->value);
                } else {
                    addMemoryRangeBreakpoint(debug, entry->target.address, entry->lastAddress, entry->access,
                                             entry->condition, entry->value);
                }
                // The add functions take neither fromHit nor disabled, so both are set afterwards
                // in the slot found above. This relies on that search picking the same slot as the
                // add functions do.
                Breakpoint* slot = &debug->breakpoints[free];
                slot->fromHit = entry->fromHit;
                slot->disabled = entry->disabled;
            }
        }
    }
    // Done after the entries are in place, so that loading them does not count as a change to be
    // saved.
    noteSaved(file, debug);
}

void saveBreakpointsWhenChanged(BreakpointFile* file, const DebugState* debug) {
    // A file marked as damaged is not overwritten, so its text stays there for the user to repair.
    if (!file->isLoaded || !file->hasFile || file->file.damaged || debug->clientAttached) return;
    Breakpoint now[MaxBreakpoints];
    for (int32_t i = 0; i < MaxBreakpoints; i++) keptPart(&debug->breakpoints[i], &now[i]);
    // Both sides went through keptPart, so a breakpoint that was merely hit does not cause a
    // write.
    if (memcmp(now, file->saved, sizeof now) == 0) return;
    // Leaves 96 characters for each breakpoint's line and 256 for the header.
    char text[MaxBreakpoints * 96 + 256];
    int32_t length = snprintf(text, sizeof text, "%s", FileHeader);
    for (const Breakpoint& slot : debug->breakpoints) {
        if (slot.active) length += formatLine(&slot, text + length, sizeof text - (size_t)length);
    }
    saveGameFile(&file->file, text, length);
    // Tried once per change: a failed write is logged, not retried every frame.
    memcpy(file->saved, now, sizeof now);
}
