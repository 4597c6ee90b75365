#include "debugger/disassembler_annotations.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/io_names.h"
#include "debugger/disassembler.h"
#include "debugger/interface_data.h"
#include "debugger/labels.h"
#include "debugger/widgets.h"

namespace {

// Apart from the labels' colour: a note says where or what, not a name given
// by the program.
constexpr Colour NoteColour{0.55f, 0.8f, 1.0f, 1.0f};

bool isBankedAddress(uint16_t address) { return address >= 0x4000 && address < 0x8000; }

bool isRelativeJump(uint8_t opcode) {
    return opcode == 0x18 || opcode == 0x20 || opcode == 0x28 || opcode == 0x30 || opcode == 0x38;
}

// "-> $0153" and the label there, if any.
void writeJumpNote(uint16_t address, const MMU* mmu, int32_t bank, char* text, size_t size) {
    int8_t offset = (int8_t)peekListingByte((uint16_t)(address + 1), mmu, bank);
    uint16_t target = (uint16_t)(address + 2 + offset);
    const Symbol* label = nullptr;
    const DebuggerLabels* labels = interfaceLabels();
    if (hasDebuggerLabels(labels)) label = findSymbolInBank(&labels->table, target, listingSymbolBank(mmu, bank));
    if (label) snprintf(text, size, "-> $%04X %s", target, label->name);
    else snprintf(text, size, "-> $%04X", target);
}

bool isRegisterAddress(uint16_t address) { return (address >= 0xFF00 && address < 0xFF80) || address == 0xFFFF; }

}  // namespace

bool listingLineNote(const DebugState* debug, int64_t line, const CPU* cpu, const MMU* mmu, char* text,
                     size_t size) {
    if (line < 0 || line >= debug->disassemblyLineCount) return false;
    uint16_t address = debug->disassemblyLineAddresses[line];
    // A line cut short by a label is listed as its bytes: no instruction to annotate.
    if (strncmp(debug->disassemblyText[address], "DB ", 3) == 0) return false;
    int32_t bank = listingRomBank(interfaceLabels());
    uint8_t opcode = peekListingByte(address, mmu, bank);
    if (isRelativeJump(opcode)) {
        writeJumpNote(address, mmu, bank, text, size);
        return true;
    }
    uint16_t target;
    switch (opcode) {
    case 0xE0: case 0xF0:  // LDH (n), A / LDH A, (n)
        target = (uint16_t)(0xFF00 | peekListingByte((uint16_t)(address + 1), mmu, bank));
        break;
    case 0xEA: case 0xFA:  // LD (nn), A / LD A, (nn)
        target = peekListingWord((uint16_t)(address + 1), mmu, bank);
        break;
    case 0xE2: case 0xF2:  // LD ($FF00+C), A / LD A, ($FF00+C)
        // C is known only where the processor stands.
        if (!isProgramCounterLine(address, cpu)) return false;
        target = (uint16_t)(0xFF00 | cpu->C);
        break;
    default: return false;
    }
    const char* name = isRegisterAddress(target) ? ioRegisterName(target) : nullptr;
    if (!name) return false;
    snprintf(text, size, "%s", name);
    return true;
}

void drawListingLineNote(const DebugState* debug, int64_t line, const CPU* cpu, const MMU* mmu) {
    char note[64];
    if (!listingLineNote(debug, line, cpu, mmu, note, sizeof note)) return;
    ImGui::SameLine();
    debugTextColoured(NoteColour, "%s", note);
}

bool isProgramCounterLine(uint16_t address, const CPU* cpu) {
    if (address != cpu->PC) return false;
    return listingRomBank(interfaceLabels()) == MappedRomBank || !isBankedAddress(address);
}

bool chooseListingBank(DebugState* debug, const MMU* mmu, int32_t bank, uint16_t address, char* message,
                       size_t size) {
    message[0] = 0;
    // Only the switchable area has banks to choose; elsewhere the bus shows all.
    if (!isBankedAddress(address)) bank = MappedRomBank;
    if (bank != MappedRomBank && bank >= romBankCount(mmu)) {
        snprintf(message, size, "No ROM bank $%02X: this ROM has banks $00-$%02X", (unsigned)bank,
                 (unsigned)(romBankCount(mmu) - 1));
        return false;
    }
    // The mapped bank itself is the bus's view, which follows the program.
    if (bank != MappedRomBank && (uint16_t)bank == mappedSymbolBank(mmu)) {
        bank = MappedRomBank;
    }
    if (bank != listingRomBank(interfaceLabels())) {
        setListingRomBank(interfaceLabels(), bank);
        rebuildListing(interfaceLabels(), debug, mmu);
    }
    return true;
}

void listingBankCaption(const MMU* mmu, char* text, size_t size) {
    text[0] = 0;
    int32_t bank = listingRomBank(interfaceLabels());
    if (bank == MappedRomBank) return;
    snprintf(text, size, "4000-7FFF: ROM bank $%02X (mapped: $%02X)", (unsigned)bank,
             (unsigned)mappedSymbolBank(mmu));
}
