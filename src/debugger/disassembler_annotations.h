// What the Disassembler shows beside its listed lines, leaving the texts as
// listed: where a JR goes (and the label there), the name of the I/O register
// a high-page or absolute load reaches, and for LD ($FF00+C) on the program
// counter's line the register the live C selects; and the go-to that lists
// another ROM bank in 0x4000-0x7FFF.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPU;
struct DebugState;
struct MMU;

// Writes the note of the listing's line into text; false when it has none.
bool listingLineNote(const DebugState* debug, int64_t line, const CPU* cpu, const MMU* mmu, char* text,
                     size_t size);
// Draws the line's note on the line's row, after what is already there.
void drawListingLineNote(const DebugState* debug, int64_t line, const CPU* cpu, const MMU* mmu);
// Whether the listed line at address is where the processor is: never in
// 0x4000-0x7FFF while the listing shows a bank other than the mapped one.
bool isProgramCounterLine(uint16_t address, const CPU* cpu);

// Lists bank (read from the ROM image, the machine's own bank untouched) in
// 0x4000-0x7FFF when address lies there; any other address, or bank
// MappedRomBank, lists the bus as it is. The listing is read again when what
// it shows changes. A bank past the image's last leaves the listing as it was
// and writes the window's message: false.
bool chooseListingBank(DebugState* debug, const MMU* mmu, int32_t bank, uint16_t address, char* message,
                       size_t size);
// The line under the controls while the listing shows another bank, or "".
void listingBankCaption(const MMU* mmu, char* text, size_t size);
