// Bank controllers: MBC0, MBC1, MBC2, MBC3 (with its clock registers) and MBC5.
#pragma once
#include <cstdint>

struct MMU;

void writeBankRegister(uint8_t value, uint16_t address, MMU* mmu);  // 0x0000..0x7FFF
uint8_t readCartRAM(uint16_t address, const MMU* mmu);          // 0xA000..0xBFFF
void writeCartRAM(uint8_t value, uint16_t address, MMU* mmu);   // 0xA000..0xBFFF
// The debugger's edit: the mapped bank's byte whether or not the RAM is
// enabled (and the battery file with it); false where no RAM byte is mapped.
bool pokeCartRAM(uint8_t value, uint16_t address, MMU* mmu);
// Where in the cartridge RAM block a bus write to address (0xA000..0xBFFF) would
// store, or -1 when it stores none there (RAM off, a clock register, no RAM).
int64_t cartRAMWritePosition(uint16_t address, const MMU* mmu);
void setROMBank(uint32_t bank, MMU* mmu);
void setRAMBank(uint32_t bank, MMU* mmu);
// max(size / 8192 - 1, 0): the mask rule shared by ROM and RAM banks.
uint32_t bankMaskForSize(int64_t size);
