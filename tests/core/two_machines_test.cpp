// Two machines running at once on two threads of one process must each end
// exactly as the same ROM run alone: nothing of a machine may live at file
// scope. Run under ThreadSanitizer too (scripts/test.sh), where any state the
// two share shows as a race.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_state.h"
#include "core/step.h"
#include "machine_test_support.h"

namespace {

constexpr int32_t Frames = 20;

struct Outcome {
    std::vector<uint8_t> cpu;
    std::vector<uint8_t> mmu;  // the record with its pointers as offsets into itself, or cleared
    std::vector<uint32_t> sound;
    int32_t recordingCount;
    int64_t messagesTotal;
};

// One kind of machine: watched runs the per-instruction path (the debugger
// shown, a breakpoint never reached, the recording and its history); plain the
// fast one with its devices behind the processor, and no hooks at all (the
// shared test stack holds one DebugState only).
struct MachineRun {
    const char* rom;
    bool watched;
};

struct RunningMachine {
    TestMachine machine;
    uint32_t* soundFrames;
};

void prepare(RunningMachine* m, const MachineRun& run) {
    m->machine = {pushZeroed<CPU>(), pushZeroed<MMU>(), run.watched ? pushZeroed<DebugState>() : nullptr};
    resetTestMachine(&m->machine);
    std::string path = std::string(KAVEO_ROM_DIR) + "/" + run.rom + ".gb";
    ASSERT_TRUE(mapRomFile(&m->machine, path.c_str()));
    resetTestMachine(&m->machine);
    SoundFramesBuffer* ring = &m->machine.mmu->soundFramesBuffer;
    ring->data = (uint32_t*)pushSize(testGeneralStack(), TestSoundRingLength * 4, true);
    ring->len = TestSoundRingLength;
    m->soundFrames = (uint32_t*)pushSize(testGeneralStack(), TestSoundRingLength * 4, true);
    if (!run.watched) return;
    DebugState* debug = m->machine.debug;
    debug->debuggerShown = true;
    debug->ldBBIgnored = true;
    addPcBreakpoint(debug, 0x0000, CompareEqual);
    debug->recordingEnabled = true;
}

void runFrames(RunningMachine* m, Outcome* out) {
    MMU* mmu = m->machine.mmu;
    for (int32_t frame = 0; frame < Frames; frame++) {
        runInstructions(m->machine.cpu, mmu, m->machine.debug, 50, CyclesPerFrame);
        int64_t count = takeSoundFrames(mmu->soundFramesBuffer.numItemsQueued, mmu, m->soundFrames);
        out->sound.insert(out->sound.end(), m->soundFrames, m->soundFrames + count);
    }
}

void keep(RunningMachine* m, Outcome* out) {
    const MMU* mmu = m->machine.mmu;
    const uint8_t* cpu = (const uint8_t*)m->machine.cpu;
    out->cpu.assign(cpu, cpu + sizeof(CPU));
    std::vector<uint8_t> copyBytes(sizeof(MMU));
    MMU* copy = (MMU*)copyBytes.data();
    memcpy((void*)copy, mmu, sizeof(MMU));
    // Which of its own buffers the screen shows matters; where the machine lives does not.
    const uint8_t* base = (const uint8_t*)mmu;
    copy->lcd.screen = (uint32_t*)(uintptr_t)((const uint8_t*)mmu->lcd.screen - base);
    copy->lcd.backBuffer = (uint32_t*)(uintptr_t)((const uint8_t*)mmu->lcd.backBuffer - base);
    copy->soundFramesBuffer.data = nullptr;
    copy->romData = nullptr;
    copy->romName = nullptr;
    copy->cartRAM = nullptr;
    copy->cartRAMFile = {};
    copy->rtcFileData = nullptr;
    out->mmu = copyBytes;
    DebugState* debug = m->machine.debug;
    out->recordingCount = debug ? debug->recordingCount : 0;
    out->messagesTotal = debug ? debug->messages.total : 0;
    if (debug) releaseHistory(debug);
}

void expectSame(const Outcome& alone, const Outcome& together, const char* what) {
    EXPECT_TRUE(alone.cpu == together.cpu) << what << ": the processor";
    size_t differing = 0;
    while (differing < alone.mmu.size() && alone.mmu[differing] == together.mmu[differing]) differing++;
    EXPECT_EQ(differing, alone.mmu.size()) << what << ": the memory and devices, first differing byte";
    EXPECT_TRUE(alone.sound == together.sound) << what << ": the sound";
    EXPECT_EQ(alone.recordingCount, together.recordingCount) << what;
    EXPECT_EQ(alone.messagesTotal, together.messagesTotal) << what;
}

TEST(TwoMachinesTest, TwoThreadsRunEachMachineAsItRunsAlone) {
    const MachineRun runs[2] = {{"step_back_events", true}, {"bench_gameplay", false}};
    Outcome alone[2];
    for (int i = 0; i < 2; i++) {
        GeneralStackScope scope;
        RunningMachine m;
        prepare(&m, runs[i]);
        runFrames(&m, &alone[i]);
        keep(&m, &alone[i]);
    }
    ASSERT_GT(alone[0].recordingCount, 0) << "the watched machine records";

    // Both made on this thread (the test stack is shared), run on two others.
    GeneralStackScope scope;
    RunningMachine machines[2];
    for (int i = 0; i < 2; i++) prepare(&machines[i], runs[i]);
    Outcome together[2];
    std::thread one(runFrames, &machines[0], &together[0]);
    std::thread two(runFrames, &machines[1], &together[1]);
    one.join();
    two.join();
    for (int i = 0; i < 2; i++) {
        keep(&machines[i], &together[i]);
        expectSame(alone[i], together[i], runs[i].rom);
    }
}

}  // namespace
