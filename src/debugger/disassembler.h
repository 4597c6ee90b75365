// Instruction texts and the listing of the whole address space. Links only the
// core, so kaveo-headless lists ROMs with the same code as the debugger.
#pragma once
#include <cstdint>

struct DebugState;
struct MMU;
struct SymbolTable;

// Every caller formats into buffers of this size; longer texts are cut.
constexpr int DisassemblyTextSize = 32;
constexpr int64_t AddressSpaceSize = 0x10000;

// Formats the instruction at address into text (snprintf rules: cut to
// textSize - 1 characters and always ended, nothing written when textSize is 0)
// and returns its length in bytes, 1 to 3. Operands are read through the bus
// at address + 1; the bus wraps, so an instruction at 0xFFFF takes its operand
// from 0x0000.
int32_t disassembleInstruction(uint16_t address, const MMU* mmu, char* text, int32_t textSize);

// A listing may show a ROM bank other than the mapped one in 0x4000-0x7FFF,
// read straight from the ROM image: the machine's bank never changes for it.
// MappedRomBank reads through the bus as it is.
constexpr int32_t MappedRomBank = -1;
// The image's 16 KB banks (the last one may be short).
int32_t romBankCount(const MMU* mmu);
// peekByte, except that 0x4000-0x7FFF shows romBank of the image (0xFF past
// its end) unless romBank is MappedRomBank.
uint8_t peekListingByte(uint16_t address, const MMU* mmu, int32_t romBank);
uint16_t peekListingWord(uint16_t address, const MMU* mmu, int32_t romBank);
// disassembleInstruction with the bytes read as peekListingByte reads them.
int32_t disassembleInstructionInBank(uint16_t address, const MMU* mmu, int32_t romBank, char* text,
                                     int32_t textSize);
// The bank whose labels a listing of romBank shows in 0x4000-0x7FFF.
uint16_t listingSymbolBank(const MMU* mmu, int32_t romBank);

// Decodes linearly from address 0 until an instruction reaches or passes the
// end of the address space (that one included): line i starts at
// lineAddresses[i], and its text goes to texts[lineAddresses[i]]. Texts at
// addresses where no line starts are left as they were. Returns the line count.
int64_t buildDisassemblyListing(const MMU* mmu, uint16_t* lineAddresses, char (*texts)[DisassemblyTextSize]);
// The same, restarting at every address with a label the bus shows now (in
// 0x4000-0x7FFF only those of the mapped bank): an instruction whose bytes
// run over such an address is cut short there and listed as its bytes before
// it ("DB $10" or "DB $C3, $50"), and the next line starts at the label. Null
// or empty labels give the plain listing.
int64_t buildDisassemblyListing(const MMU* mmu, const SymbolTable* labels, uint16_t* lineAddresses,
                                char (*texts)[DisassemblyTextSize]);
// The same with romBank's bytes and labels in 0x4000-0x7FFF (see peekListingByte).
int64_t buildDisassemblyListing(const MMU* mmu, const SymbolTable* labels, int32_t romBank,
                                uint16_t* lineAddresses, char (*texts)[DisassemblyTextSize]);

// The listing of the debugger's Disassembler window, in the DebugState's own
// arrays: nothing is allocated. Does nothing while that window is closed.
void buildDisassembly(DebugState* debug, const MMU* mmu);
// The same, restarting at the labels (as above).
void buildDisassembly(DebugState* debug, const MMU* mmu, const SymbolTable* labels);
void buildDisassembly(DebugState* debug, const MMU* mmu, const SymbolTable* labels, int32_t romBank);

// The 16-bit address the instruction at address names (JP, CALL and the LD
// (nn) forms), read through the bus without side effects; false for others.
bool instructionTarget(uint16_t address, const MMU* mmu, uint16_t* target);
bool instructionTargetInBank(uint16_t address, const MMU* mmu, int32_t romBank, uint16_t* target);

// The window's first step each frame: rebuilds when a rebuild was asked for
// (a pause, Step, Reset, the window being chosen) and clears the request, but
// only while the window is open; a closed window keeps the request.
void refreshDisassemblyWhenAsked(DebugState* debug, const MMU* mmu);

// The first line whose address is at least address; when none is, the last
// line (whose instruction covers the address); line 0 without a listing.
int64_t findDisassemblyLine(const DebugState* debug, uint16_t address);

// Looks for searchText (ignoring case) in the line texts after the found line
// (forwards; from line 0 while nothing has been found) or before it
// (backwards), never wrapping around. A match becomes the found line; a miss
// sets searchNotFound and keeps the previous found line. Returns the matching
// line, or -1.
int64_t searchDisassembly(DebugState* debug, bool forwards);
// The same, a line also matching when one of the labels of its address (those
// of romBank in 0x4000-0x7FFF, as the listing was read) holds the text.
// With targetLabels (per line, the table index of the label drawn beside the
// line, or -1), a line also matches when that label holds the text.
int64_t searchDisassembly(DebugState* debug, bool forwards, const SymbolTable* labels, uint16_t romBank,
                          const int32_t* targetLabels = nullptr);
