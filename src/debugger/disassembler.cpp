/*
 * Turns the processor's machine code into text, for single instructions and for a listing of the
 * whole address space. The decoder splits an opcode into bit fields and uses them to index the
 * name tables, reading operand bytes only where a format needs them. Reads go through
 * peekListingByte, so a listing can show either the mapped ROM bank or a chosen one.
 * buildDisassembly stores line addresses and texts in DebugState, and findDisassemblyLine and
 * searchDisassembly work on that stored listing, not on memory as it is now.
 */
#include "debugger/disassembler.h"

#include <cstdarg>

#include "core/debug_state.h"
#include "core/inspect.h"
#include "core/opcode_lengths.h"
#include "debugger/symbols.h"
#include "foundation/text.h"

namespace {

// Operand names by the opcode's bit fields, in the processor's encoding order.
const char* const registerNames[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
// Indexed by bits 4 and 5 of the opcode. PUSH and POP use the same bits but have AF in the last
// place, hence the separate table below.
const char* const pairNames[4] = {"BC", "DE", "HL", "SP"};
const char* const stackPairNames[4] = {"BC", "DE", "HL", "AF"};
// HL+ and HL- step HL after the access, so the last two entries share one register pair.
const char* const indirectPairNames[4] = {"BC", "DE", "HL+", "HL-"};
const char* const conditionNames[4] = {"NZ", "Z", "NC", "C"};
const char* const arithmeticNames[8] = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
const char* const rotateNames[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
const char* const accumulatorRotateNames[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
// Indexed by the top two bits of a prefixed opcode. Entry 0 is never printed, because
// formatPrefixed sends those codes to the rotate table.
const char* const bitOperationNames[4] = {"", "BIT", "RES", "SET"};

// A destination and its full size, terminator included. With size 0 nothing is written at all.
struct TextOut {
    char* text;
    size_t size;
};

// snprintf for the three conversions the texts use (%s, %X and %d), with the
// same cut at size - 1: a listing rebuild formats up to 65,536 texts, and the C
// library's general formatter made that nearly three times slower.
void put(TextOut out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flags, widths and other conversions are not understood: the text ends at the first one, so a new
// format must keep to the three plain conversions. The length keeps counting past the end of the
// buffer, and only the writing stops.
void put(TextOut out, const char* format, ...) {
    size_t length = 0;  // as if nothing were cut
    auto append = [&](char c) {
        if (length + 1 < out.size) out.text[length] = c;
        length++;
    };
    // Digits come out lowest first and are appended in reverse. The do loop gives "0" for zero,
    // and 12 places are enough for the 10 decimal digits of a 32-bit value.
    auto appendDigits = [&](unsigned value, unsigned base) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value);
        while (count) append(digits[--count]);
    };
    va_list args;
    va_start(args, format);
    for (const char* at = format; *at; at++) {
        if (*at != '%') {
            append(*at);
            continue;
        }
        at++;
        if (*at == 's') {
            for (const char* text = va_arg(args, const char*); *text; text++) append(*text);
        } else if (*at == 'X') {
            appendDigits(va_arg(args, unsigned), 16);
        } else if (*at == 'd') {
            int value = va_arg(args, int);
            if (value < 0) append('-');
            // Negating as unsigned also works for the most negative int, whose positive value does
            // not fit an int.
            appendDigits(value < 0 ? 0u - (unsigned)value : (unsigned)value, 10);
        } else {
            break;  // no other conversion is used
        }
    }
    va_end(args);
    // A text of 11 characters in a buffer of 8 keeps 7 and gets its terminator at index 7.
    if (out.size > 0) out.text[length < out.size ? length : out.size - 1] = 0;
}

// The operand bytes after an opcode, read only when a format asks for them. One-byte instructions
// therefore cause no further reads.
struct Operands {
    uint16_t at;  // address + 1, wrapped
    const MMU* mmu;
    int32_t romBank;
    unsigned byte() const { return peekListingByte(at, mmu, romBank); }
    unsigned word() const { return peekListingWord(at, mmu, romBank); }
    // The byte is signed: 0xFE gives -2.
    int offset() const { return (int8_t)peekListingByte(at, mmu, romBank); }
};

// The low three bits choose the target and the next three the rotate or the bit number. 0x37 is
// row 6, target 7: "SWAP A". 0x7C has top bits 1, bit number 7 and target 4: "BIT 7, H".
void formatPrefixed(unsigned operation, TextOut out) {
    const char* target = registerNames[operation & 7];
    if (operation < 0x40) {
        put(out, "%s %s", rotateNames[operation >> 3], target);
    } else {
        put(out, "%s %X, %s", bitOperationNames[operation >> 6], (operation >> 3) & 7, target);
    }
}

// 0x00..0x3F: loads of constants, 16-bit arithmetic, INC/DEC, relative jumps.
void formatFirstQuarter(unsigned opcode, Operands operands, TextOut out) {
    // Two readings of the same bits: y is bits 3 to 5, while pair and odd split them into bits 4
    // to 5 and bit 3. For 0x2A the low bits are 2, pair is 2 and odd is true, which gives "LD A,
    // (HL+)".
    unsigned y = (opcode >> 3) & 7;
    unsigned pair = (opcode >> 4) & 3;
    bool odd = (opcode & 8) != 0;
    switch (opcode & 7) {
    case 0:
        switch (y) {
        case 0: put(out, "NOP"); break;
        case 1: put(out, "LD ($%X), SP", operands.word()); break;
        case 2: put(out, "STOP 0"); break;
        // Shows the offset itself and not the target. It counts from the following instruction, so
        // the bytes 18 FE read "JR -2", a jump to itself.
        case 3: put(out, "JR %d", operands.offset()); break;
        // y runs from 4 to 7 here, so 4 is taken off to reach the conditions: 0x20 has y = 4 and
        // is "JR NZ".
        default: put(out, "JR %s, %d", conditionNames[y - 4], operands.offset()); break;
        }
        break;
    case 1:
        if (odd) put(out, "ADD HL, %s", pairNames[pair]);
        else put(out, "LD %s, $%X", pairNames[pair], operands.word());
        break;
    case 2:
        if (odd) put(out, "LD A, (%s)", indirectPairNames[pair]);
        else put(out, "LD (%s), A", indirectPairNames[pair]);
        break;
    case 3: put(out, "%s %s", odd ? "DEC" : "INC", pairNames[pair]); break;
    case 4: put(out, "INC %s", registerNames[y]); break;
    case 5: put(out, "DEC %s", registerNames[y]); break;
    case 6: put(out, "LD %s, $%X", registerNames[y], operands.byte()); break;
    default: put(out, "%s", accumulatorRotateNames[y]); break;
    }
}

// 0xC0..0xFF: jumps, calls, returns, stack, immediate arithmetic, high-page loads.
void formatLastQuarter(unsigned opcode, Operands operands, TextOut out) {
    unsigned y = (opcode >> 3) & 7;
    unsigned pair = (opcode >> 4) & 3;
    bool odd = (opcode & 8) != 0;
    switch (opcode & 7) {
    case 0:
        switch (y) {
        case 4: put(out, "LD ($FF00+$%X), A", operands.byte()); break;
        case 5: put(out, "ADD SP, %d", operands.offset()); break;
        case 6: put(out, "LD A, ($FF00+$%X)", operands.byte()); break;
        // A negative offset shows as "SP+-2".
        case 7: put(out, "LD HL, SP+%d", operands.offset()); break;
        // The cases above take 4 to 7, so y is 0 to 3 here and stays inside the condition table.
        default: put(out, "RET %s", conditionNames[y]); break;
        }
        break;
    case 1:
        if (!odd) {
            put(out, "POP %s", stackPairNames[pair]);
        } else {
            // Bits 4 and 5 pick the entry: 0xC9 is RET, 0xD9 RETI, 0xE9 JP (HL) and 0xF9 LD SP,
            // HL.
            const char* const names[4] = {"RET", "RETI", "JP (HL)", "LD SP, HL"};
            put(out, "%s", names[pair]);
        }
        break;
    case 2:
        switch (y) {
        case 4: put(out, "LD ($FF00+C), A"); break;
        case 5: put(out, "LD ($%X), A", operands.word()); break;
        case 6: put(out, "LD A, ($FF00+C)"); break;
        case 7: put(out, "LD A, ($%X)", operands.word()); break;
        default: put(out, "JP %s, $%X", conditionNames[y], operands.word()); break;
        }
        break;
    case 3:
        switch (y) {
        case 0: put(out, "JP $%X", operands.word()); break;
        // This is 0xCB, the prefix: the byte after it is an opcode of the second table.
        case 1: formatPrefixed(operands.byte(), out); break;
        case 6: put(out, "DI"); break;
        case 7: put(out, "EI"); break;
        default: put(out, "Illegal"); break;
        }
        break;
    case 4:
        if (y < 4) put(out, "CALL %s, $%X", conditionNames[y], operands.word());
        else put(out, "Illegal");
        break;
    case 5:
        // Of the odd codes only 0xCD is an instruction. 0xDD, 0xED and 0xFD have no meaning for
        // this processor.
        if (!odd) put(out, "PUSH %s", stackPairNames[pair]);
        else if (pair == 0) put(out, "CALL $%X", operands.word());
        else put(out, "Illegal");
        break;
    case 6: put(out, "%s $%X", arithmeticNames[y], operands.byte()); break;
    // The target is held in bits 3 to 5 as a multiple of 8: 0xEF gives $28.
    default: put(out, "RST $%X", opcode & 0x38); break;
    }
}

}  // namespace

// Rounds up, so a partly filled last bank counts: 0x8000 bytes are 2 banks and 0x8001 are 3.
int32_t romBankCount(const MMU* mmu) { return (int32_t)((mmu->romSize + 0x3FFF) / 0x4000); }

// A chosen bank matters only for 0x4000..0x7FFF; other addresses are read as the bus shows them.
// Bank 3 at address 0x4123 reads ROM position 3 * 0x4000 + 0x123 = 0xC123. A negative bank, absent
// ROM data or a position past its end gives 0xFF.
uint8_t peekListingByte(uint16_t address, const MMU* mmu, int32_t romBank) {
    if (romBank == MappedRomBank || address < 0x4000 || address >= 0x8000) return peekByte(address, mmu);
    int64_t position = (int64_t)romBank * 0x4000 + (address - 0x4000);
    if (romBank < 0 || !mmu->romData || position >= mmu->romSize) return 0xFF;
    return mmu->romData[position];
}

// The low byte comes first in memory. Each byte finds its own source, so with a chosen bank a word
// at 0x7FFF takes its low byte from that bank and its high byte from the bus at 0x8000. At 0xFFFF
// the second address wraps to 0.
uint16_t peekListingWord(uint16_t address, const MMU* mmu, int32_t romBank) {
    uint8_t low = peekListingByte(address, mmu, romBank);
    uint8_t high = peekListingByte((uint16_t)(address + 1), mmu, romBank);
    return (uint16_t)(high << 8 | low);
}

int32_t disassembleInstruction(uint16_t address, const MMU* mmu, char* text, int32_t textSize) {
    return disassembleInstructionInBank(address, mmu, MappedRomBank, text, textSize);
}

int32_t disassembleInstructionInBank(uint16_t address, const MMU* mmu, int32_t romBank, char* text,
                                     int32_t textSize) {
    // The debugger only looks: these reads never move a device or trigger anything.
    uint8_t opcode = peekListingByte(address, mmu, romBank);
    // A size of zero or less becomes 0: no text is written, and the length is still returned.
    TextOut out = {text, textSize > 0 ? (size_t)textSize : 0};
    Operands operands = {(uint16_t)(address + 1), mmu, romBank};
    // The top two bits divide the opcodes into quarters. The middle two are regular enough to be
    // decoded right here.
    switch (opcode >> 6) {
    case 0: formatFirstQuarter(opcode, operands, out); break;
    case 1:
        // By its bits 0x76 would be "LD (HL), (HL)"; the processor uses that code for HALT.
        if (opcode == 0x76) put(out, "HALT");
        else put(out, "LD %s, %s", registerNames[(opcode >> 3) & 7], registerNames[opcode & 7]);
        break;
    case 2: put(out, "%s %s", arithmeticNames[(opcode >> 3) & 7], registerNames[opcode & 7]); break;
    default: formatLastQuarter(opcode, operands, out); break;
    }
    return instructionLength(opcode);
}

int64_t buildDisassemblyListing(const MMU* mmu, uint16_t* lineAddresses, char (*texts)[DisassemblyTextSize]) {
    return buildDisassemblyListing(mmu, nullptr, lineAddresses, texts);
}

// A key holds the address above its low 16 bits and the bank in them, so sorting by key sorts by
// address first and then by bank.
static int64_t labelAddress(const Symbol* label) { return label->key >> 16; }

// Whether the bus shows the label at its address while bank is mapped.
static bool isLabelShown(const Symbol* label, uint16_t bank) {
    // Outside 0x4000..0x7FFF only labels filed under bank 0 are shown.
    int64_t address = labelAddress(label);
    return (label->key & 0xFFFF) == (address >= 0x4000 && address < 0x8000 ? bank : 0u);
}

int64_t buildDisassemblyListing(const MMU* mmu, const SymbolTable* labels, uint16_t* lineAddresses,
                                char (*texts)[DisassemblyTextSize]) {
    return buildDisassemblyListing(mmu, labels, MappedRomBank, lineAddresses, texts);
}

// Fills one line per instruction over the whole address space and returns the number of lines.
// lineAddresses needs AddressSpaceSize places, as every instruction may be one byte long. Texts
// are stored by address and not by line, and entries between two line starts are not written, so
// they can hold text of an earlier listing.
int64_t buildDisassemblyListing(const MMU* mmu, const SymbolTable* labels, int32_t romBank,
                                uint16_t* lineAddresses, char (*texts)[DisassemblyTextSize]) {
    // Labels rise by address like the lines: one walk through both.
    const Symbol* label = labels ? labels->symbols : nullptr;
    // Without labels both pointers are null, and every comparison of label with end below is
    // false.
    const Symbol* end = labels ? labels->symbols + labels->count : nullptr;
    uint16_t bank = label < end ? listingSymbolBank(mmu, romBank) : 0;
    int64_t lineCount = 0;
    int64_t address = 0;
    while (address < AddressSpaceSize) {
        lineAddresses[lineCount++] = (uint16_t)address;
        char* text = texts[address];
        int64_t length = disassembleInstructionInBank((uint16_t)address, mmu, romBank, text, DisassemblyTextSize);
        while (label < end && (labelAddress(label) <= address || !isLabelShown(label, bank))) label++;
        // The walk above has passed labels at or before this line and labels of other banks, so
        // this one lies ahead. With the bytes CD 34 12 at 0x0200 and a label at 0x0202, the length
        // shrinks from 3 to 2, the text becomes "DB $CD, $34", and the next line starts at the
        // label.
        if (label < end && labelAddress(label) < address + length) {
            // The label's own line must start where it points, so the bytes
            // before it are no whole instruction: 1 or 2 bytes of data.
            length = labelAddress(label) - address;
            TextOut out = {text, DisassemblyTextSize};
            uint16_t at = (uint16_t)address;
            unsigned first = peekListingByte(at, mmu, romBank);
            if (length == 1) put(out, "DB $%X", first);
            else put(out, "DB $%X, $%X", first, (unsigned)peekListingByte((uint16_t)(at + 1), mmu, romBank));
        }
        address += length;
    }
    return lineCount;
}

void buildDisassembly(DebugState* debug, const MMU* mmu) { buildDisassembly(debug, mmu, nullptr); }

void buildDisassembly(DebugState* debug, const MMU* mmu, const SymbolTable* labels) {
    buildDisassembly(debug, mmu, labels, MappedRomBank);
}

// Does nothing while the disassembler is hidden, so the stored listing can be older than memory.
void buildDisassembly(DebugState* debug, const MMU* mmu, const SymbolTable* labels, int32_t romBank) {
    if (!debug->showDisassembler) return;
    debug->disassemblyLineCount =
        buildDisassemblyListing(mmu, labels, romBank, debug->disassemblyLineAddresses, debug->disassemblyText);
    // Changes with every rebuild, so comparing it with a remembered value tells whether line
    // numbers still refer to the same listing.
    debug->disassemblyGeneration++;
}

uint16_t listingSymbolBank(const MMU* mmu, int32_t romBank) {
    return romBank == MappedRomBank ? mappedSymbolBank(mmu) : (uint16_t)romBank;
}

bool instructionTarget(uint16_t address, const MMU* mmu, uint16_t* target) {
    return instructionTargetInBank(address, mmu, MappedRomBank, target);
}

// Recognises only instructions that hold a 16-bit address, whether they jump to it or load or
// store there: C3 50 01 gives 0x0150. Relative jumps, RST and JP (HL) return false, and target is
// then left untouched.
bool instructionTargetInBank(uint16_t address, const MMU* mmu, int32_t romBank, uint16_t* target) {
    switch (peekListingByte(address, mmu, romBank)) {
    case 0xC2: case 0xC3: case 0xCA: case 0xD2: case 0xDA:  // JP
    case 0xC4: case 0xCC: case 0xCD: case 0xD4: case 0xDC:  // CALL
    case 0x08: case 0xEA: case 0xFA:                        // LD (nn), SP / LD (nn), A / LD A, (nn)
        *target = peekListingWord((uint16_t)(address + 1), mmu, romBank);
        return true;
    default: return false;
    }
}

void refreshDisassemblyWhenAsked(DebugState* debug, const MMU* mmu) {
    // A request made while the disassembler is hidden stays set and is served once it is shown.
    if (!debug->showDisassembler || !debug->refreshDisassembly) return;
    buildDisassembly(debug, mmu);
    debug->refreshDisassembly = false;
}

int64_t findDisassemblyLine(const DebugState* debug, uint16_t address) {
    // Line addresses rise strictly with the line number.
    int64_t low = 0;
    int64_t high = debug->disassemblyLineCount;
    while (low < high) {
        int64_t middle = low + (high - low) / 2;
        // A middle line at or after the address stays in the range, as it may be the answer.
        if (debug->disassemblyLineAddresses[middle] < address) low = middle + 1;
        else high = middle;
    }
    // Past the last line's start the address lies inside that line's instruction.
    if (low == debug->disassemblyLineCount) return low > 0 ? low - 1 : 0;
    return low;
}

// Whether a label of the line's address (in the listing's bank) holds the text.
static bool lineLabelsMatch(const char* text, uint16_t address, const SymbolTable* labels, uint16_t romBank) {
    const Symbol* symbol = findSymbolInBank(labels, address, romBank);
    if (!symbol) return false;
    const Symbol* end = labels->symbols + labels->count;
    // Several labels can share one address and bank. Having equal keys they lie side by side, so
    // the walk ends at the first different key.
    for (const Symbol* same = symbol; same < end && same->key == symbol->key; same++) {
        if (stringFindIgnoringCase(text, same->name, SymbolNameCapacity)) return true;
    }
    return false;
}

int64_t searchDisassembly(DebugState* debug, bool forwards) { return searchDisassembly(debug, forwards, nullptr, 0); }

// Whether the label drawn beside the line (its target's) holds the text.
static bool targetLabelMatches(const char* text, int64_t line, const SymbolTable* labels,
                               const int32_t* targetLabels) {
    if (!labels || !targetLabels) return false;
    int32_t index = targetLabels[line];
    // A negative index means no label for this line, and one past the table is refused too.
    if (index < 0 || index >= labels->count) return false;
    return stringFindIgnoringCase(text, labels->symbols[index].name, SymbolNameCapacity);
}

// Looks from the last match on in the given direction, without wrapping around, and returns the
// line or -1. A failed search leaves searchFound and searchLine alone, so the next one starts from
// the same match.
int64_t searchDisassembly(DebugState* debug, bool forwards, const SymbolTable* labels, uint16_t romBank,
                          const int32_t* targetLabels) {
    // Assumed until a match clears it, so every way out of the loop without one leaves it set.
    debug->searchNotFound = true;
    int64_t lineCount = debug->disassemblyLineCount;
    int64_t line = debug->searchLine;
    if (forwards) {
        // Until something is found, line 0 is a candidate too.
        line = debug->searchFound ? line + 1 : 0;
    } else {
        // The listing may have shrunk since the last match.
        line = (line < lineCount ? line : lineCount) - 1;
    }
    int64_t step = forwards ? 1 : -1;
    for (; line >= 0 && line < lineCount; line += step) {
        uint16_t address = debug->disassemblyLineAddresses[line];
        const char* text = debug->disassemblyText[address];
        // A line matches by its own text, by a label at its address or by the label of its target,
        // tried in this order.
        if (stringFindIgnoringCase(debug->searchText, text, DisassemblyTextSize) ||
            lineLabelsMatch(debug->searchText, address, labels, romBank) ||
            targetLabelMatches(debug->searchText, line, labels, targetLabels)) {
            debug->searchFound = true;
            debug->searchLine = line;
            debug->searchNotFound = false;
            return line;
        }
    }
    return -1;
}
