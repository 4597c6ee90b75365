// The history behind Back: any instruction of the last ten seconds is found
// again exactly, with the buttons and the clock that reached the machine from
// outside between steps; whatever moves the machine another way ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/change_log.h"
#include "core/debug_state.h"
#include "core/history.h"
#include "core/inspect.h"
#include "core/machine_image.h"
#include "machine_test_support.h"

namespace {

constexpr int32_t Volume = 50;
constexpr int64_t CyclesPerSecond = 4194304;

// history_inputs.s: the routine its VBlank handler calls once a second, what
// that routine writes, and where the program counts its wakes from STOP.
constexpr uint16_t SecondTick = 0x0400;
constexpr uint16_t SecondCount = 0xC021;
constexpr uint16_t WakeCount = 0xC030;
constexpr uint8_t OpcodeStop = 0x10;

const char* const NoticeRecording = "Back reached the start of the history: recording began here.";
const char* const NoticeMoved =
    "Back reached the start of the history: a reset, a state load, a rewind or an unrecorded step ended what came "
    "before.";
const char* const NoticeEdit = "Back reached the start of the history: an edit ended what came before.";
const char* const NoticeFull = "Back reached the start of the history: it keeps the last 10 seconds.";
const char* const NoticeReplay =
    "Back stopped: running through the history went otherwise than recorded, so the history ends here.";

// Buttons as bits in the joypad record's order.
enum : uint8_t { Start = 1, Select = 2, ButtonB = 4, ButtonA = 8, Down = 16, Up = 32, Left = 64, Right = 128 };

void holdButtons(MMU* mmu, uint8_t held) {
    JoyPad* pad = &mmu->joyPad;
    int32_t* levels[8] = {&pad->start, &pad->select, &pad->b, &pad->a, &pad->down, &pad->up, &pad->left, &pad->right};
    for (int i = 0; i < 8; i++) *levels[i] = (held >> i) & 1 ? 0 : 1;
}

// What a player and the wall clock do, as a function of the machine's time.
// The default periods fit no frame or keyframe stretch, so inputs arrive at
// every place within them; another variant plays otherwise from the same moments.
struct InputScript {
    int32_t variant = 0;
    int64_t buttonPeriod = 150001;
    int64_t clockPeriod = 250007;
    int32_t heldOverride = -1;  // these buttons, whatever the time

    uint8_t buttonsAt(int64_t cycles) const {
        if (heldOverride >= 0) return (uint8_t)heldOverride;
        // Never SELECT: that stops the program.
        static const uint8_t held[] = {0,    ButtonA | Right, ButtonA, ButtonB | Down, 0, Start | Up,
                                       Left, ButtonA | ButtonB};
        return held[(cycles / buttonPeriod + variant * 3) % 8];
    }
    uint8_t secondsAt(int64_t cycles) const { return (uint8_t)((cycles / clockPeriod + variant * 17) % 60); }
};

// The processor at a step's start, to check every Back cheaply.
struct StepMark {
    int64_t cycles;
    uint16_t pc, sp, af, bc, de, hl;
    bool halted, ime;
};

StepMark markOf(const CPU* cpu) {
    return {cpu->totalCycles,
            cpu->PC,
            cpu->SP,
            (uint16_t)(cpu->A << 8 | cpu->F),
            (uint16_t)(cpu->B << 8 | cpu->C),
            (uint16_t)(cpu->D << 8 | cpu->E),
            (uint16_t)(cpu->H << 8 | cpu->L),
            cpu->isHalted,
            cpu->enableInterrupts};
}

bool sameMark(const StepMark& a, const StepMark& b) {
    return a.cycles == b.cycles && a.pc == b.pc && a.sp == b.sp && a.af == b.af && a.bc == b.bc && a.de == b.de &&
           a.hl == b.hl && a.halted == b.halted && a.ime == b.ime;
}

// The whole machine the debugger shows: CPU, MMU, cartridge RAM, call stack.
struct MachineCopy {
    CPU cpu;
    std::unique_ptr<MMU> mmu = std::make_unique<MMU>();
    std::vector<uint8_t> cartRAM;
    std::unique_ptr<CallStack> callStack = std::make_unique<CallStack>();
    int64_t step = -1;  // steps since the run's start

    MachineCopy(const CPU* liveCpu, const MMU* liveMmu, const DebugState* debug) {
        memcpy((void*)&cpu, liveCpu, sizeof(CPU));
        memcpy((void*)mmu.get(), liveMmu, sizeof(MMU));
        if (liveMmu->cartRAM) cartRAM.assign(liveMmu->cartRAM, liveMmu->cartRAM + liveMmu->cartRAMSize);
        memcpy((void*)callStack.get(), &debug->callStack, sizeof(CallStack));
    }
};

// The MMU without what is not the machine's: the pointers the running machine
// keeps through any copy put in its place (the frame buffers as which storage
// of `owner` they show), and the sound ring's positions, which are the host's
// queue (its reader drains it; a run through the history fills it with that
// run's sound).
void machineBytesOf(const MMU* mmu, const MMU* owner, MMU* out) {
    memcpy((void*)out, mmu, sizeof(MMU));
    out->soundFramesBuffer = {};
    out->romData = nullptr;
    out->romName = nullptr;
    out->cartRAM = nullptr;
    out->cartRAMFile = {};
    out->rtcFileData = nullptr;
    auto storage = [owner](const uint32_t* pointer) {
        if (pointer == owner->lcd.screenStorage) return (uint32_t*)1;
        if (pointer == owner->lcd.backBufferStorage) return (uint32_t*)2;
        return (uint32_t*)3;
    };
    out->lcd.screen = storage(mmu->lcd.screen);
    out->lcd.backBuffer = storage(mmu->lcd.backBuffer);
}

// Scratch records for the comparison, outside the memory stacks the tests give back.
MMU comparisonScratch[2];

// Copies are taken from the running machine, so their frame buffer pointers
// point into its record.
::testing::AssertionResult isMachine(const MachineCopy& copy, const CPU* cpu, const MMU* mmu,
                                     const DebugState* debug) {
    if (memcmp(&copy.cpu, cpu, sizeof(CPU)) != 0) {
        return ::testing::AssertionFailure() << "CPU differs: PC " << std::hex << cpu->PC << " (was " << copy.cpu.PC
                                             << "), cycles " << std::dec << cpu->totalCycles << " (was "
                                             << copy.cpu.totalCycles << ")";
    }
    MMU* now = &comparisonScratch[0];
    MMU* was = &comparisonScratch[1];
    machineBytesOf(mmu, mmu, now);
    machineBytesOf(copy.mmu.get(), mmu, was);
    if (memcmp(now, was, sizeof(MMU)) != 0) {
        size_t offset = 0;
        while (((const uint8_t*)now)[offset] == ((const uint8_t*)was)[offset]) offset++;
        return ::testing::AssertionFailure() << "MMU differs first at byte " << offset << " of " << sizeof(MMU)
                                             << " (working RAM at " << WorkingRAMOffset << ", video RAM at "
                                             << VideoRAMOffset << ")";
    }
    if (mmu->cartRAM && memcmp(copy.cartRAM.data(), mmu->cartRAM, copy.cartRAM.size()) != 0) {
        return ::testing::AssertionFailure() << "cartridge RAM differs";
    }
    const CallStack* stack = &debug->callStack;
    if (stack->depth != copy.callStack->depth ||
        memcmp(stack->frames, copy.callStack->frames, sizeof(CallFrame) * (size_t)stack->depth) != 0) {
        return ::testing::AssertionFailure() << "call stack differs: depth " << stack->depth << " (was "
                                             << copy.callStack->depth << ")";
    }
    return ::testing::AssertionSuccess();
}

// Why a copy was taken, so a test can tell it went through each kind of point.
constexpr uint32_t CopyEvery = 1;          // every 7000th step
constexpr uint32_t CopyKeyframe = 2;       // a step a keyframe is taken before
constexpr uint32_t CopyAfterKeyframe = 4;  // the step after that
constexpr uint32_t CopyInputs = 8;         // a step the buttons or the clock changed before
constexpr uint32_t CopyAsked = 16;         // the test's own choice

// A test program (history_inputs.s unless another is named) recorded the way
// the frame driver runs it with the debugger shown and recording on (the call
// stack followed too), the inputs given before every step. Notes the
// processor before every step and copies the whole machine before chosen ones.
struct HistoryRun {
    DeviceTestMachine m;
    CPU* cpu = m.cpu;
    MMU* mmu = m.mmu;
    DebugState* debug = m.debug;
    InputScript script;
    bool keepsMarks = true;
    bool choosesCopies = true;  // copies before every 7000th step, keyframes, the step after them and inputs
    std::vector<StepMark> marks;  // marks[i]: before the i-th step since the start; marks[at]: now
    int64_t at = 0;
    std::map<int64_t, std::unique_ptr<MachineCopy>> copies;  // by the cycle count of the step they come before
    std::map<int64_t, uint32_t> copyKinds;
    std::vector<int64_t> keyframeCycles;  // where the history should have taken keyframes
    uint32_t kindsChecked = 0;
    bool historyBeganAtZero = true;  // the history begins at the noted step 0
    bool keyframesAsExpected = true;

    explicit HistoryRun(const char* rom = "history_inputs") {
        EXPECT_TRUE(m.loadRom(rom));
        debug->debuggerShown = true;
        debug->recordingEnabled = true;
        debug->keepCallStack = true;
        // The program runs LD B,B once a second: only the test that asks stops there.
        debug->ldBBIgnored = true;
        marks.push_back(markOf(cpu));
    }
    ~HistoryRun() {
        mmu->cartRAMFile = {};
        releaseHistory(debug);
    }

    // The frame driver's part before a step: the buttons and the clock as the script has them now.
    void giveInputs() {
        holdButtons(mmu, script.buttonsAt(cpu->totalCycles));
        uint8_t seconds = script.secondsAt(cpu->totalCycles);
        if (mmu->rtc.seconds != seconds) {
            mmu->rtc.seconds = seconds;
            mmu->rtc.wallClockTime = 1600000000 + cpu->totalCycles / script.clockPeriod;
        }
    }

    void copyNow(uint32_t kind) {
        int64_t cycles = cpu->totalCycles;
        if (!copies.count(cycles)) {
            copies[cycles] = std::make_unique<MachineCopy>(cpu, mmu, debug);
            copies[cycles]->step = at;
        }
        copyKinds[cycles] |= kind;
    }

    bool keyframeDue() const {
        return !debug->history.isActive || keyframeCycles.empty() ||
               cpu->totalCycles - keyframeCycles.back() >= HistoryKeyframeCycles;
    }

    // Notes from here as if the run began here (after an edit or a reset).
    void startAgainHere() {
        marks.assign(1, markOf(cpu));
        at = 0;
        copies.clear();
        copyKinds.clear();
        keyframeCycles.clear();
    }

    // One step live, copying the machine before it (its inputs given) when it
    // is a chosen one or copyIt is set. A step from an earlier point drops
    // what came after it.
    void step(bool copyIt = false) {
        const HistoryState* h = &debug->history;
        int64_t cycles = cpu->totalCycles;
        bool fromThePast = h->isActive && cycles < h->newestCycles;
        if (fromThePast || (keepsMarks && at + 1 < (int64_t)marks.size())) {
            while (!keyframeCycles.empty() && keyframeCycles.back() > cycles) keyframeCycles.pop_back();
            copies.erase(copies.upper_bound(cycles), copies.end());
            copyKinds.erase(copyKinds.upper_bound(cycles), copyKinds.end());
            if (keepsMarks) marks.resize((size_t)at + 1);
        }
        uint8_t buttonsBefore = script.buttonsAt(cycles - 1), secondsBefore = script.secondsAt(cycles - 1);
        giveInputs();
        bool inputsChanged = cycles > 0 && (script.buttonsAt(cycles) != buttonsBefore ||
                                            script.secondsAt(cycles) != secondsBefore);
        bool keyframe = keyframeDue();
        bool afterKeyframe = !keyframeCycles.empty() && at > 0 && keepsMarks &&
                             marks[(size_t)at - 1].cycles == keyframeCycles.back();
        uint32_t kind = 0;
        if (choosesCopies) {
            if (at % 7000 == 0) kind |= CopyEvery;
            if (keyframe) kind |= CopyKeyframe;
            if (afterKeyframe) kind |= CopyAfterKeyframe;
            if (inputsChanged) kind |= CopyInputs;
        }
        if (copyIt) kind |= CopyAsked;
        if (kind) copyNow(kind);
        int32_t keyframesBefore = h->keyframeCount, oldestBefore = h->oldestKeyframe;
        bool wasActive = h->isActive;
        m.step();
        EXPECT_GT(cpu->totalCycles, cycles) << "a step that took no time";
        bool taken =
            !wasActive || fromThePast || h->keyframeCount != keyframesBefore || h->oldestKeyframe != oldestBefore;
        if (!fromThePast && taken != keyframe) keyframesAsExpected = false;
        if (keyframe) keyframeCycles.push_back(cycles);
        at++;
        if (keepsMarks) marks.push_back(markOf(cpu));
    }

    void runTo(int64_t cycles, const std::function<bool()>& copyHere = nullptr) {
        while (cpu->totalCycles < cycles) step(copyHere && copyHere());
    }

    void runSteps(int64_t steps, bool copyEach = false) {
        for (int64_t i = 0; i < steps; i++) step(copyEach);
    }

    // The index of the machine that starts a step at this cycle count.
    int64_t indexAt(int64_t cycles) const {
        auto found = std::lower_bound(marks.begin(), marks.end(), cycles,
                                      [](const StepMark& mark, int64_t c) { return mark.cycles < c; });
        EXPECT_TRUE(found != marks.end() && found->cycles == cycles) << "no step starts at cycle " << cycles;
        return found - marks.begin();
    }

    // After a move through the history: the machine is the one noted there.
    ::testing::AssertionResult isNoted() {
        if (keepsMarks) {
            at = indexAt(cpu->totalCycles);
            if (!sameMark(marks[(size_t)at], markOf(cpu))) {
                return ::testing::AssertionFailure() << "the processor differs from step " << at << "'s";
            }
        }
        auto copy = copies.find(cpu->totalCycles);
        if (copy == copies.end()) return ::testing::AssertionSuccess();
        kindsChecked |= copyKinds[cpu->totalCycles];
        return isMachine(*copy->second, cpu, mmu, debug);
    }

    bool hasCopyHere() const { return copies.count(cpu->totalCycles) > 0; }

    // Back one instruction at a time to the given step: each Back lands on the
    // machine before the previous step, earlier in time.
    void backTo(int64_t index) {
        while (at > index) {
            int64_t cycles = cpu->totalCycles;
            ASSERT_EQ(stepBackInHistory(cpu, mmu, debug, Volume), HistoryMoved) << "Back from step " << at;
            ASSERT_LT(cpu->totalCycles, cycles) << "Back from step " << at;
            int64_t expected = at - 1;
            ASSERT_TRUE(isNoted()) << "Back from step " << expected + 1;
            ASSERT_EQ(at, expected) << "Back skipped or repeated a step";
            if (historyBeganAtZero) {
                ASSERT_EQ(historyInstructionCount(cpu, debug), at) << "Back to step " << at;
            }
        }
    }

    // The first noted step that starts at or after the cycle count.
    int64_t stepAtOrAfter(int64_t cycles) const {
        auto found = std::lower_bound(marks.begin(), marks.end(), cycles,
                                      [](const StepMark& mark, int64_t c) { return mark.cycles < c; });
        return found - marks.begin();
    }

    int32_t reverseContinue(int32_t* slot) { return reverseContinueInHistory(cpu, mmu, debug, Volume, slot); }
};

// Three seconds of play with the buttons and the clock changing: Back goes
// one instruction at a time through keyframes and inputs, a reverse run
// reaches a second and two seconds earlier, and the history's start is where
// recording began.
TEST(HistoryTest, BackFindsEveryEarlierInstructionAsItWas) {
    HistoryRun run;
    run.runTo(180 * CyclesPerFrame, [&run] { return run.cpu->PC == SecondTick; });
    run.runSteps(RecordingSlots + 5, true);
    EXPECT_TRUE(run.keyframesAsExpected) << "keyframes are taken a frame's worth of cycles apart";
    EXPECT_GE(run.debug->history.eventCount, 40);
    int64_t end = run.at;
    EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), end);
    int64_t messages = run.debug->messages.total;
    EXPECT_EQ(messages, 3) << "a message a second";

    // The newest five frames: the recording's sixty, then runs from keyframes.
    ASSERT_NO_FATAL_FAILURE(run.backTo(run.stepAtOrAfter(run.cpu->totalCycles - 5 * CyclesPerFrame)));

    // The two earlier seconds, reached by a reverse run to the routine called
    // once a second, then five frames before each.
    addPcBreakpoint(run.debug, SecondTick, CompareEqual);
    for (int second = 2; second >= 1; second--) {
        SCOPED_TRACE("second " + std::to_string(second));
        int32_t slot = -2;
        ASSERT_EQ(run.reverseContinue(&slot), HistoryMoved);
        EXPECT_EQ(slot, 0);
        ASSERT_TRUE(run.hasCopyHere()) << "the run stops at the call once a second";
        ASSERT_TRUE(run.isNoted());
        EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), run.at);
        EXPECT_EQ(peekByte(SecondCount, run.mmu) + 1, second) << "the tick before second " << second;
        ASSERT_NO_FATAL_FAILURE(run.backTo(run.stepAtOrAfter(run.cpu->totalCycles - 5 * CyclesPerFrame)));
    }
    deleteBreakpoint(&run.debug->breakpoints[0], run.debug);

    int32_t slot = -2;
    ASSERT_EQ(run.reverseContinue(&slot), HistoryAtStart);
    EXPECT_EQ(slot, -1);
    ASSERT_TRUE(run.isNoted());
    EXPECT_EQ(run.at, 0);
    EXPECT_FALSE(canStepBackInHistory(run.cpu, run.debug));
    EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), 0);
    ASSERT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryAtStart);
    ASSERT_TRUE(run.isNoted()) << "Back at the start leaves the machine";
    EXPECT_STREQ(historyStartNotice(run.debug), NoticeRecording);
    EXPECT_EQ(run.debug->messages.total, messages) << "runs through the history leave no messages";
    EXPECT_EQ(run.kindsChecked, CopyEvery | CopyKeyframe | CopyAfterKeyframe | CopyInputs | CopyAsked)
        << "Back went through every kind of point";
}

// step_back_events.s makes every kind of change a step can make close
// together (OAM DMA, bank switches, timer interrupts, halts, sound, cartridge
// RAM, lines drawn): Back through runs from keyframes finds each machine.
TEST(HistoryTest, BackThroughEveryKindOfChangeFindsEachMachine) {
    HistoryRun run("step_back_events");
    run.runTo(20 * CyclesPerFrame, [&run] { return run.at % 97 == 0; });
    int64_t from = run.stepAtOrAfter(run.cpu->totalCycles - 3 * CyclesPerFrame);
    bool dma = false, otherBank = false;
    for (auto& [cycles, copy] : run.copies) {
        if (cycles < run.marks[(size_t)from].cycles) continue;
        dma |= copy->mmu->isDMAOccurring;
        otherBank |= copy->mmu->currentROMBank == 3;
    }
    EXPECT_TRUE(dma && otherBank) << "the machines checked are amid OAM DMA and bank switches";
    ASSERT_NO_FATAL_FAILURE(run.backTo(from));
    EXPECT_EQ(run.kindsChecked & (CopyKeyframe | CopyAfterKeyframe | CopyAsked),
              CopyKeyframe | CopyAfterKeyframe | CopyAsked);
}

// Running on from an earlier point: the same inputs give the same machines
// step for step; other inputs make another future, the one before is gone,
// and Back goes through the new steps and on into the past they came from.
TEST(HistoryTest, RunningOnFromAnEarlierPointReplacesWhatCameAfter) {
    HistoryRun run;
    run.runTo(40 * CyclesPerFrame);
    int64_t end = run.at;
    MachineCopy oldEnd(run.cpu, run.mmu, run.debug);
    int64_t past = run.stepAtOrAfter(run.cpu->totalCycles - 3 * CyclesPerFrame / 2);
    ASSERT_NO_FATAL_FAILURE(run.backTo(past));

    {
        SCOPED_TRACE("the same inputs again");
        std::vector<StepMark> before(run.marks.begin() + past, run.marks.end());
        std::map<int64_t, std::unique_ptr<MachineCopy>> copiesBefore;
        for (auto& [cycles, copy] : run.copies) {
            if (cycles > run.cpu->totalCycles) copiesBefore[cycles] = std::move(copy);
        }
        int64_t copiesSeen = 0;
        while (run.at < end) {
            ASSERT_TRUE(sameMark(before[(size_t)(run.at - past)], markOf(run.cpu))) << "step " << run.at;
            run.step();
            auto copy = copiesBefore.find(run.cpu->totalCycles);
            if (copy != copiesBefore.end()) {
                ASSERT_TRUE(isMachine(*copy->second, run.cpu, run.mmu, run.debug)) << "step " << run.at;
                copiesSeen++;
            }
        }
        EXPECT_GE(copiesSeen, 2);
        ASSERT_TRUE(isMachine(oldEnd, run.cpu, run.mmu, run.debug));
        EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), end);
        ASSERT_NO_FATAL_FAILURE(run.backTo(end - 2000));
    }

    SCOPED_TRACE("other inputs");
    ASSERT_NO_FATAL_FAILURE(run.backTo(past));
    int64_t bytesBefore = historyBytesInUse(run.debug);
    run.script.variant = 1;
    run.step();
    EXPECT_LT(historyBytesInUse(run.debug), bytesBefore) << "the keyframes after the point are gone";
    run.runTo(oldEnd.cpu.totalCycles + CyclesPerFrame / 2);
    EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), run.at);
    EXPECT_NE(std::vector<uint8_t>(run.mmu->cartRAM, run.mmu->cartRAM + 256),
              std::vector<uint8_t>(oldEnd.cartRAM.begin(), oldEnd.cartRAM.begin() + 256))
        << "the other buttons were stored";
    ASSERT_NO_FATAL_FAILURE(run.backTo(run.stepAtOrAfter(run.marks[(size_t)past].cycles - CyclesPerFrame)));
    int32_t slot;
    ASSERT_EQ(run.reverseContinue(&slot), HistoryAtStart);
    ASSERT_TRUE(run.isNoted());
    EXPECT_EQ(run.at, 0);
}

// More than ten seconds recorded: the history holds its bound and keeps the
// last ten seconds, its start the oldest keyframe, put back exactly.
TEST(HistoryTest, TheHistoryKeepsTheLastTenSecondsWithinItsBound) {
    HistoryRun run;
    run.keepsMarks = false;
    run.choosesCopies = false;
    int64_t end = 23 * CyclesPerSecond / 2;
    // Keyframes around ten seconds before the end.
    run.runTo(end, [&run, end] {
        int64_t before = end - run.cpu->totalCycles;
        return run.keyframeDue() && before > 99 * CyclesPerSecond / 10 && before < 103 * CyclesPerSecond / 10;
    });
    run.runSteps(100, true);
    EXPECT_TRUE(run.keyframesAsExpected);
    int64_t bytes = historyBytesInUse(run.debug);
    EXPECT_GT(bytes, 0);
    EXPECT_LE(bytes, 256ll * 1024 * 1024);
    EXPECT_EQ(run.debug->history.keyframeCount, HistoryKeyframes);

    // The newest steps, through the recording and a keyframe of the ring gone round.
    for (int i = 0; i < 100; i++) {
        int64_t cycles = run.cpu->totalCycles;
        ASSERT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryMoved);
        ASSERT_LT(run.cpu->totalCycles, cycles);
        run.at--;
        ASSERT_TRUE(run.hasCopyHere());
        ASSERT_EQ(run.copies[run.cpu->totalCycles]->step, run.at);
        ASSERT_TRUE(run.isNoted()) << i;
    }

    int64_t present = run.cpu->totalCycles;
    int64_t count = historyInstructionCount(run.cpu, run.debug);
    int32_t slot;
    ASSERT_EQ(run.reverseContinue(&slot), HistoryAtStart);
    int64_t reached = present - run.cpu->totalCycles;
    ASSERT_TRUE(run.hasCopyHere());
    EXPECT_EQ(count, run.at - run.copies[run.cpu->totalCycles]->step) << "the count reaches back to the start";
    EXPECT_GE(reached, 10 * CyclesPerSecond);
    EXPECT_LE(reached, 101 * CyclesPerSecond / 10);
    ASSERT_TRUE(run.hasCopyHere()) << "the start is a keyframe";
    ASSERT_TRUE(run.isNoted());
    EXPECT_STREQ(historyStartNotice(run.debug), NoticeFull);
    EXPECT_FALSE(canStepBackInHistory(run.cpu, run.debug));
    EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), 0);
    EXPECT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryAtStart);
    ASSERT_TRUE(run.isNoted());
}

// From a later hit, a reverse run stops where the latest earlier hit stopped
// the machine, several keyframes back, with the slot that stopped it; the
// search leaves the hit counts alone and treats every hit as a stop.
TEST(HistoryTest, ReverseContinueStopsWhereTheLatestEarlierHitStoppedTheMachine) {
    struct Row {
        const char* what;
        std::function<void(DebugState*)> add;  // into slot 1 (slot 0 holds one never reached), or none
        int32_t slot;
        int64_t fromHit;
        int32_t hits;  // run until this many
    };
    const Row rows[] = {
        {"a PC breakpoint on the routine called once a second",
         [](DebugState* debug) { addPcBreakpoint(debug, SecondTick, CompareEqual); }, 1, 0, 3},
        {"a write breakpoint on the count it stores",
         [](DebugState* debug) { addMemoryBreakpoint(debug, SecondCount, ConditionAnyValue, 0); }, 1, 0, 2},
        {"a breakpoint on BC taking the value it holds there",
         [](DebugState* debug) { addRegisterBreakpoint(debug, "BC", ConditionCustomValue, 0xA55A); }, 1, 0, 2},
        {"a PC breakpoint that stops from its second hit on",
         [](DebugState* debug) { addPcBreakpoint(debug, SecondTick, CompareEqual); }, 1, 2, 2},
        {"a read breakpoint on the count of seconds (read twice a second)",
         [](DebugState* debug) { addMemoryRangeBreakpoint(debug, 0xC020, 0xC020, AccessRead, ConditionAnyValue, 0); },
         1, 0, 4},
        {"LD B,B, with the debugger breaking on it", [](DebugState* debug) { debug->ldBBIgnored = false; }, -1, 0, 2},
        // The dispatch stops at the vector after its own 20 cycles, a step the plain run does not end.
        {"a PC breakpoint on the VBlank vector", [](DebugState* debug) { addPcBreakpoint(debug, 0x0040, CompareEqual); },
         1, 0, 55},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HistoryRun run;
        DebugState* debug = run.debug;
        addPcBreakpoint(debug, 0x3FF0, CompareEqual);  // never reached
        row.add(debug);
        Breakpoint* watched = row.slot >= 0 ? &debug->breakpoints[row.slot] : nullptr;
        if (watched) {
            ASSERT_TRUE(watched->active);
            watched->fromHit = row.fromHit;
        }
        Breakpoint* stopper = watched ? watched : &debug->sourceStop;
        std::vector<int64_t> hitCycles;
        bool copyNext = false;
        while ((int32_t)hitCycles.size() < row.hits) {
            ASSERT_LT(run.cpu->totalCycles, 4 * CyclesPerSecond);
            int64_t hits = watched ? watched->hits : 0;
            run.step(copyNext);
            copyNext = watched ? watched->hits != hits : debug->hitBreakpoint == stopper;
            if (!copyNext) continue;
            hitCycles.push_back(run.cpu->totalCycles);
            bool stops = row.fromHit <= 1 || (int64_t)hitCycles.size() >= row.fromHit;
            ASSERT_EQ(debug->hitBreakpoint, stops ? stopper : nullptr);
            // Continue, until the last.
            if ((int32_t)hitCycles.size() < row.hits) debug->hitBreakpoint = nullptr;
        }
        run.copyNow(CopyAsked);
        ASSERT_GT(hitCycles.back() - hitCycles.front(), 50 * HistoryKeyframeCycles);
        for (int32_t hit = row.hits - 2; hit >= 0; hit--) {
            int32_t slot = -2;
            ASSERT_EQ(run.reverseContinue(&slot), HistoryMoved) << "to hit " << hit;
            EXPECT_EQ(slot, row.slot);
            ASSERT_EQ(run.cpu->totalCycles, hitCycles[(size_t)hit]) << "to hit " << hit;
            ASSERT_TRUE(run.isNoted()) << "to hit " << hit;
            EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), run.at);
            if (watched) {
                EXPECT_EQ(watched->hits, row.hits) << "the search counts no hits";
                EXPECT_EQ(watched->fromHit, row.fromHit);
            }
            EXPECT_EQ(debug->breakpoints[0].hits, 0);
        }
        int32_t slot = -2;
        ASSERT_EQ(run.reverseContinue(&slot), HistoryAtStart);
        EXPECT_EQ(slot, -1);
        ASSERT_TRUE(run.isNoted());
        EXPECT_EQ(run.at, 0);
        if (watched) {
            EXPECT_EQ(watched->hits, row.hits);
        }
        EXPECT_TRUE(debug->recordingEnabled);
        EXPECT_FALSE(debug->replaying);
    }
}

// What moves the machine other than a recorded step ends the history: Back
// has nowhere to go at once, and after more recorded steps it stops at that
// point with the notice that says why.
TEST(HistoryTest, EditsResetsAndUnrecordedStepsEndTheHistory) {
    struct Row {
        const char* what;
        std::function<void(HistoryRun*)> end;
        const char* notice;
    };
    const Row rows[] = {
        {"a register set", [](HistoryRun* r) { setRegister(r->cpu, r->debug, "E", 0x33); }, NoticeEdit},
        {"a flag set", [](HistoryRun* r) { setFlag(r->cpu, r->debug, FlagC, !(r->cpu->F & FlagC)); }, NoticeEdit},
        {"a byte poked into working RAM", [](HistoryRun* r) { pokeByte(0xC180, 0x5A, r->mmu, r->debug); },
         NoticeEdit},
        {"a byte poked into cartridge RAM",
         [](HistoryRun* r) {
             // Not while the program has a clock register mapped there instead.
             while (r->mmu->currentRAMBank != 0) r->step();
             EXPECT_EQ(pokeByte(0xA0F0, 0x5A, r->mmu, r->debug), PokeSaveChanged);
         },
         NoticeEdit},
        {"an I/O register poked", [](HistoryRun* r) { pokeByte(0xFF42, 0x03, r->mmu, r->debug); }, NoticeEdit},
        {"an earlier machine put in place (a state load, a rewind)",
         [](HistoryRun* r) {
             const MachineCopy& earlier = *r->copies.begin()->second;
             restoreMachineRecords(&earlier.cpu, earlier.mmu.get(), r->cpu, r->mmu);
         },
         NoticeMoved},
        {"a reset",
         [](HistoryRun* r) {
             resetTestMachine(&r->m.machine);
             r->m.giveSoundRing();
         },
         NoticeMoved},
        {"an unrecorded step",
         [](HistoryRun* r) {
             r->debug->recordingEnabled = false;
             r->m.step();
             r->debug->recordingEnabled = true;
         },
         NoticeMoved},
        {"recording off while the game ran, its memory given back, then on again",
         [](HistoryRun* r) {
             r->debug->recordingEnabled = false;
             r->debug->recordingCount = 0;
             releaseHistory(r->debug);
             EXPECT_EQ(historyBytesInUse(r->debug), 0);
             for (int i = 0; i < 100; i++) r->m.step();
             r->debug->recordingEnabled = true;
         },
         NoticeRecording},
        {"steps with the debugger hidden",
         [](HistoryRun* r) {
             r->debug->debuggerShown = false;
             for (int i = 0; i < 100; i++) r->m.step();
             r->debug->debuggerShown = true;
         },
         NoticeMoved},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HistoryRun run;
        run.runTo(3 * CyclesPerFrame / 2);
        ASSERT_TRUE(canStepBackInHistory(run.cpu, run.debug));
        row.end(&run);
        EXPECT_FALSE(canStepBackInHistory(run.cpu, run.debug));
        EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), 0);
        MachineCopy there(run.cpu, run.mmu, run.debug);
        EXPECT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryAtStart);
        ASSERT_TRUE(isMachine(there, run.cpu, run.mmu, run.debug)) << "Back at once";

        run.startAgainHere();
        run.runTo(run.cpu->totalCycles + 3 * CyclesPerFrame / 2);
        EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), run.at);
        ASSERT_NO_FATAL_FAILURE(run.backTo(run.at - 100));
        int32_t slot;
        ASSERT_EQ(run.reverseContinue(&slot), HistoryAtStart);
        ASSERT_TRUE(isMachine(there, run.cpu, run.mmu, run.debug));
        EXPECT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryAtStart);
        EXPECT_FALSE(canStepBackInHistory(run.cpu, run.debug));
        EXPECT_STREQ(historyStartNotice(run.debug), row.notice);
    }
}

// STOP stands the machine, with no steps, until a button wakes it. The
// history keeps the press that woke it: Back through the wake finds every
// machine, and running on from before STOP stops and wakes as before.
TEST(HistoryTest, BackThroughAWakeFromStopFindsEveryMachine) {
    HistoryRun run;
    run.runTo(CyclesPerFrame / 2);
    run.script.heldOverride = Select;
    int64_t beforeStop = -1;
    while (!run.cpu->isStopped) {
        ASSERT_LT(run.cpu->totalCycles, CyclesPerFrame);
        bool stopNext = peekByte(run.cpu->PC, run.mmu) == OpcodeStop;
        if (stopNext) beforeStop = run.at;
        run.step(stopNext);
    }
    ASSERT_GE(beforeStop, 0);
    int64_t stoppedAt = run.cpu->totalCycles;
    auto stand = [&run](uint8_t held, int steps) {
        run.script.heldOverride = held;
        for (int i = 0; i < steps; i++) {
            run.giveInputs();
            run.m.step();
        }
    };
    // A, of the group not selected, leaves it stopped.
    stand(Select, 200);
    stand(Select | ButtonA, 200);
    ASSERT_TRUE(run.cpu->isStopped);
    ASSERT_EQ(run.cpu->totalCycles, stoppedAt);
    run.script.heldOverride = Right;
    int64_t wake = run.at;
    run.step();
    ASSERT_FALSE(run.cpu->isStopped);
    int64_t afterWake = run.at;
    run.step(true);
    run.runTo(run.cpu->totalCycles + CyclesPerFrame / 3);
    ASSERT_EQ(peekByte(WakeCount, run.mmu), 1);
    run.script.heldOverride = -1;
    run.runTo(run.cpu->totalCycles + 2 * CyclesPerFrame);
    EXPECT_TRUE(run.keyframesAsExpected);

    ASSERT_NO_FATAL_FAILURE(run.backTo(wake));
    EXPECT_FALSE(run.cpu->isStopped) << "before the first instruction after the wake, the press has woken it";
    ASSERT_NO_FATAL_FAILURE(run.backTo(beforeStop));

    // On from before STOP, with the same buttons: it stops and wakes as before.
    std::vector<StepMark> marksBefore(run.marks.begin() + beforeStop, run.marks.begin() + afterWake + 2);
    std::unique_ptr<MachineCopy> woken = std::move(run.copies[marksBefore[(size_t)(afterWake - beforeStop)].cycles]);
    ASSERT_TRUE(woken);
    run.script.heldOverride = Select;
    while (!run.cpu->isStopped) {
        ASSERT_TRUE(sameMark(marksBefore[(size_t)(run.at - beforeStop)], markOf(run.cpu)));
        run.step();
    }
    EXPECT_EQ(run.cpu->totalCycles, stoppedAt);
    stand(Select, 10);
    run.script.heldOverride = Right;
    run.step();
    ASSERT_TRUE(isMachine(*woken, run.cpu, run.mmu, run.debug));
}

// Back puts older cartridge RAM in memory but leaves the battery file with
// the newest bytes: looking back loses no save. Once the game runs on from
// the past, the file follows the memory again.
TEST(HistoryTest, TheBatteryFileKeepsTheNewestBytesUntilTheGameRunsOn) {
    struct Row {
        const char* what;
        std::function<void(HistoryRun*)> goOn;
    };
    const Row rows[] = {
        {"a recorded step", [](HistoryRun* r) { r->step(); }},
        {"an edit", [](HistoryRun* r) { setRegister(r->cpu, r->debug, "D", 0x12); }},
        {"a reset and a recorded step",
         [](HistoryRun* r) {
             resetTestMachine(&r->m.machine);
             r->m.giveSoundRing();
             r->startAgainHere();
             r->step();
         }},
        {"recording turned off while the game runs",
         [](HistoryRun* r) {
             r->debug->recordingEnabled = false;
             r->debug->recordingCount = 0;
             releaseHistory(r->debug);
         }},
        {"the game run on unwatched (the debugger closed, nothing recorded)",
         [](HistoryRun* r) {
             r->debug->debuggerShown = false;
             runInstructions(r->cpu, r->mmu, r->debug, Volume, 4);
             EXPECT_FALSE(refreshArming(r->debug)) << "the run was not recorded";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HistoryRun run;
        run.script.buttonPeriod = 20011;
        ASSERT_TRUE(run.mmu->hasBattery);
        std::vector<uint8_t> file(run.mmu->cartRAM, run.mmu->cartRAM + run.mmu->cartRAMSize);
        run.mmu->cartRAMFile = {file.data(), (int64_t)file.size(), nullptr};
        run.runTo(2 * CyclesPerFrame);
        std::vector<uint8_t> newest(run.mmu->cartRAM, run.mmu->cartRAM + run.mmu->cartRAMSize);
        ASSERT_EQ(file, newest) << "the file follows the game's writes";
        ASSERT_NO_FATAL_FAILURE(run.backTo(run.stepAtOrAfter(run.cpu->totalCycles - 3 * CyclesPerFrame / 2)));
        std::vector<uint8_t> older(run.mmu->cartRAM, run.mmu->cartRAM + run.mmu->cartRAMSize);
        EXPECT_NE(older, newest);
        EXPECT_EQ(file, newest) << "Back leaves the file as the game last wrote it";
        row.goOn(&run);
        EXPECT_EQ(file, std::vector<uint8_t>(run.mmu->cartRAM, run.mmu->cartRAM + run.mmu->cartRAMSize));
    }
}

// A run through the history that does not reach the machine as recorded (a
// logged input damaged here) leaves the machine as it was, ends the history
// with the notice that says so, and a new one begins with the next steps.
TEST(HistoryTest, ARunThatGoesOtherwiseLeavesTheMachineAndEndsTheHistory) {
    struct Row {
        const char* what;
        std::function<void(HistoryState*, HistoryEvent*)> damage;
    };
    const Row rows[] = {
        {"the buttons of a logged input", [](HistoryState*, HistoryEvent* e) { e->inputs.levels[0] ^= 1; }},
        {"the clock of a logged input",
         [](HistoryState*, HistoryEvent* e) { e->inputs.rtc.seconds = (uint8_t)((e->inputs.rtc.seconds + 7) % 60); }},
        {"a logged input moved past the present", [](HistoryState*, HistoryEvent* e) { e->cycles += CyclesPerFrame; }},
        {"a logged input lost", [](HistoryState* h, HistoryEvent*) { h->eventCount--; }},
    };
    for (const Row& row : rows) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (reverse ? ", reverse run" : ", Back"));
            HistoryRun run;
            int64_t change = run.script.buttonPeriod * 1;
            run.runTo(change + 6000);
            ASSERT_LT(run.keyframeCycles.back(), change) << "the input lies inside the newest keyframe's stretch";
            HistoryState* h = &run.debug->history;
            ASSERT_GT(h->eventCount, 0);
            HistoryEvent* newest = &h->events[(h->oldestEvent + h->eventCount - 1) % HistoryEvents];
            ASSERT_GE(newest->cycles, change);
            ASSERT_LT(newest->cycles, change + 30);
            row.damage(h, newest);
            if (!reverse) {
                for (int i = 0; i < RecordingSlots; i++) {
                    ASSERT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryMoved);
                }
            }
            MachineCopy before(run.cpu, run.mmu, run.debug);
            int32_t slot = -2;
            int32_t result = reverse ? run.reverseContinue(&slot)
                                     : stepBackInHistory(run.cpu, run.mmu, run.debug, Volume);
            EXPECT_EQ(result, HistoryReplayFailed);
            ASSERT_TRUE(isMachine(before, run.cpu, run.mmu, run.debug));
            EXPECT_FALSE(canStepBackInHistory(run.cpu, run.debug));
            EXPECT_EQ(historyInstructionCount(run.cpu, run.debug), 0);
            EXPECT_STREQ(historyStartNotice(run.debug), NoticeReplay);
            EXPECT_TRUE(run.debug->recordingEnabled);
            EXPECT_FALSE(run.debug->replaying);
            EXPECT_EQ(run.debug->hitBreakpoint, nullptr);

            run.startAgainHere();
            run.runTo(run.cpu->totalCycles + 3 * CyclesPerFrame / 2);
            ASSERT_EQ(run.reverseContinue(&slot), HistoryAtStart);
            ASSERT_TRUE(isMachine(before, run.cpu, run.mmu, run.debug));
            EXPECT_STREQ(historyStartNotice(run.debug), NoticeReplay);
        }
    }
}

// Inputs at every step fill the log of inputs: the oldest keyframes go with
// the inputs of their stretches, and Back still finds every instruction left.
TEST(HistoryTest, InputsAtEveryStepDropTheOldestKeyframesAndBackStaysExact) {
    HistoryRun run;
    run.script.buttonPeriod = 3;
    run.choosesCopies = false;
    run.historyBeganAtZero = false;
    run.runTo(4 * CyclesPerFrame, [&run] { return run.keyframeDue() || run.at % 1000 == 0; });
    int64_t kept = historyInstructionCount(run.cpu, run.debug);
    EXPECT_GT(kept, RecordingSlots);
    EXPECT_LT(kept, run.at);
    ASSERT_NO_FATAL_FAILURE(run.backTo(run.at - kept));
    EXPECT_FALSE(canStepBackInHistory(run.cpu, run.debug));
    EXPECT_EQ(stepBackInHistory(run.cpu, run.mmu, run.debug, Volume), HistoryAtStart);
    EXPECT_STREQ(historyStartNotice(run.debug), NoticeFull);
}

// With IME off a pending interrupt wakes HALT without a dispatch, and a PC
// breakpoint on the instruction after HALT stops the machine there, woken, in
// a step that takes no time. A reverse run back to such a hit stops where
// that stop left the machine (woken, not still halted), from the later stop
// itself or from steps after it.
TEST(HistoryTest, ReverseContinueToAWakeFromHaltStopsAsTheBreakpointDid) {
    constexpr uint16_t Woken = 0x0111;
    for (int stepsAfter : {0, 5}) {
        SCOPED_TRACE(stepsAfter == 0 ? "from the third stop" : "from five steps after the third stop");
        DeviceTestMachine m;
        m.useProgram({
            0xF3,        // di
            0x3E, 0x04,  // ld a,0x04
            0xE0, 0xFF,  // ldh (IE),a: the timer
            0x3E, 0x00,  // ld a,0
            0xE0, 0x06,  // ldh (TMA),a
            0x3E, 0x04,  // ld a,0x04
            0xE0, 0x07,  // ldh (TAC),a: on, 1024 cycles a count
            0xAF,        // loop: xor a
            0xE0, 0x0F,  // ldh (IF),a
            0x76,        // halt
            0x00,        // 0x0111: nop, where the wake goes on
            0x18, 0xF9,  // jr loop
        });
        m.debug->debuggerShown = true;
        m.debug->recordingEnabled = true;
        addPcBreakpoint(m.debug, Woken, CompareEqual);
        std::vector<std::unique_ptr<MachineCopy>> stops;
        while (stops.size() < 3) {
            ASSERT_LT(m.cpu->totalCycles, 4 * CyclesPerSecond);
            int64_t cycles = m.cpu->totalCycles;
            m.step();
            if (!m.debug->hitBreakpoint) continue;
            ASSERT_EQ(m.cpu->PC, Woken);
            ASSERT_FALSE(m.cpu->isHalted);
            ASSERT_EQ(m.cpu->totalCycles, cycles) << "the stop takes no time";
            stops.push_back(std::make_unique<MachineCopy>(m.cpu, m.mmu, m.debug));
            m.debug->hitBreakpoint = nullptr;
        }
        for (int i = 0; i < stepsAfter; i++) m.step();
        // From the third stop the second is the latest earlier one; from after it, the third.
        for (int stop = stepsAfter == 0 ? 1 : 2; stop >= 0; stop--) {
            int32_t slot = -2;
            int32_t result = reverseContinueInHistory(m.cpu, m.mmu, m.debug, Volume, &slot);
            EXPECT_EQ(result, HistoryMoved) << "to stop " << stop;
            if (result != HistoryMoved) break;
            EXPECT_EQ(slot, 0);
            EXPECT_FALSE(m.cpu->isHalted) << "stop " << stop;
            EXPECT_TRUE(isMachine(*stops[(size_t)stop], m.cpu, m.mmu, m.debug)) << "stop " << stop;
        }
        releaseHistory(m.debug);
    }
}

}  // namespace

// The system refuses the keyframes' memory (an address-space limit here): one
// log line says so, the history stays off while the recording of the last
// instructions goes on, and Back at the recording's start says why.
TEST(HistoryTest, RefusedKeyframeMemoryTurnsTheHistoryOffAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own reservations need more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's own reservations need more address space than the limit leaves";
#endif
#endif
    char logPath[] = "/tmp/kaveo_history_log_XXXXXX";
    int logFile = mkstemp(logPath);
    ASSERT_GE(logFile, 0);
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(logFile, 1);
        HistoryRun run;
        run.choosesCopies = false;
        long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(77);
        fclose(statm);
        rlim_t room = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (64u << 20);
        rlimit limit = {room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(77);
        run.runSteps(200);
        const HistoryState* h = &run.debug->history;
        if (!h->storeRefused || h->isActive || h->keyframes) _exit(10);
        if (run.debug->recordingCount != RecordingSlots) _exit(11);
        for (int i = 0; i < RecordingSlots; i++) {
            if (stepBackInHistory(run.cpu, run.mmu, run.debug, Volume) != HistoryMoved) _exit(12);
        }
        if (stepBackInHistory(run.cpu, run.mmu, run.debug, Volume) != HistoryAtStart) _exit(13);
        std::string notice = historyStartNotice(run.debug);
        if (notice.find("refused the history's memory, so the history is off") == std::string::npos) _exit(14);
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(logFile);
    std::ifstream in(logPath);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    unlink(logPath);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no address-space limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    const std::string start = "ERROR: The system refused the history's ";
    size_t first = log.find(start);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(" MB of keyframe memory: the history is off\n", first), std::string::npos) << log;
    EXPECT_EQ(log.find(start, first + 1), std::string::npos) << "said once";
}
