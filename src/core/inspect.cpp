/*
 * Lets a debugger read and change the emulated machine without running an instruction. Reads go
 * through the bus's plain load, except for the I/O range, which has its own peek. Edits write
 * straight to the backing storage where they can, and an edit that succeeds then drops both the
 * instruction recording and the history. A refused edit returns before that, so stepping back
 * still works after it. The debug state may be null throughout.
 */
#include "core/inspect.h"

#include <cstring>

#include "core/cpu.h"
#include "core/debug_state.h"
#include "core/mbc.h"
#include "core/mmu.h"
#include "core/register_table.h"
#include "core/step.h"

uint8_t peekByte(uint16_t address, const MMU* mmu) {
    // Only the I/O range brings devices up to date on a read; everything else
    // in readByte is a plain load.
    if (address >= 0xFF00 && address < 0xFF80) return peekIORegister(address, mmu);
    return readByte(address, mmu);
}

uint16_t peekWord(uint16_t address, const MMU* mmu) {
    // Each byte picks its own path, so a word at 0xFEFF loads its low byte plainly and peeks its
    // high byte as I/O.
    uint8_t low = peekByte(address, mmu);
    uint8_t high = peekByte((uint16_t)(address + 1), mmu);
    return (uint16_t)(high << 8 | low);
}


namespace {

// An edit is not an instruction: the recording cannot step back across it.
void endRecordingAtEdit(DebugState* debug) {
    if (!debug) return;
    debug->recordingCount = 0;
    endHistory(debug, HistoryStartEdit);
}

}  // namespace

bool setRegister(CPU* cpu, DebugState* debug, const char* name, uint16_t value) {
    const RegisterEntry* entry = findRegister(name);
    if (!entry) return false;
    entry->write(cpu, value);
    endRecordingAtEdit(debug);
    return true;
}

void setFlag(CPU* cpu, DebugState* debug, uint8_t flag, bool isSet) {
    cpu->F = (uint8_t)((isSet ? cpu->F | flag : cpu->F & ~flag) & 0xF0);
    endRecordingAtEdit(debug);
}

PokeResult pokeByte(uint16_t address, uint8_t value, MMU* mmu, DebugState* debug) {
    PokeResult result = PokeDone;
    if (address < 0x8000) {
        int64_t position = address;
        if (address >= 0x4000 && mmu->mbcType != MBC0) {
            int64_t bank = mmu->currentROMBank;
            // Rounds up so that a partial last bank counts; a bank number past the end wraps, as 9
            // of 8 banks becomes 1.
            int64_t bankCount = (mmu->romSize + 0x3FFF) / 0x4000;
            if (bank >= bankCount && bankCount > 0) bank %= bankCount;
            // The address already includes one bank's offset, hence bank - 1: 0x4123 in bank 5 is
            // 0x4123 + 4 * 0x4000 = 0x14123.
            position += (bank - 1) * 0x4000;
        }
        if (!mmu->romData || position >= mmu->romSize) return PokeNotPossible;
        mmu->romData[position] = value;
        result = PokeRomPatched;
        if (debug) debug->refreshDisassembly = true;
    } else if (address < 0xA000) {
        mmu->lcd.videoRAM[address - 0x8000] = value;
        // Tiles take 16 bytes each, so 0x8010 marks tile 1; the tile maps from 0x9800 have no
        // texture to redraw.
        if (debug && address < 0x9800) debug->tileTextures[(address - 0x8000) / 16].tileDirty = true;
    } else if (address < 0xC000) {
        if (!pokeCartRAM(value, address, mmu)) return PokeNotPossible;
        if (mmu->hasBattery) result = PokeSaveChanged;
    } else if (address < 0xFE00) {
        // The mask folds the echo area onto work RAM: 0xE005 and 0xC005 both reach index 5.
        mmu->workingRAM[(address - 0xC000) & 0x1FFF] = value;
    } else if (address < 0xFEA0) {
        mmu->lcd.oam[address - 0xFE00] = value;
    } else if (address < 0xFF00) {
        return PokeNotPossible;
    } else if (address >= 0xFF80 && address < 0xFFFF) {
        mmu->zeroPageRAM[address - 0xFF80] = value;
    } else {
        // Through the bus, for the register's side effects, with the checks off.
        bool armed = debug && debug->perInstruction;
        if (debug) debug->perInstruction = false;
        writeByte(value, address, mmu, debug);
        if (debug) debug->perInstruction = armed;
    }
    endRecordingAtEdit(debug);
    return result;
}
