// Stepping back through the recording kept by change: every Back must give the
// machine that putting back a whole copy taken before the instruction gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/change_log.h"
#include "core/debug_state.h"
#include "core/machine_image.h"
#include "machine_test_support.h"

namespace {

constexpr int32_t Volume = 50;

// The MMU without the pointers restoreMachineRecords takes from the running
// machine; the frame buffers as which storage they show, of their own record
// or, in a plain copy, of the record it was copied from.
void takeOutBufferPointers(const MMU* mmu, const MMU* other, MMU* out) {
    memcpy((void*)out, mmu, sizeof(MMU));
    out->soundFramesBuffer.data = nullptr;
    out->romData = nullptr;
    out->romName = nullptr;
    out->cartRAM = nullptr;
    out->cartRAMFile.view = nullptr;
    out->cartRAMFile.file = nullptr;
    out->rtcFileData = nullptr;
    auto storage = [mmu, other](const uint32_t* pointer) {
        if (pointer == mmu->lcd.screenStorage || pointer == other->lcd.screenStorage) return (uint32_t*)1;
        if (pointer == mmu->lcd.backBufferStorage || pointer == other->lcd.backBufferStorage) return (uint32_t*)2;
        return (uint32_t*)3;
    };
    out->lcd.screen = storage(mmu->lcd.screen);
    out->lcd.backBuffer = storage(mmu->lcd.backBuffer);
}

// Scratch records for the comparison, outside the memory stacks the tests give back.
MMU comparisonScratch[2];

::testing::AssertionResult sameMachine(const CPU* cpuA, const MMU* mmuA, const CPU* cpuB, const MMU* mmuB) {
    if (memcmp(cpuA, cpuB, sizeof(CPU)) != 0) {
        return ::testing::AssertionFailure() << "CPU differs: PC " << std::hex << cpuA->PC << " / " << cpuB->PC
                                             << ", cycles " << std::dec << cpuA->totalCycles << " / "
                                             << cpuB->totalCycles;
    }
    MMU* a = &comparisonScratch[0];
    MMU* b = &comparisonScratch[1];
    takeOutBufferPointers(mmuA, mmuB, a);
    takeOutBufferPointers(mmuB, mmuA, b);
    if (memcmp(a, b, sizeof(MMU)) == 0) return ::testing::AssertionSuccess();
    size_t offset = 0;
    while (((const uint8_t*)a)[offset] == ((const uint8_t*)b)[offset]) offset++;
    return ::testing::AssertionFailure() << "MMU differs first at byte " << offset << " of " << sizeof(MMU)
                                         << " (working RAM at " << WorkingRAMOffset << ", video RAM at "
                                         << VideoRAMOffset << ", frame storages at " << ScreenStorageOffset << ")";
}

// A machine of its own without a DebugState: the one stepped back by whole
// copies, as the recording did before it was kept by change.
struct WholeCopyMachine {
    CPU* cpu = pushZeroed<CPU>();
    MMU* mmu = pushZeroed<MMU>();
    uint32_t* soundRing = (uint32_t*)pushSize(testGeneralStack(), TestSoundRingLength * 4, true);
    std::vector<MachineImage> copies = std::vector<MachineImage>(RecordingSlots);

    bool load(const char* name) {
        TestMachine machine = {cpu, mmu, nullptr};
        std::string path = std::string(KAVEO_ROM_DIR) + "/" + name + ".gb";
        if (!mapRomFile(&machine, path.c_str())) return false;
        resetTestMachine(&machine);
        mmu->soundFramesBuffer = SoundFramesBuffer{soundRing, TestSoundRingLength, 0, 0, 0};
        return true;
    }

    void copyBeforeStep(int index) {
        memcpy((void*)&copies[index].cpu, cpu, sizeof(CPU));
        memcpy((void*)&copies[index].mmu, mmu, sizeof(MMU));
    }

    void putCopyBack(int index) { restoreMachineRecords(&copies[index].cpu, &copies[index].mmu, cpu, mmu); }
};

// What the checked steps went through, so the test shows it crossed each kind of change.
struct Crossed {
    bool lineDrawn, soundFrame, timerInterrupt, dmaStart, dmaCopy, bankSwitch, cartRAMWrite, halt, frameSwap;
};

// The machine recording by change (armed with a breakpoint it never reaches)
// and the one keeping whole copies run the same program side by side.
struct StepBackTest : ::testing::Test {
    DeviceTestMachine m;
    WholeCopyMachine whole;
    Crossed crossed = {};

    void SetUp() override {
        ASSERT_TRUE(m.loadRom("step_back_events"));
        ASSERT_TRUE(whole.load("step_back_events"));
        m.debug->debuggerShown = true;
        addPcBreakpoint(m.debug, 0x0000, CompareEqual);
        m.debug->recordingEnabled = true;
        ASSERT_TRUE(m.mmu->hasRAM);
    }

    void stepBoth() {
        CPU cpuBefore = *m.cpu;
        uint8_t interruptFlags = m.mmu->requestedInterrupts & m.mmu->enabledInterrupts;
        LCDMode mode = m.mmu->lcd.mode;
        bool dma = m.mmu->isDMAOccurring;
        int64_t soundWrite = m.mmu->soundFramesBuffer.writeIndex;
        uint16_t bank = m.mmu->currentROMBank;
        uint8_t cartByte = m.mmu->cartRAM[0];
        const uint32_t* screen = m.mmu->lcd.screen;

        // One instruction the frame driver's way, against one plain step.
        runInstructions(m.cpu, m.mmu, m.debug, Volume, 1);
        stepInstruction(whole.cpu, whole.mmu, nullptr, Volume);
        if (m.mmu->soundFramesBuffer.numItemsQueued > TestSoundRingLength / 2) {
            m.drainSound();
            takeSoundFrames(whole.mmu->soundFramesBuffer.numItemsQueued, whole.mmu, m.soundFrames);
        }

        crossed.lineDrawn |= mode == ScanVRAMAndOAM && m.mmu->lcd.mode == HBlank;
        crossed.soundFrame |= m.mmu->soundFramesBuffer.writeIndex != soundWrite;
        crossed.timerInterrupt |= cpuBefore.enableInterrupts && (interruptFlags & InterruptTimer);
        crossed.dmaStart |= !dma && m.mmu->isDMAOccurring;
        crossed.dmaCopy |= dma;
        crossed.bankSwitch |= m.mmu->currentROMBank != bank;
        crossed.cartRAMWrite |= m.mmu->cartRAM[0] != cartByte;
        crossed.halt |= m.cpu->isHalted;
        crossed.frameSwap |= m.mmu->lcd.screen != screen;
    }

    // A whole ring of steps forward, then back through all of them.
    void checkWindow() {
        std::vector<std::vector<uint8_t>> cartRAMs;
        for (int i = 0; i < RecordingSlots; i++) {
            whole.copyBeforeStep(i);
            cartRAMs.emplace_back(m.mmu->cartRAM, m.mmu->cartRAM + m.mmu->cartRAMSize);
            stepBoth();
            ASSERT_TRUE(sameMachine(m.cpu, m.mmu, whole.cpu, whole.mmu)) << "recording changed step " << i;
        }
        ASSERT_EQ(m.debug->recordingCount, RecordingSlots);
        for (int i = RecordingSlots - 1; i >= 0; i--) {
            ASSERT_TRUE(stepBackRecordedInstruction(m.cpu, m.mmu, m.debug)) << "Back to step " << i;
            whole.putCopyBack(i);
            ASSERT_TRUE(sameMachine(m.cpu, m.mmu, whole.cpu, whole.mmu)) << "Back to step " << i;
            ASSERT_TRUE(std::vector<uint8_t>(m.mmu->cartRAM, m.mmu->cartRAM + m.mmu->cartRAMSize) == cartRAMs[i])
                << "cartridge RAM after Back to step " << i;
        }
        EXPECT_FALSE(stepBackRecordedInstruction(m.cpu, m.mmu, m.debug)) << "the ring is empty";
        // Forward again over the same steps, recording them anew.
        for (int i = 0; i < RecordingSlots; i++) stepBoth();
    }
};

TEST_F(StepBackTest, EveryBackGivesWhatTheWholeCopyGivesAcrossEveryKindOfChange) {
    struct Stretch {
        const char* what;
        std::function<bool(const StepBackTest*)> startsAt;
        int windows;
    };
    const Stretch stretches[] = {
        {"from power-on: lines, sound frames, timer interrupts, OAM DMA, bank switches, cart RAM, halts",
         [](const StepBackTest*) { return true; }, 48},
        {"into the vertical blank: the frame buffers swap",
         [](const StepBackTest* t) { return t->m.mmu->lcd.ly == ScreenHeight - 1; }, 4},
    };
    for (const Stretch& stretch : stretches) {
        SCOPED_TRACE(stretch.what);
        for (int steps = 0; !stretch.startsAt(this); steps++) {
            ASSERT_LT(steps, 100000);
            stepBoth();
        }
        for (int window = 0; window < stretch.windows; window++) {
            ASSERT_NO_FATAL_FAILURE(checkWindow()) << "window " << window;
        }
    }
    EXPECT_TRUE(crossed.lineDrawn);
    EXPECT_TRUE(crossed.soundFrame);
    EXPECT_TRUE(crossed.timerInterrupt);
    EXPECT_TRUE(crossed.dmaStart);
    EXPECT_TRUE(crossed.dmaCopy);
    EXPECT_TRUE(crossed.bankSwitch);
    EXPECT_TRUE(crossed.cartRAMWrite);
    EXPECT_TRUE(crossed.halt);
    EXPECT_TRUE(crossed.frameSwap);
}

// The machines recorded directly, through the same hooks the bus and the step call.
struct RecordingTest : ::testing::Test {
    DeviceTestMachine m;
    CPU* cpu = m.cpu;
    MMU* mmu = m.mmu;
    DebugState* debug = m.debug;
    CPU* savedCpu = pushZeroed<CPU>();
    MMU* savedMmu = pushZeroed<MMU>();

    void SetUp() override {
        debug->debuggerShown = true;
        addPcBreakpoint(debug, 0x0000, CompareEqual);
        debug->recordingEnabled = true;
    }

    void save() {
        memcpy((void*)savedCpu, cpu, sizeof(CPU));
        memcpy((void*)savedMmu, mmu, sizeof(MMU));
    }
};

TEST_F(RecordingTest, BackUndoesWorkingRAMAndCartridgeRAMButNotTheBatteryFile) {
    mapBlankRom(&m.machine, 0x8000, MBC1, 0x2000);
    m.useProgram({
        0x3E, 0x0A, 0xEA, 0x00, 0x00,  // ld a,0x0A; ld (0x0000),a: cart RAM on
        0x3E, 0x42, 0xEA, 0x00, 0xA0,  // ld a,0x42; ld (0xA000),a
        0xEA, 0x00, 0xC0,              // ld (0xC000),a
    });
    uint8_t batteryFile[0x2000] = {};
    mmu->hasBattery = true;
    mmu->cartRAMFile.view = batteryFile;
    mmu->cartRAMFile.size = sizeof batteryFile;
    for (int i = 0; i < 3; i++) m.step();
    uint8_t cartByteBefore = mmu->cartRAM[0];
    save();
    m.step();
    m.step();
    ASSERT_EQ(mmu->cartRAM[0], 0x42);
    ASSERT_EQ(batteryFile[0], 0x42);
    ASSERT_EQ(mmu->workingRAM[0], 0x42);
    ASSERT_TRUE(stepBackRecordedInstruction(cpu, mmu, debug));
    ASSERT_TRUE(stepBackRecordedInstruction(cpu, mmu, debug));
    EXPECT_EQ(mmu->workingRAM[0], 0x00);
    EXPECT_EQ(mmu->cartRAM[0], cartByteBefore) << "cartridge RAM goes back in memory";
    EXPECT_EQ(batteryFile[0], 0x42) << "the battery file keeps the newest byte";
    EXPECT_TRUE(sameMachine(cpu, mmu, savedCpu, savedMmu));
    mmu->cartRAMFile = {};
}

// An entry whose changes outgrow what it logs keeps the whole machine instead;
// either way Back gives the machine before the entry began.
TEST_F(RecordingTest, ChangesBeyondAnEntryFallBackToAWholeImage) {
    static const uint16_t logged[] = {0xC000, 0xDFFF, 0xE123, 0xFDFF, 0x8000, 0x9FFF,
                                      0xC000, 0x8800, 0xD000, 0x9000, 0xC001, 0xE002};
    using Change = std::function<void(RecordingTest*)>;
    auto busWrites = [](int count) -> Change {
        return [count](RecordingTest* t) {
            for (int i = 0; i < count; i++) writeByte((uint8_t)(0x10 + i), logged[i], t->mmu, t->debug);
        };
    };
    // The LCD at the end of a line's drawing period, then a device step of the given cycles.
    auto drawFrom = [](uint8_t line, int32_t cycles) -> Change {
        return [line, cycles](RecordingTest* t) {
            t->mmu->lcd.mode = ScanVRAMAndOAM;
            t->mmu->lcd.modeClock = 168;
            t->mmu->lcd.ly = line;
            t->cpu->instructionCycles = cycles;
            recordDeviceStep(t->cpu, t->mmu, t->debug);
            advanceLCD(&t->mmu->lcd, &t->mmu->requestedInterrupts, cycles);
        };
    };
    auto both = [](Change first, Change second) -> Change {
        return [first, second](RecordingTest* t) {
            first(t);
            second(t);
        };
    };
    struct Row {
        const char* what;
        Change change;
        bool wholeImage;
    };
    const Row rows[] = {
        {"as many bus writes as an entry logs", busWrites(RecordedWritesPerInstruction), false},
        {"more bus writes than an entry logs", busWrites(12), true},
        {"a line drawn", drawFrom(10, 8), false},
        {"a line drawn and bus writes", both(busWrites(4), drawFrom(143, 24)), false},
        {"a step longer than a line's drawing period", drawFrom(10, 1000), true},
        {"two lines in one entry", both(drawFrom(20, 8), drawFrom(21, 8)), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        resetTestMachine(&m.machine);
        m.giveSoundRing();
        debug->recordingCount = 0;
        for (int i = 0; i < 0x2000; i++) mmu->workingRAM[i] = mmu->lcd.videoRAM[i] = (uint8_t)(i * 7);
        for (int i = 0; i < ScreenPixels; i++) mmu->lcd.backBuffer[i] = (uint32_t)(i & 3);
        save();
        recordInstruction(cpu, mmu, debug);
        row.change(this);
        int64_t newest = (debug->recordingWriteIndex + RecordingSlots - 1) % RecordingSlots;
        EXPECT_EQ(debug->recordingLog[newest].isFullImage, row.wholeImage);
        EXPECT_FALSE(sameMachine(cpu, mmu, savedCpu, savedMmu)) << "the change changed nothing";
        ASSERT_TRUE(stepBackRecordedInstruction(cpu, mmu, debug));
        EXPECT_TRUE(sameMachine(cpu, mmu, savedCpu, savedMmu));
        EXPECT_EQ(debug->recordingCount, 0);
    }
}

// ld hl,0xC000, then inc a; ld (hl+),a over and over: a write every other step.
void useCountingProgram(DeviceTestMachine* m) {
    m->useProgram({0x21, 0x00, 0xC0});
    for (uint16_t address = 0x103; address < 0x200; address += 2) {
        m->mmu->romData[address] = 0x3C;
        m->mmu->romData[address + 1] = 0x22;
    }
}

TEST_F(RecordingTest, TheRingKeepsTheNewestSixtyInstructions) {
    useCountingProgram(&m);
    m.step();
    save();
    for (int i = 0; i < RecordingSlots; i++) m.step();
    EXPECT_EQ(debug->recordingCount, RecordingSlots);
    EXPECT_EQ(debug->recordingWriteIndex, 1);
    for (int i = 0; i < RecordingSlots; i++) ASSERT_TRUE(stepBackRecordedInstruction(cpu, mmu, debug)) << i;
    EXPECT_FALSE(stepBackRecordedInstruction(cpu, mmu, debug));
    EXPECT_EQ(debug->recordingWriteIndex, 1);
    EXPECT_TRUE(sameMachine(cpu, mmu, savedCpu, savedMmu)) << "the first instruction's entry was overwritten";
}

// Changes can be undone only from where the newest recorded instruction left
// the machine: a machine that has moved on another way empties the recording,
// what the frame driver changes between steps does not.
TEST_F(RecordingTest, AMachineThatMovedOnWithoutTheRecordingEmptiesIt) {
    struct Row {
        const char* what;
        std::function<void(RecordingTest*)> between;
        bool keepsRecording;
    };
    const Row rows[] = {
        {"paused, frame counters and the joypad changed",
         [](RecordingTest* t) {
             t->cpu->isPaused = true;
             t->cpu->cyclesThisFrame += 1000;
             t->cpu->leftOverCyclesFromPreviousFrame = 12;
             t->mmu->joyPad.a = 0;
             t->mmu->lcd.numScreensToSkip = 1;
         },
         true},
        {"a step without recording",
         [](RecordingTest* t) {
             t->debug->recordingEnabled = false;
             t->m.step();
             t->debug->recordingEnabled = true;
         },
         false},
        {"a step with the debugger hidden",
         [](RecordingTest* t) {
             t->debug->debuggerShown = false;
             t->m.step();
             t->debug->debuggerShown = true;
         },
         false},
        {"a reset", [](RecordingTest* t) { resetTestMachine(&t->m.machine); }, false},
        {"an earlier machine put in place",
         [](RecordingTest* t) { restoreMachineRecords(t->savedCpu, t->savedMmu, t->cpu, t->mmu); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        resetTestMachine(&m.machine);
        m.giveSoundRing();
        useCountingProgram(&m);
        debug->recordingCount = 0;
        m.step();
        save();
        for (int i = 0; i < 3; i++) m.step();
        row.between(this);
        forgetRecordingIfMachineMoved(cpu, debug);
        if (row.keepsRecording) {
            EXPECT_EQ(debug->recordingCount, 4);
            for (int i = 0; i < 3; i++) ASSERT_TRUE(stepBackRecordedInstruction(cpu, mmu, debug));
            EXPECT_TRUE(sameMachine(cpu, mmu, savedCpu, savedMmu));
            continue;
        }
        EXPECT_EQ(debug->recordingCount, 0);
        EXPECT_FALSE(stepBackRecordedInstruction(cpu, mmu, debug));
        // Recording starts afresh from here.
        save();
        m.step();
        EXPECT_EQ(debug->recordingCount, 1);
        ASSERT_TRUE(stepBackRecordedInstruction(cpu, mmu, debug));
        EXPECT_TRUE(sameMachine(cpu, mmu, savedCpu, savedMmu));
    }
}

}  // namespace
