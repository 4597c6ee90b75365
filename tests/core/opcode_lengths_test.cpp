// The opcode length table the listing uses, held against the processor: each
// instruction runs once and the PC (or the return address it pushes) shows how
// many bytes the processor took.
#include <gtest/gtest.h>

#include "core/opcode_lengths.h"
#include "core_test_support.h"

namespace {

// The operand bytes 00 03 make every transfer land where the next instruction
// would start: JR +0 goes to start + 2, JP and CALL $0300 to start + 3, and the
// return address on the stack and HL are start + 1. So taken or not, the PC
// after one instruction is start + length, whatever the flags say.
constexpr uint16_t Start = 0x02FD;
constexpr uint16_t StackTop = 0xD000;

class OpcodeLengths : public testing::Test {
protected:
    GeneralStackScope scope;
    TestMachine machine = makeTestMachine();
    uint8_t* rom = mapBlankRom(&machine, 0x8000);

    // Runs one instruction placed at Start on a machine back at power-on.
    const CPU* runOnce(uint8_t first, uint8_t second, uint8_t flags) {
        resetTestMachine(&machine);
        rom[Start] = first;
        rom[Start + 1] = second;
        rom[Start + 2] = 0x03;
        CPU* cpu = machine.cpu;
        MMU* mmu = machine.mmu;
        cpu->PC = Start;
        cpu->SP = StackTop;
        cpu->F = flags;
        cpu->H = (uint8_t)((Start + 1) >> 8);
        cpu->L = (uint8_t)(Start + 1);
        cpu->enableInterrupts = false;
        mmu->enabledInterrupts = 0;
        mmu->requestedInterrupts = 0;
        mmu->workingRAM[StackTop - 0xC000] = (uint8_t)(Start + 1);
        mmu->workingRAM[StackTop - 0xC000 + 1] = (uint8_t)((Start + 1) >> 8);
        executeInstruction(cpu, mmu, machine.debug);
        return cpu;
    }
};

bool isRestart(int opcode) { return (opcode & 0xC7) == 0xC7; }

TEST_F(OpcodeLengths, EveryOpcodeTakesAsManyBytesAsTheTableSays) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        // Both flag states, so every conditional instruction is seen taken and not taken.
        for (uint8_t flags : {(uint8_t)0x00, (uint8_t)0xF0}) {
            SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << opcode << " F 0x" << (int)flags);
            const CPU* cpu = runOnce((uint8_t)opcode, 0x00, flags);
            int length = instructionLength((uint8_t)opcode);
            if (cpu->didHitIllegalOpcode) {
                // The undefined opcodes: listed as one byte, the processor stays put.
                EXPECT_EQ(length, 1);
                EXPECT_EQ(cpu->PC, Start);
            } else if (isRestart(opcode)) {
                EXPECT_EQ(cpu->PC, opcode & 0x38);
                EXPECT_EQ(readWord(cpu->SP, machine.mmu), Start + length);
            } else {
                EXPECT_EQ(cpu->PC, Start + length);
            }
        }
    }
}

TEST_F(OpcodeLengths, ExactlyTheElevenUndefinedOpcodesStopTheProcessor) {
    int undefinedCount = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (runOnce((uint8_t)opcode, 0x00, 0x00)->didHitIllegalOpcode) undefinedCount++;
    }
    EXPECT_EQ(undefinedCount, 11);
}

TEST_F(OpcodeLengths, ThePrefixCountsTwoBytesForEveryOperation) {
    EXPECT_EQ(instructionLength(0xCB), 2);
    for (int operation = 0; operation < 256; ++operation) {
        SCOPED_TRACE(testing::Message() << "CB 0x" << std::hex << operation);
        EXPECT_EQ(runOnce(0xCB, (uint8_t)operation, 0x00)->PC, Start + 2);
    }
}

}  // namespace
