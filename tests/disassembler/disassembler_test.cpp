// Instruction texts and lengths, opcode group by opcode group, and the listing
// of the whole address space built from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/opcode_lengths.h"
#include "core/core_test_support.h"
#include "debugger/disassembler.h"
#include "debugger/symbols.h"

namespace {

// Below 0x4000, so the offset in the image equals the bus address whichever ROM bank is selected.
constexpr uint16_t CodeAt = 0x0200;

// The bytes must include all operands: decode() doesn't clear the ROM between cases, so a missing
// one would be taken from the case before.
struct TextCase {
    std::vector<uint8_t> bytes;
    const char* text;
    int length;
};


class Disassembler : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the scope is open before the
    // machine is made and closes after the machine is gone.
    GeneralStackScope scope;
    TestMachine machine = makeTestMachine();
    // Two banks of 0x4000 bytes. With bank 1 mapped, an offset into rom is also the bus address,
    // which the tests use when they write code straight into it.
    uint8_t* rom = mapBlankRom(&machine, 0x8000);

    struct Decoded {
        std::string text;
        int length;
    };

    // Copies the bytes into the ROM and disassembles them through the bus. The bytes stay there
    // afterwards, and at plus their count must not pass the 0x8000 bytes of the image.
    Decoded decode(const std::vector<uint8_t>& bytes, uint16_t at = CodeAt) {
        memcpy(rom + at, bytes.data(), bytes.size());
        char text[DisassemblyTextSize];
        // Filled with a visible character so that text the disassembler fails to write or
        // terminate can't look right by luck.
        memset(text, '#', sizeof(text));
        int length = disassembleInstruction(at, machine.mmu, text, sizeof(text));
        return {text, length};
    }

    // Taking the array by reference lets N be deduced, so a table can grow without a count to keep
    // in step.
    template <size_t N>
    void expectTable(const TextCase (&cases)[N]) {
        for (const TextCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "expected " << c.text);
            Decoded decoded = decode(c.bytes);
            EXPECT_EQ(decoded.text, c.text);
            EXPECT_EQ(decoded.length, c.length);
        }
    }
};

// Operands 34 12: n = $34, nn = $1234, e = +52.
const TextCase firstQuarter[] = {
    {{0x00}, "NOP", 1},
    {{0x01, 0x34, 0x12}, "LD BC, $1234", 3},
    {{0x11, 0x34, 0x12}, "LD DE, $1234", 3},
    {{0x21, 0x34, 0x12}, "LD HL, $1234", 3},
    {{0x31, 0x34, 0x12}, "LD SP, $1234", 3},
    {{0x02}, "LD (BC), A", 1},
    {{0x12}, "LD (DE), A", 1},
    {{0x22}, "LD (HL+), A", 1},
    {{0x32}, "LD (HL-), A", 1},
    {{0x03}, "INC BC", 1},
    {{0x13}, "INC DE", 1},
    {{0x23}, "INC HL", 1},
    {{0x33}, "INC SP", 1},
    {{0x04}, "INC B", 1},
    {{0x14}, "INC D", 1},
    {{0x24}, "INC H", 1},
    {{0x34}, "INC (HL)", 1},
    {{0x05}, "DEC B", 1},
    {{0x15}, "DEC D", 1},
    {{0x25}, "DEC H", 1},
    {{0x35}, "DEC (HL)", 1},
    {{0x06, 0x34}, "LD B, $34", 2},
    {{0x16, 0x34}, "LD D, $34", 2},
    {{0x26, 0x34}, "LD H, $34", 2},
    {{0x36, 0x34}, "LD (HL), $34", 2},
    {{0x07}, "RLCA", 1},
    {{0x08, 0x34, 0x12}, "LD ($1234), SP", 3},
    {{0x09}, "ADD HL, BC", 1},
    {{0x19}, "ADD HL, DE", 1},
    {{0x29}, "ADD HL, HL", 1},
    {{0x39}, "ADD HL, SP", 1},
    {{0x0A}, "LD A, (BC)", 1},
    {{0x1A}, "LD A, (DE)", 1},
    {{0x2A}, "LD A, (HL+)", 1},
    {{0x3A}, "LD A, (HL-)", 1},
    {{0x0B}, "DEC BC", 1},
    {{0x1B}, "DEC DE", 1},
    {{0x2B}, "DEC HL", 1},
    {{0x3B}, "DEC SP", 1},
    {{0x0C}, "INC C", 1},
    {{0x1C}, "INC E", 1},
    {{0x2C}, "INC L", 1},
    {{0x3C}, "INC A", 1},
    {{0x0D}, "DEC C", 1},
    {{0x1D}, "DEC E", 1},
    {{0x2D}, "DEC L", 1},
    {{0x3D}, "DEC A", 1},
    {{0x0E, 0x34}, "LD C, $34", 2},
    {{0x1E, 0x34}, "LD E, $34", 2},
    {{0x2E, 0x34}, "LD L, $34", 2},
    {{0x3E, 0x34}, "LD A, $34", 2},
    {{0x0F}, "RRCA", 1},
    {{0x10, 0x00}, "STOP 0", 2},
    {{0x17}, "RLA", 1},
    {{0x18, 0x34}, "JR 52", 2},
    {{0x1F}, "RRA", 1},
    {{0x20, 0x34}, "JR NZ, 52", 2},
    {{0x30, 0x34}, "JR NC, 52", 2},
    {{0x27}, "DAA", 1},
    {{0x28, 0x34}, "JR Z, 52", 2},
    {{0x38, 0x34}, "JR C, 52", 2},
    {{0x2F}, "CPL", 1},
    {{0x37}, "SCF", 1},
    {{0x3F}, "CCF", 1},
};

// Hand-written samples from 0x40 to 0xBF. The whole range is checked later against texts put
// together from the opcode bits; these literals don't depend on that calculation.
const TextCase registerQuarters[] = {
    {{0x40}, "LD B, B", 1},
    {{0x41}, "LD B, C", 1},
    {{0x46}, "LD B, (HL)", 1},
    {{0x5A}, "LD E, D", 1},
    {{0x6C}, "LD L, H", 1},
    {{0x70}, "LD (HL), B", 1},
    {{0x75}, "LD (HL), L", 1},
    {{0x76}, "HALT", 1},
    {{0x77}, "LD (HL), A", 1},
    {{0x7E}, "LD A, (HL)", 1},
    {{0x7F}, "LD A, A", 1},
    {{0x80}, "ADD B", 1},
    {{0x8E}, "ADC (HL)", 1},
    {{0x93}, "SUB E", 1},
    {{0x9F}, "SBC A", 1},
    {{0xA1}, "AND C", 1},
    {{0xAF}, "XOR A", 1},
    {{0xB4}, "OR H", 1},
    {{0xBD}, "CP L", 1},
    {{0xBE}, "CP (HL)", 1},
};

// The RST target is the opcode's middle three bits left in place: 0xDF & 0x38 = 0x18. Opcodes
// without an instruction read "Illegal" and count as one byte, so a listing can step over them.
const TextCase lastQuarter[] = {
    {{0xC0}, "RET NZ", 1},
    {{0xD0}, "RET NC", 1},
    {{0xC1}, "POP BC", 1},
    {{0xD1}, "POP DE", 1},
    {{0xE1}, "POP HL", 1},
    {{0xF1}, "POP AF", 1},
    {{0xC2, 0x34, 0x12}, "JP NZ, $1234", 3},
    {{0xD2, 0x34, 0x12}, "JP NC, $1234", 3},
    {{0xC3, 0x34, 0x12}, "JP $1234", 3},
    {{0xC4, 0x34, 0x12}, "CALL NZ, $1234", 3},
    {{0xD4, 0x34, 0x12}, "CALL NC, $1234", 3},
    {{0xC5}, "PUSH BC", 1},
    {{0xD5}, "PUSH DE", 1},
    {{0xE5}, "PUSH HL", 1},
    {{0xF5}, "PUSH AF", 1},
    {{0xC6, 0x34}, "ADD $34", 2},
    {{0xD6, 0x34}, "SUB $34", 2},
    {{0xE6, 0x34}, "AND $34", 2},
    {{0xF6, 0x34}, "OR $34", 2},
    {{0xC7}, "RST $0", 1},
    {{0xD7}, "RST $10", 1},
    {{0xE7}, "RST $20", 1},
    {{0xF7}, "RST $30", 1},
    {{0xC8}, "RET Z", 1},
    {{0xD8}, "RET C", 1},
    {{0xC9}, "RET", 1},
    {{0xCA, 0x34, 0x12}, "JP Z, $1234", 3},
    {{0xDA, 0x34, 0x12}, "JP C, $1234", 3},
    {{0xCC, 0x34, 0x12}, "CALL Z, $1234", 3},
    {{0xDC, 0x34, 0x12}, "CALL C, $1234", 3},
    {{0xCD, 0x34, 0x12}, "CALL $1234", 3},
    {{0xCE, 0x34}, "ADC $34", 2},
    {{0xDE, 0x34}, "SBC $34", 2},
    {{0xEE, 0x34}, "XOR $34", 2},
    {{0xFE, 0x34}, "CP $34", 2},
    {{0xCF}, "RST $8", 1},
    {{0xDF}, "RST $18", 1},
    {{0xEF}, "RST $28", 1},
    {{0xFF}, "RST $38", 1},
    {{0xD9}, "RETI", 1},
    {{0xE0, 0x34}, "LD ($FF00+$34), A", 2},
    {{0xE2}, "LD ($FF00+C), A", 1},
    {{0xE8, 0x34}, "ADD SP, 52", 2},
    {{0xE9}, "JP (HL)", 1},
    {{0xEA, 0x34, 0x12}, "LD ($1234), A", 3},
    {{0xF0, 0x34}, "LD A, ($FF00+$34)", 2},
    {{0xF2}, "LD A, ($FF00+C)", 1},
    {{0xF3}, "DI", 1},
    {{0xF8, 0x34}, "LD HL, SP+52", 2},
    {{0xF9}, "LD SP, HL", 1},
    {{0xFA, 0x34, 0x12}, "LD A, ($1234)", 3},
    {{0xFB}, "EI", 1},
    {{0xD3}, "Illegal", 1},
    {{0xDB}, "Illegal", 1},
    {{0xDD}, "Illegal", 1},
    {{0xE3}, "Illegal", 1},
    {{0xE4}, "Illegal", 1},
    {{0xEB}, "Illegal", 1},
    {{0xEC}, "Illegal", 1},
    {{0xED}, "Illegal", 1},
    {{0xF4}, "Illegal", 1},
    {{0xFC}, "Illegal", 1},
    {{0xFD}, "Illegal", 1},
};

// The length of 2 includes the 0xCB prefix. The second byte splits into operation, bit and
// operand: 0x7C is 01 111 100, which is BIT 7, H.
const TextCase prefixedPage[] = {
    {{0xCB, 0x00}, "RLC B", 2},
    {{0xCB, 0x0F}, "RRC A", 2},
    {{0xCB, 0x11}, "RL C", 2},
    {{0xCB, 0x1E}, "RR (HL)", 2},
    {{0xCB, 0x27}, "SLA A", 2},
    {{0xCB, 0x2A}, "SRA D", 2},
    {{0xCB, 0x34}, "SWAP H", 2},
    {{0xCB, 0x37}, "SWAP A", 2},
    {{0xCB, 0x3D}, "SRL L", 2},
    {{0xCB, 0x40}, "BIT 0, B", 2},
    {{0xCB, 0x7C}, "BIT 7, H", 2},
    {{0xCB, 0x7E}, "BIT 7, (HL)", 2},
    {{0xCB, 0x86}, "RES 0, (HL)", 2},
    {{0xCB, 0xBF}, "RES 7, A", 2},
    {{0xCB, 0xC0}, "SET 0, B", 2},
    {{0xCB, 0xD5}, "SET 2, L", 2},
    {{0xCB, 0xFF}, "SET 7, A", 2},
};

// Numbers: upper-case hexadecimal without leading zeros, signed offsets.
const TextCase operandEdges[] = {
    {{0x3E, 0x05}, "LD A, $5", 2},
    {{0x18, 0xFE}, "JR -2", 2},
    {{0x20, 0xFB}, "JR NZ, -5", 2},
    {{0x38, 0x80}, "JR C, -128", 2},
    {{0x18, 0x7F}, "JR 127", 2},
    {{0x18, 0x00}, "JR 0", 2},
    {{0xF8, 0xFE}, "LD HL, SP+-2", 2},
    {{0xE8, 0x80}, "ADD SP, -128", 2},
    {{0xE0, 0x40}, "LD ($FF00+$40), A", 2},
    {{0xF0, 0x00}, "LD A, ($FF00+$0)", 2},
    {{0xC3, 0x00, 0x00}, "JP $0", 3},
    {{0x01, 0xFF, 0xFF}, "LD BC, $FFFF", 3},
    {{0xFA, 0x0A, 0xB0}, "LD A, ($B00A)", 3},
    {{0xFE, 0xAB}, "CP $AB", 2},
};

TEST_F(Disassembler, LoadsAndArithmeticOfTheFirstQuarter) { expectTable(firstQuarter); }
TEST_F(Disassembler, RegisterToRegisterLoadsAndArithmetic) { expectTable(registerQuarters); }
TEST_F(Disassembler, JumpsCallsStackAndHighPageOfTheLastQuarter) { expectTable(lastQuarter); }
TEST_F(Disassembler, PrefixedPage) { expectTable(prefixedPage); }
// Relative operands are signed bytes printed in decimal, so 0xFE reads -2 and 0x80 reads -128. The
// sign follows the fixed plus in "SP+-2".
TEST_F(Disassembler, NumbersAndSignedOffsets) { expectTable(operandEdges); }

TEST_F(Disassembler, EveryRegisterOperationSpellsItsOperands) {
    // Indexed by the three-bit operand code, so the order matters; code 6 is the byte at HL and
    // not a register.
    const char* const names[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
    const char* const operations[8] = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
    for (int opcode = 0x40; opcode < 0xC0; ++opcode) {
        // By the pattern this would be LD (HL), (HL), but the opcode is HALT.
        if (opcode == 0x76) continue;
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << opcode);
        // Bits 3 to 5 choose the destination or the operation, bits 0 to 2 the source. 0x5A gives
        // 3 and 2, "LD E, D"; 0x93 gives 2 and 3, "SUB E".
        std::string expected = opcode < 0x80
                                   ? std::string("LD ") + names[(opcode >> 3) & 7] + ", " + names[opcode & 7]
                                   : std::string(operations[(opcode >> 3) & 7]) + " " + names[opcode & 7];
        Decoded decoded = decode({(uint8_t)opcode});
        EXPECT_EQ(decoded.text, expected);
        EXPECT_EQ(decoded.length, 1);
    }
}

TEST_F(Disassembler, EveryPrefixedOperationSpellsItsBitAndOperand) {
    const char* const names[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
    const char* const shifts[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
    const char* const bitOperations[3] = {"BIT", "RES", "SET"};
    for (int operation = 0; operation < 256; ++operation) {
        SCOPED_TRACE(testing::Message() << "CB 0x" << std::hex << operation);
        // Below 0x40 the upper bits pick a shift: 0x1E >> 3 = 3 with operand 6 is "RR (HL)". Above
        // it the top two bits run from 1 to 3, hence the minus one: 0xD5 gives index 2, bit 2 and
        // operand 5, "SET 2, L".
        std::string expected = operation < 0x40 ? std::string(shifts[operation >> 3]) + " " + names[operation & 7]
                                                : std::string(bitOperations[(operation >> 6) - 1]) + " " +
                                                      std::to_string((operation >> 3) & 7) + ", " +
                                                      names[operation & 7];
        Decoded decoded = decode({0xCB, (uint8_t)operation});
        EXPECT_EQ(decoded.text, expected);
        EXPECT_EQ(decoded.length, 2);
    }
}

TEST_F(Disassembler, EveryOpcodeHasTheLengthOfTheOpcodeTable) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << opcode);
        // Two sources of instruction length must agree, the disassembler's return value and
        // instructionLength(). For 0xCB the following 0x34 is the prefixed operation, and the
        // length is still that of the whole instruction.
        EXPECT_EQ(decode({(uint8_t)opcode, 0x34, 0x12}).length, instructionLength((uint8_t)opcode));
    }
}

TEST_F(Disassembler, EveryTextFitsAListingCellUncut) {
    // The widest operands: $FFFF, $FF, -128.
    for (int opcode = 0; opcode < 256; ++opcode) {
        // 0x80 gives the longest signed offset, -128, and 0xFF the longest hexadecimal operands;
        // 0x00 covers the shortest.
        for (uint8_t operand : {(uint8_t)0x00, (uint8_t)0x80, (uint8_t)0xFF}) {
            // The temporary vector lives until the end of this statement, so its data is still
            // valid during the copy.
            memcpy(rom + CodeAt, std::vector<uint8_t>{(uint8_t)opcode, operand, operand}.data(), 3);
            // Larger than a listing cell on purpose: in a cell-sized buffer a text that is too
            // long would be cut and pass unnoticed.
            char wide[64];
            disassembleInstruction(CodeAt, machine.mmu, wide, sizeof(wide));
            // Strictly less, because the cell also has to hold the terminator.
            EXPECT_LT(strlen(wide), (size_t)DisassemblyTextSize) << wide;
        }
    }
}

TEST_F(Disassembler, TextsAreCutToTheBufferAndTheLengthStillReported) {
    rom[CodeAt] = 0xE0;
    rom[CodeAt + 1] = 0x40;
    char text[DisassemblyTextSize];
    memset(text, '#', sizeof(text));
    // The size counts the terminator, so 8 leaves seven characters. The returned length describes
    // the instruction and doesn't depend on how much text fitted.
    EXPECT_EQ(disassembleInstruction(CodeAt, machine.mmu, text, 8), 2);
    EXPECT_STREQ(text, "LD ($FF");
    // A null buffer of size 0 asks for the length alone.
    EXPECT_EQ(disassembleInstruction(CodeAt, machine.mmu, nullptr, 0), 2);
    // Size 1 has room only for the terminator, so the text becomes empty.
    EXPECT_EQ(disassembleInstruction(CodeAt, machine.mmu, text, 1), 2);
    EXPECT_STREQ(text, "");
    // Cuts inside a number and inside a signed offset.
    rom[CodeAt] = 0xC3;
    rom[CodeAt + 1] = 0xCD;
    rom[CodeAt + 2] = 0xAB;
    // The operand bytes CD AB are low byte first, so the full text is "JP $ABCD"; six characters
    // fit and the number loses its last two digits.
    EXPECT_EQ(disassembleInstruction(CodeAt, machine.mmu, text, 7), 3);
    EXPECT_STREQ(text, "JP $AB");
    rom[CodeAt] = 0xF8;
    rom[CodeAt + 1] = 0x80;
    EXPECT_EQ(disassembleInstruction(CodeAt, machine.mmu, text, 8), 2);
    EXPECT_STREQ(text, "LD HL, ");
    memset(text, '#', sizeof(text));
    // Twelve characters fit, which cuts "SP+-128" after its first digit. A cut text can therefore
    // look like a valid but different operand.
    EXPECT_EQ(disassembleInstruction(CodeAt, machine.mmu, text, 13), 2);
    EXPECT_STREQ(text, "LD HL, SP+-1");
}

TEST_F(Disassembler, OperandsAreReadThroughTheBusFromWhateverMemoryHolds) {
    // Working RAM, the current ROM bank and video memory, as the bus shows them.
    MMU* mmu = machine.mmu;
    // The array starts at bus address 0xC000, so offset 0x0100 is 0xC100; video memory below works
    // the same way from 0x8000.
    mmu->workingRAM[0x0100] = 0xEA;
    mmu->workingRAM[0x0101] = 0x00;
    mmu->workingRAM[0x0102] = 0xC0;
    char text[DisassemblyTextSize];
    EXPECT_EQ(disassembleInstruction(0xC100, mmu, text, sizeof(text)), 3);
    EXPECT_STREQ(text, "LD ($C000), A");
    mmu->lcd.videoRAM[0x10] = 0x3E;
    mmu->lcd.videoRAM[0x11] = 0x99;
    EXPECT_EQ(disassembleInstruction(0x8010, mmu, text, sizeof(text)), 2);
    EXPECT_STREQ(text, "LD A, $99");
}

TEST_F(Disassembler, AnInstructionAtTheTopOfMemoryTakesItsOperandsFromAddressZero) {
    MMU* mmu = machine.mmu;
    mmu->enabledInterrupts = 0xC3;  // 0xFFFF is IE
    // Operand addresses wrap at 16 bits: the bytes after 0xFFFF come from 0x0000 and 0x0001, here
    // 34 12.
    rom[0x0000] = 0x34;
    rom[0x0001] = 0x12;
    char text[DisassemblyTextSize];
    EXPECT_EQ(disassembleInstruction(0xFFFF, mmu, text, sizeof(text)), 3);
    EXPECT_STREQ(text, "JP $1234");
    // A 16-bit operand that starts at 0xFFFF: low byte from IE, high byte from 0x0000.
    mmu->zeroPageRAM[0x7E] = 0x01;  // 0xFFFE
    // The 0x01 at 0xFFFE makes this the low byte of LD BC. The high byte is the 0x34 still at
    // rom[0], which gives $34CD.
    mmu->enabledInterrupts = 0xCD;
    EXPECT_EQ(disassembleInstruction(0xFFFE, mmu, text, sizeof(text)), 3);
    EXPECT_STREQ(text, "LD BC, $34CD");
}

// The listing: linear from 0, the last line reaching or passing 0x10000.
class Listing : public Disassembler {
protected:
    // The base fixture is complete before this initializer runs, so machine already exists. The
    // pointer is a shortcut to the state that buildDisassembly() fills.
    DebugState* debug = machine.debug;

    // Without this flag buildDisassembly() returns with no lines, and tests of the listing would
    // have nothing to look at.
    void SetUp() override { debug->showDisassembler = true; }

    std::string lineText(int64_t line) const {
        // Texts are stored by address and not by line number, so a line is first turned into its
        // address.
        return debug->disassemblyText[debug->disassemblyLineAddresses[line]];
    }
    // Finds only an address where a line starts, and gives -1 for one inside an instruction. Don't
    // pass that -1 on to lineText(), which would index before the array.
    int64_t lineOf(uint16_t address) const {
        for (int64_t line = 0; line < debug->disassemblyLineCount; ++line) {
            if (debug->disassemblyLineAddresses[line] == address) return line;
        }
        return -1;
    }
};

TEST_F(Listing, LinesFollowEachOtherByTheirLengthsUpToTheEndOfMemory) {
    // A real program brings mixed instruction lengths and data read as code, which the blank ROM
    // of the other tests lacks.
    ASSERT_TRUE(mapRomFile(&machine, KAVEO_ROM_DIR "/demo.gb"));
    buildDisassembly(debug, machine.mmu);
    ASSERT_GT(debug->disassemblyLineCount, 0);
    ASSERT_LE(debug->disassemblyLineCount, AddressSpaceSize);
    EXPECT_EQ(debug->disassemblyLineAddresses[0], 0);
    // Wider than an address so that it can reach or pass 0x10000 without wrapping to zero.
    int64_t end = 0;
    for (int64_t line = 0; line < debug->disassemblyLineCount; ++line) {
        uint16_t address = debug->disassemblyLineAddresses[line];
        ASSERT_EQ(address, end) << "line " << line;
        char text[DisassemblyTextSize];
        // Decodes each line again on its own, so both the step to the next address and the stored
        // text are checked against the single-instruction function.
        end += disassembleInstruction(address, machine.mmu, text, sizeof(text));
        ASSERT_EQ(lineText(line), text) << "line " << line;
    }
    // The last instruction may run past the end of memory, so its end is at least the size of the
    // address space and not always equal to it.
    EXPECT_GE(end, AddressSpaceSize);
    EXPECT_LT(debug->disassemblyLineAddresses[debug->disassemblyLineCount - 1], AddressSpaceSize);
}

TEST_F(Listing, AnInstructionAt0xFFFFIsTheLastLineAndCounted) {
    // High RAM is zero (NOPs), so decoding steps onto every address up to 0xFFFF.
    machine.mmu->enabledInterrupts = 0xC3;
    // These bytes serve twice: as the wrapped operand of the JP at 0xFFFF, and as the first two
    // lines of the listing, where each is a one-byte instruction.
    rom[0] = 0x34;
    rom[1] = 0x12;
    buildDisassembly(debug, machine.mmu);
    int64_t last = debug->disassemblyLineCount - 1;
    EXPECT_EQ(debug->disassemblyLineAddresses[last], 0xFFFF);
    EXPECT_EQ(lineText(last), "JP $1234");
    EXPECT_EQ(debug->disassemblyLineAddresses[last - 1], 0xFFFE);
}

TEST_F(Listing, AnInstructionPassingTheEndIsTheLastLine) {
    machine.mmu->zeroPageRAM[0x7D] = 0xC3;  // 0xFFFD: JP, operand from 0xFFFE and 0xFFFF
    machine.mmu->zeroPageRAM[0x7E] = 0x00;
    machine.mmu->enabledInterrupts = 0x40;
    buildDisassembly(debug, machine.mmu);
    // The JP covers 0xFFFD to 0xFFFF, so the next address would be 0x10000 and the walk ends
    // without lines for its operand bytes.
    int64_t last = debug->disassemblyLineCount - 1;
    EXPECT_EQ(debug->disassemblyLineAddresses[last], 0xFFFD);
    EXPECT_EQ(lineText(last), "JP $4000");
}

TEST_F(Listing, BytesInsideAnInstructionGetNoLineAndKeepTheirOldText) {
    rom[0] = 0x01;  // LD BC, nn covers 0x0001 and 0x0002
    // Plants a text in a slot that no line will use. The build writes only the slots where lines
    // start, so others may hold stale text and must be reached through the line addresses.
    strcpy(debug->disassemblyText[1], "old");
    buildDisassembly(debug, machine.mmu);
    EXPECT_EQ(debug->disassemblyLineAddresses[0], 0);
    EXPECT_EQ(debug->disassemblyLineAddresses[1], 3);
    EXPECT_STREQ(debug->disassemblyText[1], "old");
}

TEST_F(Listing, ShowsTheRomBankSelectedAtTheMoment) {
    GeneralStackScope banks;
    // Four banks of 0x4000 bytes. The test writes to this image through banked, because rom still
    // points to the one mapped by the fixture.
    uint8_t* banked = mapBlankRom(&machine, 0x10000, MBC1);
    banked[0x4000 * 2] = 0x76;  // bank 2 starts with HALT, bank 1 with NOP
    buildDisassembly(debug, machine.mmu);
    EXPECT_STREQ(debug->disassemblyText[0x4000], "NOP");
    machine.mmu->currentROMBank = 2;
    // Selecting a bank doesn't touch the stored texts; only the build that follows reads the
    // window again.
    buildDisassembly(debug, machine.mmu);
    EXPECT_STREQ(debug->disassemblyText[0x4000], "HALT");
}

// Another bank comes from the image: the bus, and the machine's bank, stay as they were.
TEST_F(Listing, ListsAChosenBankFromTheImageWithoutSwitchingTheMachinesBank) {
    GeneralStackScope banks;
    uint8_t* banked = mapBlankRom(&machine, 0x10000, MBC1);
    banked[0x4000 * 2] = 0x76;                                      // bank 2: HALT
    banked[0x4000 * 3] = 0xC3, banked[0x4000 * 3 + 1] = 0x34;       // bank 3: JP $7F34
    banked[0x4000 * 3 + 2] = 0x7F;
    banked[0] = 0xAF;     // bank 0: XOR A
    banked[0x10] = 0x18;  // and a JR at 0x10, the same in every listing
    machine.mmu->currentROMBank = 1;
    struct Case {
        // MappedRomBank lists whatever the bus shows; a number picks that bank of the image for
        // 0x4000-0x7FFF alone.
        int32_t bank;
        const char* at4000;
        uint8_t peeked;  // the listing's byte at 0x4000
    };
    // Bank 0 can be chosen too: the window then shows the image from offset 0, so 0x4000 reads
    // 0xAF, XOR A.
    const Case cases[] = {{MappedRomBank, "NOP", 0x00}, {2, "HALT", 0x76}, {3, "JP $7F34", 0xC3}, {0, "XOR A", 0xAF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        // This function returns the line count and doesn't store it. The test puts it in the debug
        // state itself because lineOf() stops at that count.
        debug->disassemblyLineCount = buildDisassemblyListing(machine.mmu, nullptr, c.bank,
                                                              debug->disassemblyLineAddresses, debug->disassemblyText);
        EXPECT_EQ(lineText(lineOf(0x4000)), c.at4000);
        EXPECT_EQ(lineText(lineOf(0x10)), "JR 0");
        // Listing another bank must not disturb the machine, which goes on running with the bank
        // it selected.
        EXPECT_EQ(machine.mmu->currentROMBank, 1);
        EXPECT_EQ(peekListingByte(0x4000, machine.mmu, c.bank), c.peeked);
    }
    uint16_t target;
    // The operand has to come from the chosen bank as well: bank 3 holds C3 34 7F there, while the
    // mapped bank 1 holds a NOP with no target.
    ASSERT_TRUE(instructionTargetInBank(0x4000, machine.mmu, 3, &target));
    EXPECT_EQ(target, 0x7F34);
    // HALT goes nowhere, so there is no target to report.
    EXPECT_FALSE(instructionTargetInBank(0x4000, machine.mmu, 2, &target));
    // Past the image's last bank, and outside 0x4000-0x7FFF the bus.
    EXPECT_EQ(romBankCount(machine.mmu), 4);
    // Banks are numbered from 0, so with four of them bank 4 is the first that doesn't exist, and
    // it reads as 0xFF.
    EXPECT_EQ(peekListingByte(0x4000, machine.mmu, 4), 0xFF);
    EXPECT_EQ(peekListingByte(0x0010, machine.mmu, 3), 0x18);
    machine.mmu->workingRAM[0] = 0x5A;
    EXPECT_EQ(peekListingByte(0xC000, machine.mmu, 3), 0x5A);
}

TEST_F(Listing, NothingIsBuiltWhileTheWindowIsClosedAndTheRequestWaits) {
    debug->showDisassembler = false;
    debug->refreshDisassembly = true;
    rom[0] = 0x76;
    // The direct build and the refresh are both held back by the closed window, so neither may
    // produce lines here.
    buildDisassembly(debug, machine.mmu);
    refreshDisassemblyWhenAsked(debug, machine.mmu);
    EXPECT_EQ(debug->disassemblyLineCount, 0);
    // The request has to survive, or the window would open on an outdated listing.
    EXPECT_TRUE(debug->refreshDisassembly);

    debug->showDisassembler = true;
    refreshDisassemblyWhenAsked(debug, machine.mmu);
    EXPECT_GT(debug->disassemblyLineCount, 0);
    EXPECT_STREQ(debug->disassemblyText[0], "HALT");
    // A completed build uses up the request, so the next call does no work.
    EXPECT_FALSE(debug->refreshDisassembly);

    // Without a request the listing stays as it was.
    rom[0] = 0x00;
    // The ROM now holds a NOP, so the old HALT proves that nothing was rebuilt.
    refreshDisassemblyWhenAsked(debug, machine.mmu);
    EXPECT_STREQ(debug->disassemblyText[0], "HALT");
}

TEST_F(Listing, FindsTheFirstLineAtOrAfterAnAddress) {
    rom[0x10] = 0xC3;  // 0x10..0x12 one line
    buildDisassembly(debug, machine.mmu);
    EXPECT_EQ(findDisassemblyLine(debug, 0x0000), 0);
    EXPECT_EQ(findDisassemblyLine(debug, 0x0010), lineOf(0x10));
    // 0x0011 is an operand byte of the JP at 0x0010, so the search moves on to the next line at
    // 0x0013.
    EXPECT_EQ(findDisassemblyLine(debug, 0x0011), lineOf(0x13));
    EXPECT_EQ(findDisassemblyLine(debug, 0xFFFF), debug->disassemblyLineCount - 1);
}

TEST_F(Listing, AnAddressInsideTheLastInstructionFindsThatLine) {
    machine.mmu->zeroPageRAM[0x7D] = 0xC3;  // 0xFFFD..0xFFFF one line
    buildDisassembly(debug, machine.mmu);
    // No line starts at or after 0xFFFF here, so the result is held to the last line and not one
    // past it.
    EXPECT_EQ(findDisassemblyLine(debug, 0xFFFF), debug->disassemblyLineCount - 1);
    debug->disassemblyLineCount = 0;
    // With no lines the answer is still 0, which is then no valid line; check the count before
    // using it.
    EXPECT_EQ(findDisassemblyLine(debug, 0x1234), 0);
}

// With labels the walk restarts at each labelled address the bus shows.
class LabelledListing : public Listing {
protected:
    SymbolTable labels = {};

    // Replaces the labels of the previous call, which the case table below depends on. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void setLabels(const std::string& text) {
        ASSERT_EQ(parseSymbolText(text.c_str(), (int64_t)text.size(), "listing.sym", generalStack(), &labels),
                  SymbolsLoaded);
    }

    // "ADDRESS: TEXT" of count lines from the line at address.
    std::vector<std::string> linesFrom(uint16_t address, int count) {
        std::vector<std::string> lines;
        int64_t line = lineOf(address);
        // When no line starts at the address, lineOf() gives -1 and the loop is skipped, so the
        // caller compares against an empty list and fails without indexing anything.
        for (; line >= 0 && line < debug->disassemblyLineCount && (int)lines.size() < count; line++) {
            char text[64];
            snprintf(text, sizeof text, "%X: %s", debug->disassemblyLineAddresses[line], lineText(line).c_str());
            lines.push_back(text);
        }
        return lines;
    }
};

TEST_F(LabelledListing, AnInstructionOverALabelIsCutShortToItsBytesAsData) {
    // The bytes before a label become a DB line and decoding restarts at the label. For 18 FE with
    // a label at 0x201, the FE is read as CP and takes the zero at 0x202 as its operand, so the
    // next line is 0x203. In the switchable window a label written with bank 00 cuts as well, as
    // the 00:4002 case shows.
    struct Case {
        uint16_t at;
        std::vector<uint8_t> bytes;
        const char* labels;
        std::vector<std::string> lines;
    };
    // Operands 34 12 read as code themselves: INC (HL), LD (DE), A.
    const Case cases[] = {
        {0x200, {0xC3, 0x34, 0x12}, "00:0201 L", {"200: DB $C3", "201: INC (HL)", "202: LD (DE), A", "203: NOP"}},
        {0x200, {0xC3, 0x34, 0x12}, "00:0202 L", {"200: DB $C3, $34", "202: LD (DE), A", "203: NOP"}},
        {0x200, {0xC3, 0xC3, 0x12}, "00:0201 A\n00:0202 B", {"200: DB $C3", "201: DB $C3", "202: LD (DE), A"}},
        {0x200, {0x18, 0xFE}, "00:0201 L", {"200: DB $18", "201: CP $0", "203: NOP"}},
        {0x200, {0xCB, 0x7C}, "00:0201 L", {"200: DB $CB", "201: LD A, H", "202: NOP"}},
        // A label where a line starts anyway changes nothing.
        {0x200, {0xC3, 0x34, 0x12}, "00:0200 L", {"200: JP $1234", "203: NOP"}},
        // In the switchable window only labels of the mapped bank (1) count.
        {0x4000, {0xC3, 0x34, 0x12}, "01:4001 L", {"4000: DB $C3", "4001: INC (HL)"}},
        {0x4000, {0xC3, 0x34, 0x12}, "00:4002 L", {"4000: DB $C3, $34", "4002: LD (DE), A"}},
        {0x4000, {0xC3, 0x34, 0x12}, "02:4001 L", {"4000: JP $1234", "4003: NOP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels);
        // Clears the bytes of the case before, since the lines after the instruction are expected
        // to be NOPs.
        memset(rom, 0, 0x8000);
        memcpy(rom + c.at, c.bytes.data(), c.bytes.size());
        setLabels(c.labels);
        buildDisassembly(debug, machine.mmu, &labels);
        EXPECT_EQ(linesFrom(c.at, (int)c.lines.size()), c.lines);
    }
}

TEST_F(LabelledListing, ALabelInsideTheLastInstructionMakesItsAddressTheLastLine) {
    machine.mmu->zeroPageRAM[0x7D] = 0xC3;  // 0xFFFD: JP over 0xFFFE and 0xFFFF
    machine.mmu->enabledInterrupts = 0x40;
    setLabels("00:FFFF Top");
    buildDisassembly(debug, machine.mmu, &labels);
    int64_t last = debug->disassemblyLineCount - 1;
    // Asks for three lines and gets two, which shows the listing ends at 0xFFFF. The operand byte
    // 0x00 at 0xFFFE joins the DB line, and the 0x40 under the label is read as LD B, B.
    EXPECT_EQ(linesFrom(0xFFFD, 3), (std::vector<std::string>{"FFFD: DB $C3, $0", "FFFF: LD B, B"}));
    EXPECT_EQ(debug->disassemblyLineAddresses[last], 0xFFFF);
}

// Labels that fall where lines start, or in a bank not mapped, leave the
// listing byte for byte the plain one.
TEST_F(LabelledListing, LabelsThatCutNothingLeaveThePlainListing) {
    ASSERT_TRUE(mapRomFile(&machine, KAVEO_ROM_DIR "/demo.gb"));
    // Static because a text cell for every address is too much to put on the call stack.
    static uint16_t plainAddresses[AddressSpaceSize];
    static char plainTexts[AddressSpaceSize][DisassemblyTextSize];
    // Both text arrays start from zero because a build leaves the slots inside instructions
    // untouched; old contents there would break the comparison of the whole arrays at the end.
    memset(plainTexts, 0, sizeof plainTexts);
    memset(debug->disassemblyText, 0, sizeof debug->disassemblyText);
    int64_t plainCount = buildDisassemblyListing(machine.mmu, plainAddresses, plainTexts);
    std::string text;
    // Labels every seventh line of the plain listing, so each label falls where a line starts and
    // has nothing to cut.
    for (int64_t line = 0; line < plainCount; line += 7) {
        char entry[48];
        snprintf(entry, sizeof entry, "00:%04X line%lld\n", plainAddresses[line], (long long)line);
        text += entry;
    }
    // Every address of the switchable window, in a bank the bus does not show.
    for (uint32_t address = 0x4000; address < 0x8000; address += 1) {
        char entry[48];
        // Labels cover the operand bytes in the window too, so the listing would change at once if
        // the bank number were ignored.
        snprintf(entry, sizeof entry, "7F:%04X other%X\n", address, address);
        text += entry;
    }
    setLabels(text);
    buildDisassembly(debug, machine.mmu, &labels);
    ASSERT_EQ(debug->disassemblyLineCount, plainCount);
    // Compares only the entries in use; those past the line count mean nothing.
    EXPECT_EQ(memcmp(debug->disassemblyLineAddresses, plainAddresses, plainCount * sizeof(uint16_t)), 0);
    EXPECT_EQ(memcmp(debug->disassemblyText, plainTexts, sizeof plainTexts), 0);
}

// Search: forwards and backwards from the found line, ignoring case, no wrap.
class Search : public Listing {
protected:
    void SetUp() override {
        // Has to come first: it opens the disassembler window, without which the build below would
        // do nothing.
        Listing::SetUp();
        rom[0x0100] = 0x76;  // HALT
        rom[0x0200] = 0x76;
        rom[0x0300] = 0xAF;  // XOR A
        buildDisassembly(debug, machine.mmu);
    }
    void searchFor(const char* text) { snprintf(debug->searchText, sizeof(debug->searchText), "%s", text); }
};

TEST_F(Search, ForwardsFindsEachMatchInTurnThenStopsKeepingTheFoundLine) {
    searchFor("halt");
    // Nothing has been found yet, so the search starts at the top. Each later call goes on from
    // the line found last.
    EXPECT_EQ(searchDisassembly(debug, true), lineOf(0x0100));
    EXPECT_TRUE(debug->searchFound);
    EXPECT_FALSE(debug->searchNotFound);
    EXPECT_EQ(searchDisassembly(debug, true), lineOf(0x0200));
    EXPECT_EQ(searchDisassembly(debug, true), -1);
    EXPECT_TRUE(debug->searchNotFound);
    // Both flags can be set at once: searchNotFound tells of the latest call, while searchFound
    // says that searchLine still marks an earlier match.
    EXPECT_TRUE(debug->searchFound);
    EXPECT_EQ(debug->searchLine, lineOf(0x0200));
}

TEST_F(Search, BackwardsFindsTheEarlierMatchAndDoesNotWrap) {
    searchFor("HaLt");
    // Two forward searches move the found line to 0x0200, so that there is an earlier match to go
    // back to.
    searchDisassembly(debug, true);
    searchDisassembly(debug, true);
    EXPECT_EQ(searchDisassembly(debug, false), lineOf(0x0100));
    EXPECT_EQ(searchDisassembly(debug, false), -1);
    EXPECT_TRUE(debug->searchNotFound);
    EXPECT_EQ(debug->searchLine, lineOf(0x0100));
    // A later success clears the failure.
    EXPECT_EQ(searchDisassembly(debug, true), lineOf(0x0200));
    EXPECT_FALSE(debug->searchNotFound);
}

TEST_F(Search, TheFirstLineCanBeTheFirstMatch) {
    rom[0] = 0xAF;
    // SetUp() already built a listing with a NOP on this line, so the change shows only after
    // another build.
    buildDisassembly(debug, machine.mmu);
    searchFor("xor a");
    EXPECT_EQ(searchDisassembly(debug, true), 0);
}

TEST_F(Search, ALineBeyondAShrunkenListingSearchesBackFromTheEnd) {
    searchFor("xor");
    debug->searchFound = true;
    // Plants a found line past the end of the listing, as a longer earlier listing could leave it.
    // The search must not use it as an index.
    debug->searchLine = AddressSpaceSize + 5;
    EXPECT_EQ(searchDisassembly(debug, false), lineOf(0x0300));
    // The backward search moved the found line to the only XOR, so nothing is left after it.
    EXPECT_EQ(searchDisassembly(debug, true), -1);
}

TEST_F(Search, NoListingFindsNothing) {
    debug->disassemblyLineCount = 0;
    searchFor("nop");
    EXPECT_EQ(searchDisassembly(debug, true), -1);
    EXPECT_TRUE(debug->searchNotFound);
    // There was no earlier match to keep, so unlike a failed search after a success this one
    // leaves searchFound false.
    EXPECT_FALSE(debug->searchFound);
}

}  // namespace
