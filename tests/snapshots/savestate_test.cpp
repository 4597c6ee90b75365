// The save-state file: its exact layout, round trips, the checks, and the
// guarantee that a file that does not load leaves the machine untouched.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <sched.h>

#include "snapshot_test_support.h"
#include "core/hardware_timing.h"
#include "core/step.h"
#include "snapshots/savestate.h"
#include "snapshots/slots.h"

namespace {

// Offsets of the format's sections for the running cartridge, as the format
// lays them out: every item follows the previous one directly.
struct StateLayout {
    int64_t cpu, mmu, workingRAM, lcd, joyPad, romSize, bank, dma, sound, square1, square2, wave, noise, sequencer,
        later, timing, end;
};

// The machine must already be built, because the title length, the sound ring's length and the
// optional cartridge parts are read from it. With a 16-byte title the processor block starts at 4
// + 16 = 20, the next block at 52, and the first queued sound frame at 84.
StateLayout layoutFor(const MMU* mmu) {
    StateLayout at;
    at.cpu = 4 + mmu->romNameLen;
    at.mmu = at.cpu + 32;
    // Four 8-byte numbers (length, queued count, read index, write index) come before the ring,
    // which takes 4 bytes a frame. The whole ring is stored, not just the queued part, so the file
    // size does not depend on how much sound is waiting.
    at.workingRAM = at.mmu + 32 + mmu->soundFramesBuffer.len * 4;
    at.lcd = at.workingRAM + 8192 + 127;
    // Two frame buffers make up nearly all of this block. The first starts at 8431 and the second
    // at 100591, which is 160 * 144 * 4 = 92160 bytes later; another 92160 bytes reach 192751.
    at.joyPad = at.lcd + 192751;
    at.romSize = at.joyPad + 36;
    // A cartridge with RAM adds the RAM itself and then an 8-byte size after it. Without RAM
    // neither is written, so the bank fields follow the 22 fixed bytes directly.
    at.bank = at.romSize + 22 + (mmu->hasRAM ? mmu->cartRAMSize + 8 : 0);
    // The eleventh byte of the bank block is the flag that says whether a clock is fitted. The 21
    // clock bytes follow it only when it is set.
    at.dma = at.bank + 11 + (mmu->hasRTC ? 21 : 0);
    at.sound = at.dma + 23;
    at.square1 = at.sound + 22;
    at.square2 = at.square1 + 39;
    at.wave = at.square2 + 29;
    at.noise = at.wave + 39;
    at.sequencer = at.noise + 29;
    // Version 2 on: the STOP state and the serial port, after all of version 1.
    at.later = at.sequencer + 28;
    // Version 3 on: the timing model and the hardware model's devices.
    at.timing = at.later + 8;
    at.end = at.timing + 39;
    return at;
}

template <typename T>
T fileValue(const std::vector<uint8_t>& bytes, int64_t offset) {
    T value;
    // Fields are packed without padding, so many sit at odd addresses, such as the waveform 3
    // bytes into the first square channel. Copying the bytes avoids an unaligned read. The caller
    // must make sure that offset plus the size of T lies within the file.
    memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

class SaveStateTest : public SnapshotTest {
protected:
    // Runs the busy program for a while, so that every device holds live values.
    void buildRunning(const char* rom, int passes = 30) {
        build(rom);
        for (int i = 0; i < passes; i++) pass(16667);
        // Some sound queued and a remainder of cycles, as in the middle of a pass.
        runFrame(cpu(), mmu(), debug(), program(), 7777);
    }

    // Both helpers return the result code unchanged. The tests expect 0 for success from either
    // one. For a load, 1 means that the slot has no file and 2 that its file was refused.
    int32_t save(int32_t slot) { return saveStateToSlot(cpu(), mmu(), program(), slot); }
    int32_t load(int32_t slot) { return loadStateFromSlot(cpu(), mmu(), program(), slot); }

    // Loads the bytes as slot 9 and expects a refusal that leaves the machine as it was.
    void expectRefused(const std::vector<uint8_t>& bytes, const char* what) {
        // Slot 9 is kept for damaged files, so a test's good slots survive. The picture of the
        // machine is taken immediately before the load, so any difference found afterwards comes
        // from the load alone.
        writeFileBytes(slotPath(9), bytes.data(), bytes.size());
        MachineBytes before = machineBytes(cpu(), mmu());
        EXPECT_EQ(load(9), 2) << what;
        expectSameMachine(before, cpu(), mmu());
    }
};

}  // namespace

// The expected sizes are written out as numbers and do not come from layoutFor, which is then held
// to the same totals. This anchors the offsets that the other tests take from it. The plain
// cartridge gives 481099 bytes; a clock adds 21, and 32768 bytes of RAM add 32776 because the size
// is stored as well.
TEST_F(SaveStateTest, FileSizeFollowsTheCartridge) {
    struct Case {
        const char* rom;
        int64_t size;
    } cases[] = {
        {"state_plain", 4 + 16 + 32 + 481000 + 8 + 39},
        {"state_ram", 4 + 16 + 32 + 481000 + 32768 + 8 + 8 + 39},
        {"state_clock", 4 + 16 + 32 + 481000 + 21 + 8 + 39},
        {"state_clock_ram", 4 + 16 + 32 + 481000 + 131072 + 8 + 21 + 8 + 39},
    };
    for (const Case& c : cases) {
        build(c.rom);
        ASSERT_EQ(save(1), 0) << c.rom;
        std::vector<uint8_t> bytes = readFileBytes(slotPath(1));
        EXPECT_EQ((int64_t)bytes.size(), c.size) << c.rom;
        EXPECT_EQ(layoutFor(mmu()).end, c.size) << c.rom;
        // Each cartridge needs a machine of its own, so this one is released before the next build
        // takes its place.
        releaseStateMachine(&machine);
    }
}

TEST_F(SaveStateTest, FieldsSitWhereTheFormatPutsThem) {
    buildRunning("state_clock_ram");
    // Which storage is on screen depends on how many frames have been drawn. Fixing the pointers
    // here gives the stored flag a known value, since the file records the arrangement as one byte
    // and not as addresses.
    mmu()->lcd.screen = mmu()->lcd.backBufferStorage;
    mmu()->lcd.backBuffer = mmu()->lcd.screenStorage;
    ASSERT_EQ(save(1), 0);
    std::vector<uint8_t> f = readFileBytes(slotPath(1));
    StateLayout at = layoutFor(mmu());
    EXPECT_EQ(fileValue<int32_t>(f, 0), 3) << "version";
    // The title is 15 letters and a zero. The explicit length of 16 makes the comparison include
    // that zero.
    EXPECT_EQ(std::string((const char*)&f[4], 16), std::string("STATE_CLOCK_RAM\0", 16));
    EXPECT_EQ(fileValue<uint16_t>(f, at.cpu + 0), cpu()->PC);
    EXPECT_EQ(fileValue<uint16_t>(f, at.cpu + 2), cpu()->SP);
    EXPECT_EQ(f[at.cpu + 4], cpu()->A);
    EXPECT_EQ(f[at.cpu + 11], cpu()->L);
    // The cycle count starts at 12, directly after two 2-byte registers and the eight bytes from A
    // to L. A compiler would normally align such a field to 16 in a struct, so this shows that the
    // file is not a raw copy of one.
    EXPECT_EQ(fileValue<int64_t>(f, at.cpu + 12), cpu()->totalCycles);
    EXPECT_EQ(fileValue<int32_t>(f, at.cpu + 24), cpu()->leftOverCyclesFromPreviousFrame);
    EXPECT_EQ(f[at.cpu + 30], cpu()->isPaused);
    EXPECT_EQ(fileValue<int64_t>(f, at.mmu), SoundFramesBufferLength);
    EXPECT_EQ(fileValue<int64_t>(f, at.mmu + 8), mmu()->soundFramesBuffer.numItemsQueued);
    EXPECT_EQ(fileValue<int64_t>(f, at.mmu + 16), mmu()->soundFramesBuffer.readIndex);
    EXPECT_EQ(fileValue<int64_t>(f, at.mmu + 24), mmu()->soundFramesBuffer.writeIndex);
    EXPECT_EQ(f[at.workingRAM], mmu()->workingRAM[0]);
    EXPECT_EQ(fileValue<uint32_t>(f, at.lcd + 0), mmu()->lcd.backgroundPalette[0]);
    EXPECT_EQ(f[at.lcd + 48 + 0x1800], mmu()->lcd.videoRAM[0x1800]);
    EXPECT_EQ(fileValue<int32_t>(f, at.lcd + 8400), mmu()->lcd.mode);
    EXPECT_EQ(fileValue<int32_t>(f, at.lcd + 8408), mmu()->lcd.spriteHeight);
    EXPECT_EQ(f[at.lcd + 8420], mmu()->lcd.ly);
    EXPECT_EQ(f[at.lcd + 8430], 0) << "isSwapped: screen shows the back buffer storage";
    // Pixel 500 lies 2000 bytes into the second buffer. Checking a pixel here, and not in the
    // first buffer, also proves that the size of the first one is right.
    EXPECT_EQ(fileValue<uint32_t>(f, at.lcd + 100591 + 4 * 500), mmu()->lcd.backBufferStorage[500]);
    EXPECT_EQ(fileValue<int32_t>(f, at.joyPad + 32), mmu()->joyPad.selectedButtonGroup);
    EXPECT_EQ(fileValue<int64_t>(f, at.romSize), mmu()->romSize);
    EXPECT_EQ(fileValue<int64_t>(f, at.romSize + 8), 16);
    EXPECT_EQ(fileValue<int32_t>(f, at.romSize + 16), MBC3);
    EXPECT_EQ(f[at.romSize + 22 + 0xA0], mmu()->cartRAM[0xA0]);
    // The size comes after the RAM, so it is easiest to find by stepping back 8 bytes from the
    // bank block.
    EXPECT_EQ(fileValue<int64_t>(f, at.bank - 8), 131072) << "cartRAMSize after the RAM";
    EXPECT_EQ(fileValue<uint16_t>(f, at.bank), mmu()->currentROMBank);
    EXPECT_EQ(f[at.bank + 10], 1) << "hasRTC";
    EXPECT_EQ(fileValue<int64_t>(f, at.bank + 11 + 8), mmu()->rtc.wallClockTime);
    EXPECT_EQ(fileValue<int32_t>(f, at.dma + 16), 16) << "timerIncrementRate";
    EXPECT_EQ(f[at.sound + 20], mmu()->NR52);
    EXPECT_EQ(fileValue<uint32_t>(f, at.square1 + 3), mmu()->squareWave1Channel.waveForm);
    EXPECT_EQ(fileValue<int32_t>(f, at.square1 + 32), mmu()->squareWave1Channel.sweepClock);
    EXPECT_EQ(fileValue<uint16_t>(f, at.square2 + 13), mmu()->squareWave2Channel.tonePeriod);
    EXPECT_EQ(f[at.wave + 19 + 5], mmu()->waveChannel.waveTable[5]);
    EXPECT_EQ(fileValue<uint16_t>(f, at.noise + 18), mmu()->noiseChannel.shiftValue);
    EXPECT_EQ(fileValue<int32_t>(f, at.sequencer + 24), mmu()->masterRightVolume);
    EXPECT_EQ(f[at.later + 0], cpu()->isStopped);
    EXPECT_EQ(f[at.later + 1], cpu()->stopHeldButtons);
    EXPECT_EQ(f[at.later + 2], mmu()->serialData);
    EXPECT_EQ(f[at.later + 3], mmu()->serialControl);
    EXPECT_EQ(fileValue<int32_t>(f, at.later + 4), mmu()->serialCyclesLeft);
    EXPECT_EQ(fileValue<int32_t>(f, at.timing), TimingSpecified);
}

// A version-2 file holds the STOP state and a transfer under way; a version-1
// file (everything up to the sound sequencer, the same bytes at the same places)
// loads as a machine that is not stopped and has no transfer under way.
TEST_F(SaveStateTest, VersionOneAndVersionTwoFilesLoad) {
    buildRunning("state_ram");
    cpu()->isHalted = false;  // STOP is only reached by a running processor
    cpu()->isStopped = true;
    cpu()->stopHeldButtons = 0x10;
    mmu()->serialData = 0x42;
    mmu()->serialControl = 0x81;
    // These values have to agree with each other to pass the load check. Control 0x81 starts a
    // transfer on the internal clock, and a transfer lasts at most 8 bits * 512 cycles = 4096, so
    // 1000 is a transfer partly done.
    mmu()->serialCyclesLeft = 1000;
    ASSERT_EQ(save(1), 0);
    MachineBytes saved = machineBytes(cpu(), mmu());
    std::vector<uint8_t> versionThree = readFileBytes(slotPath(1));
    StateLayout at = layoutFor(mmu());
    ASSERT_EQ((int64_t)versionThree.size(), at.end);
    // Each version only appends to the one before, so an older file can be made by cutting the
    // tail and rewriting the first four bytes. This cut drops the 39 timing bytes.
    std::vector<uint8_t> versionTwo(versionThree.begin(), versionThree.begin() + at.timing);
    int32_t two = 2;
    memcpy(versionTwo.data(), &two, 4);
    writeFileBytes(slotPath(1), versionTwo.data(), versionTwo.size());

    // Clearing the live values first means that the load has to bring them back. Left as they
    // were, the comparison would pass even if the loader skipped them.
    cpu()->isStopped = false;
    cpu()->stopHeldButtons = 0;
    mmu()->serialData = 0;
    mmu()->serialControl = 0;
    mmu()->serialCyclesLeft = 0;
    ASSERT_EQ(load(1), 0);
    // The snapshot holds the raw bytes of both structs, so writing through these pointers edits
    // the expectation that expectSameMachine compares with below. They stay valid only while the
    // snapshot's vectors are not resized.
    CPU* expectedCPU = (CPU*)saved.cpu.data();
    MMU* expectedMMU = (MMU*)saved.mmu.data();
    expectedCPU->cyclesThisFrame = cpu()->cyclesThisFrame;
    expectSameMachine(saved, cpu(), mmu());

    // Another 8 bytes go, 47 fewer than the full file, leaving nothing about STOP or the serial
    // port.
    std::vector<uint8_t> versionOne(versionTwo.begin(), versionTwo.begin() + at.later);
    int32_t one = 1;
    memcpy(versionOne.data(), &one, 4);
    writeFileBytes(slotPath(2), versionOne.data(), versionOne.size());
    // The load above has just left the machine stopped with 1000 serial cycles to go. This file
    // has none of those fields, so the loader must actively reset them; merely leaving them alone
    // would fail the comparison below.
    ASSERT_EQ(load(2), 0);
    expectedCPU->isStopped = false;
    expectedCPU->stopHeldButtons = 0;
    expectedMMU->serialData = 0;
    expectedMMU->serialControl = 0;
    expectedMMU->serialCyclesLeft = 0;
    expectSameMachine(saved, cpu(), mmu());

    // A version-1 file cut short is refused as before: the older fields are all there is.
    versionOne.pop_back();
    expectRefused(versionOne, "version 1 cut short");
}

// The hardware model's state goes with the machine: a state saved in it loads
// into a machine running the specified model and switches it over; an older
// file switches it back; a damaged device field is refused.
TEST_F(SaveStateTest, TimingModelTravelsWithTheState) {
    build("state_ram");
    // buildRunning is not used because it starts running at once, with no place to change the
    // model. Here the switch comes first and the reset after it, so the whole saved run takes
    // place under the hardware model.
    ASSERT_TRUE(setTimingModel(mmu(), TimingHardware));
    resetMachine(cpu(), mmu(), debug());
    for (int i = 0; i < 10; i++) pass(16667);
    runFrame(cpu(), mmu(), debug(), program(), 7777);
    ASSERT_EQ(save(1), 0);
    const std::vector<uint8_t> saved = readFileBytes(slotPath(1));
    MachineBytes savedMachine = machineBytes(cpu(), mmu());
    // This is a copy, not a pointer, because the passes and loads that follow change the live
    // structure.
    HardwareTiming savedHardware = *hardwareTimingOf(mmu());
    StateLayout at = layoutFor(mmu());
    ASSERT_EQ((int64_t)saved.size(), at.end);
    EXPECT_EQ(fileValue<int32_t>(saved, at.timing), TimingHardware);
    EXPECT_EQ(fileValue<uint16_t>(saved, at.timing + 4), savedHardware.divider);

    // The machine leaves the saved model and runs on, so both the model and the device fields have
    // to come from the file when it is loaded.
    setTimingModel(mmu(), TimingSpecified);
    for (int i = 0; i < 3; i++) pass(16667);
    ASSERT_EQ(load(1), 0);
    ((CPU*)savedMachine.cpu.data())->cyclesThisFrame = cpu()->cyclesThisFrame;
    // The divider bits the timer and serial port wait for are worked out by
    // every run, not stored.
    ASSERT_EQ(timingModelOf(mmu()), TimingHardware);
    mmu()->hardwareTiming.dividerWatch = savedHardware.dividerWatch;
    mmu()->hardwareTiming.serialWatch = savedHardware.serialWatch;
    expectSameMachine(savedMachine, cpu(), mmu());
    // After the comparison of the whole machine, single fields are checked by name, so that a
    // failure points at the device field concerned.
    const HardwareTiming* loaded = hardwareTimingOf(mmu());
    EXPECT_EQ(loaded->divider, savedHardware.divider);
    EXPECT_EQ(loaded->nextLCDEvent, savedHardware.nextLCDEvent);
    EXPECT_EQ(loaded->lcdStep, savedHardware.lcdStep);
    EXPECT_EQ(loaded->mode3Length, savedHardware.mode3Length);
    EXPECT_EQ(loaded->statLine, savedHardware.statLine);
    EXPECT_EQ(loaded->soundBehind, savedHardware.soundBehind);

    struct Damage {
        const char* what;
        // The low bytes of the value are copied, as many as the size says, so a one-byte field
        // receives only its own byte on a little-endian host. The last entry covers bytes 35 to
        // 38, the end of the 39-byte timing block.
        int64_t offset;
        int32_t value;
        int size;
    } damages[] = {
        {"model 2", at.timing, 2, 4},
        {"timaState 3", at.timing + 6, 3, 1},
        {"dmaIndex 161", at.timing + 16, 161, 4},
        {"lcdStep 6", at.timing + 32, 6, 1},
        {"soundBehind negative", at.timing + 35, -4, 4},
    };
    for (const Damage& damage : damages) {
        std::vector<uint8_t> bytes = saved;
        memcpy(bytes.data() + damage.offset, &damage.value, (size_t)damage.size);
        expectRefused(bytes, damage.what);
    }
    // One of the damaged files named a model that does not exist. The machine must still be on the
    // model it had before all the refusals.
    EXPECT_EQ(timingModelOf(mmu()), TimingHardware);

    std::vector<uint8_t> versionTwo(saved.begin(), saved.begin() + at.timing);
    int32_t two = 2;
    memcpy(versionTwo.data(), &two, 4);
    writeFileBytes(slotPath(2), versionTwo.data(), versionTwo.size());
    // The cut removes the model number itself, and the machine is on the hardware model at this
    // moment. The loader therefore has to choose the specified model for an older file and cannot
    // just keep the current one.
    ASSERT_EQ(load(2), 0);
    EXPECT_EQ(timingModelOf(mmu()), TimingSpecified);
}

TEST_F(SaveStateTest, RoundTripRestoresTheWholeMachine) {
    buildRunning("state_clock_ram");
    mmu()->lcd.screen = mmu()->lcd.backBufferStorage;
    mmu()->lcd.backBuffer = mmu()->lcd.screenStorage;
    // With an empty ring the round trip would say nothing about queued sound, so the test stops
    // here if there is none.
    ASSERT_GT(mmu()->soundFramesBuffer.numItemsQueued, 0);
    MachineBytes saved = machineBytes(cpu(), mmu());
    ASSERT_EQ(save(2), 0);
    expectSameMachine(saved, cpu(), mmu());  // saving changes nothing
    // The machine is moved well away from the saved state, and the tap after it pauses the live
    // machine while the file holds a running one. A load that left something behind would show up
    // in the comparison.
    for (int i = 0; i < 25; i++) pass(16667);
    tap(Pause, 0);
    ASSERT_EQ(load(2), 0);

    // Not in the file: the frame's cycle count and the clock, which keeps real time.
    CPU* expectedCPU = (CPU*)saved.cpu.data();
    MMU* expectedMMU = (MMU*)saved.mmu.data();
    expectedCPU->cyclesThisFrame = cpu()->cyclesThisFrame;
    expectedMMU->rtc = mmu()->rtc;
    expectSameMachine(saved, cpu(), mmu());
    EXPECT_EQ(mmu()->lcd.screen, mmu()->lcd.backBufferStorage);
    EXPECT_FALSE(cpu()->isPaused) << "the pause comes from the file";

    // Saving again gives the same bytes: both directions walk the same fields.
    std::vector<uint8_t> first = readFileBytes(slotPath(2));
    ASSERT_EQ(save(3), 0);
    std::vector<uint8_t> second = readFileBytes(slotPath(3));
    StateLayout at = layoutFor(mmu());
    int64_t rtcStart = at.bank + 11;
    // The sizes must match before the clock bytes are blanked, because the fills use the same
    // offset in both files.
    ASSERT_EQ(first.size(), second.size());
    // The clock block holds the running clock in both; everything else must match.
    std::fill(first.begin() + rtcStart, first.begin() + rtcStart + 21, 0);
    std::fill(second.begin() + rtcStart, second.begin() + rtcStart + 21, 0);
    EXPECT_TRUE(first == second);
}

TEST_F(SaveStateTest, LoadingNeverTakesTheClockFromTheFile) {
    buildRunning("state_clock");
    ASSERT_EQ(save(1), 0);
    RTC* rtc = &mmu()->rtc;
    rtc->isStopped = true;  // so that the catch-up after the load moves nothing
    rtc->seconds = 17;
    rtc->latchedHours = 5;
    rtc->daysHigh = 1;
    // The pointer refers to the live clock, so the earlier wall-clock time has to be copied to be
    // compared later.
    RTC before = *rtc;
    ASSERT_EQ(load(1), 0);
    EXPECT_EQ(rtc->seconds, 17);
    EXPECT_EQ(rtc->latchedHours, 5);
    EXPECT_EQ(rtc->daysHigh, 1);
    EXPECT_TRUE(rtc->isStopped);
    // The load brings the clock up to the present, so this time may move forward even while the
    // clock is stopped. It must never go back to the older time in the file.
    EXPECT_GE(rtc->wallClockTime, before.wallClockTime);
}

TEST_F(SaveStateTest, EmptySlotSavesWithoutBackupAndMissingSlotLoadsNothing) {
    build("state_plain");
    testing::internal::CaptureStdout();
    EXPECT_EQ(load(4), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no log line for a missing slot";
    ASSERT_EQ(save(4), 0);
    // The second save finds a slot to replace, which the first did not. The listing below
    // therefore checks both cases: no backup for an empty slot, and none left over after a
    // successful replacement.
    ASSERT_EQ(save(4), 0);
    DIR* dir = opendir(".");
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        files++;
        EXPECT_EQ(name.find("backup"), std::string::npos) << name;
    }
    closedir(dir);
    // This cartridge has no battery RAM and thus no battery file, so the slot is the only file
    // expected in the directory.
    EXPECT_EQ(files, 1);
}

TEST_F(SaveStateTest, SlotOfAnotherGameIsRefused) {
    build("state_plain");
    ASSERT_EQ(save(1), 0);
    std::vector<uint8_t> other = readFileBytes(slotPath(1));
    releaseStateMachine(&machine);
    buildRunning("state_ram", 5);
    // The slot path is asked for again now that the second machine is in place, so the foreign
    // bytes land exactly where this machine's load will look for them.
    writeFileBytes(slotPath(1), other.data(), other.size());
    MachineBytes before = machineBytes(cpu(), mmu());
    testing::internal::CaptureStdout();
    EXPECT_EQ(load(1), 2);
    std::string log = testing::internal::GetCapturedStdout();
    // The two cartridges also differ in file size, but the title comes first in the file and is
    // what the message must name. The trailing zeros of the titles are not printed.
    EXPECT_NE(log.find("ERROR: Save state is not for this rom! Actual STATE_PLAIN, Expected STATE_RAM\n"),
              std::string::npos)
        << log;
    expectSameMachine(before, cpu(), mmu());
}

TEST_F(SaveStateTest, TitleIsWrittenAndComparedExactlyAndEarlierFilesStillLoad) {
    // Titles that are not path names: the file holds the title itself. Earlier
    // files hold the name the save directory was made from, and still load.
    struct Case {
        const char* name;
        GameTitle title;
        GameTitle earlierFileTitle;
        // For the title with a zero inside, the two games differ only in the fifth byte, D against
        // E. A comparison that stopped at the zero would see AB in both and accept the wrong game,
        // so the bytes past it must count.
        GameTitle otherTitle;
    };
    const Case cases[] = {
        {"slash", "A/B", "A_B", "A_C"},
        {"leading dots", "..X", "__X", "._X"},
        {"empty", "", "untitled", "X"},
        {"zero inside", {'A', 'B', 0, 'C', 'D'}, "AB", {'A', 'B', 0, 'C', 'E'}},
        {"safe", "PUZZLE", "PUZZLE", "PUZZLE2"},
    };
    buildRunning("state_plain", 3);
    const int64_t titleBytes = mmu()->romNameLen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing the title in place makes the same running machine count as another game.
        // Nothing else differs between the files, so the title alone decides each load.
        memcpy(program()->gameTitle, c.title, GameTitleSize);
        ASSERT_EQ(save(1), 0);
        std::vector<uint8_t> bytes = readFileBytes(slotPath(1));
        EXPECT_EQ(memcmp(bytes.data() + 4, c.title, (size_t)titleBytes), 0) << "the title's bytes exactly";
        EXPECT_EQ(load(1), 0);

        // Only the title bytes are replaced and the state after them stays valid. A refusal here
        // could only come from the comparison with the older form of the name.
        memcpy(bytes.data() + 4, c.earlierFileTitle, (size_t)titleBytes);
        writeFileBytes(slotPath(2), bytes.data(), bytes.size());
        EXPECT_EQ(load(2), 0) << "a file as earlier versions wrote it";

        memcpy(bytes.data() + 4, c.otherTitle, (size_t)titleBytes);
        writeFileBytes(slotPath(3), bytes.data(), bytes.size());
        testing::internal::CaptureStdout();
        EXPECT_EQ(load(3), 2) << "another game's title";
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find("ERROR: Save state is not for this rom!"), std::string::npos) << log;
    }
}

TEST_F(SaveStateTest, MismatchedCartridgeFieldIsRefusedAfterEarlierSectionsWereRead) {
    buildRunning("state_ram", 5);
    ASSERT_EQ(save(1), 0);
    std::vector<uint8_t> bytes = readFileBytes(slotPath(1));
    StateLayout at = layoutFor(mmu());
    // Flipping one bit gives a ROM size that cannot match the cartridge. The field lies after the
    // processor, working RAM and screen blocks, so the loader has read all of those by the time it
    // refuses.
    bytes[at.romSize] ^= 0x01;
    // Make the earlier sections differ from the running machine.
    bytes[at.cpu + 4] ^= 0xFF;
    // A loader that restored fields in place as it read them would leave register A and this byte
    // inverted. expectRefused would then find the difference.
    bytes[at.workingRAM + 7] ^= 0xFF;
    testing::internal::CaptureStdout();
    expectRefused(bytes, "romSize");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR: data->romSize is not the same!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: Could not load game state. Could not load MMU.\n"), std::string::npos) << log;
}

TEST_F(SaveStateTest, VersionBelowOneIsRefusedAndAboveOneReadAsOne) {
    buildRunning("state_plain", 3);
    ASSERT_EQ(save(1), 0);
    const std::vector<uint8_t> saved = readFileBytes(slotPath(1));
    MachineBytes savedMachine = machineBytes(cpu(), mmu());
    struct Case {
        int32_t version;
        int32_t result;
    };
    // The saved machine is not stopped, has no transfer under way and runs the specified model,
    // which is also what older versions load as. The same bytes therefore give the same machine
    // under each accepted number. Labelled as version 2, the file has 39 bytes more than that
    // version needs, and they do not prevent the load.
    const Case cases[] = {{0, 2}, {-1, 2}, {INT32_MIN, 2}, {2, 0}, {INT32_MAX, 0}};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++) pass(16667);  // the machine moves on from the saved state
        std::vector<uint8_t> bytes = saved;
        memcpy(bytes.data(), &c.version, 4);
        writeFileBytes(slotPath(2), bytes.data(), bytes.size());
        MachineBytes before = machineBytes(cpu(), mmu());
        // Not in the file: the frame's cycle count.
        ((CPU*)savedMachine.cpu.data())->cyclesThisFrame = cpu()->cyclesThisFrame;
        EXPECT_EQ(load(2), c.result) << c.version;
        // An accepted version must give the saved machine and a refused one the machine as it was
        // just before the load. The passes at the top of the loop keep those two apart.
        expectSameMachine(c.result == 0 ? savedMachine : before, cpu(), mmu());
    }
    // A header alone, as a version-0 file would be, is no state either; the
    // player is told so.
    std::vector<uint8_t> header(4 + 16, 0);
    memcpy(&header[4], program()->gameTitle, strlen(program()->gameTitle));
    writeFileBytes(slotPath(3), header.data(), header.size());
    // Messages queued by earlier steps are taken out first, so the comparison below sees only what
    // this request produces.
    takeNotifications();
    program()->input.thisFrame.slotNumber = 3;
    program()->input.thisFrame.loadStateRequested = true;
    MachineBytes before = machineBytes(cpu(), mmu());
    // The load is requested through the input, as a player would do it, because the message comes
    // from this path and not from the load function. A length of 0 gives the pass no time to
    // emulate, so only the failed load could change the machine.
    runFrame(cpu(), mmu(), debug(), program(), 0);
    EXPECT_EQ(takeNotifications(), std::vector<std::string>{"Could not restore save state from slot 3!"});
    ((CPU*)before.cpu.data())->cyclesThisFrame = 0;  // a pass starts its count anew
    expectSameMachine(before, cpu(), mmu());
}

TEST_F(SaveStateTest, BatteryFileHoldsTheLoadedRAM) {
    build("state_ram");
    // Writing 0x0A to this range enables cartridge RAM. Without it the writes to 0xA123, which is
    // byte 0x123 of the first RAM bank, would be ignored.
    writeByte(0x0A, 0x0000, mmu(), debug());
    writeByte(0x44, 0xA123, mmu(), debug());
    ASSERT_EQ(save(1), 0);
    writeByte(0x55, 0xA123, mmu(), debug());
    ASSERT_EQ(mmu()->cartRAMFile.view[0x123], 0x55);
    ASSERT_EQ(load(1), 0);
    EXPECT_EQ(mmu()->cartRAM[0x123], 0x44);
    // The battery file has to follow the load. If it kept 0x55, the next start of the game would
    // find different RAM from the state that was loaded.
    EXPECT_EQ(mmu()->cartRAMFile.view[0x123], 0x44);

    // A battery file of the wrong size is not written, and the load fails whole.
    writeByte(0x66, 0xA123, mmu(), debug());
    // Only the recorded size changes, which is enough to make the file no longer fit the
    // cartridge. The RAM and the file both hold 0x66 here while the slot holds 0x44, so a partly
    // applied load would be visible in either.
    mmu()->cartRAMFile.size -= 1;
    MachineBytes before = machineBytes(cpu(), mmu());
    EXPECT_EQ(load(1), 2);
    expectSameMachine(before, cpu(), mmu());
    EXPECT_EQ(mmu()->cartRAMFile.view[0x123], 0x66);
}

// MBC2: the 512 cells travel as 512 bytes, and the bank and enable come back.
TEST_F(SaveStateTest, MBC2CellsAndBankRoundTrip) {
    buildRunning("state_mbc2");
    writeByte(0x0A, 0x0000, mmu(), debug());
    // MBC2 tells its two registers apart by address bit 8. With the bit set, as in 0x2100, the
    // write selects the ROM bank; with it clear, as in 0x0000, it switches the RAM on or off.
    writeByte(0x07, 0x2100, mmu(), debug());
    writeByte(0x3C, 0xA1FF, mmu(), debug());
    // The 512 cells repeat through the whole RAM range, so 0xB010 reaches cell 0x010, the same one
    // that is read at 0xA010 later.
    writeByte(0x06, 0xB010, mmu(), debug());
    ASSERT_EQ(mmu()->cartRAMSize, 512);
    ASSERT_EQ(save(1), 0);
    EXPECT_EQ((int64_t)readFileBytes(slotPath(1)).size(), layoutFor(mmu()).end);
    writeByte(0x01, 0x2100, mmu(), debug());
    writeByte(0x00, 0xA1FF, mmu(), debug());
    // The RAM is switched off last. Done earlier, it would block the write to the cell above, and
    // the old value would still be there without any load.
    writeByte(0x00, 0x0000, mmu(), debug());
    ASSERT_EQ(load(1), 0);
    EXPECT_EQ(mmu()->currentROMBank, 7);
    EXPECT_TRUE(mmu()->isCartRAMEnabled);
    // A cell keeps only four bits: 0x3C is stored as 0xC, and the upper half reads as ones, giving
    // 0xFC. Address 0xBFFF gives the same value because its low nine bits are also 0x1FF.
    EXPECT_EQ(readByte(0xA1FF, mmu()), 0xFC);
    EXPECT_EQ(readByte(0xBFFF, mmu()), 0xFC);
    EXPECT_EQ(readByte(0xA010, mmu()), 0xF6);
    // Only the low half is compared, since the upper four bits are not part of a cell.
    EXPECT_EQ(mmu()->cartRAMFile.view[0x1FF] & 0x0F, 0x0C);

    // A bank register past four bits is not MBC2's.
    std::vector<uint8_t> bytes = readFileBytes(slotPath(1));
    int64_t bank = layoutFor(mmu()).bank;
    // The bank number takes two bytes with the low one first. Bank 7 has a zero high byte, so
    // replacing the low byte gives exactly 16, one more than four bits can hold.
    bytes[(size_t)bank] = 0x10;
    expectRefused(bytes, "bank 16");
}

TEST_F(SaveStateTest, TruncatedFileAtAnyLengthLeavesTheMachineUntouched) {
    buildRunning("state_fuzz", 10);  // RAM and clock: every optional part is there
    ASSERT_EQ(save(1), 0);
    std::vector<uint8_t> full = readFileBytes(slotPath(1));

    // Every field's first byte, found by writing the state once more with offsets noted.
    std::vector<int64_t> offsets(400);
    {
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        SaveStateStream stream = {};
        stream.isWriting = true;
        stream.version = 1;
        stream.file = file;
        // While this array is set, the stream notes where each field begins, and the count it
        // keeps is used to trim the array afterwards.
        stream.fieldOffsets = offsets.data();
        stream.fieldOffsetCapacity = (int64_t)offsets.size();
        int32_t version = 1;
        // The calls follow the order of the file: version, title, processor, then everything else.
        // The noted offsets match the real slot file only while this order is kept.
        ASSERT_EQ(serializeField(&version, 4, &stream, false), 0);
        ASSERT_EQ(serializeField(program()->gameTitle, 16, &stream, false), 0);
        ASSERT_EQ(serializeCPU(cpu(), &stream), 0);
        ASSERT_EQ(serializeMMU(mmu(), &stream), 0);
        offsets.resize((size_t)stream.fieldOffsetCount);
        fclose(file);
    }
    ASSERT_GT(offsets.size(), 150u);
    // The array has 400 places. A count that reached the end could mean that some fields were not
    // noted, so the array must grow if the format gains that many.
    ASSERT_LT(offsets.size(), 400u);

    // Every length through the version, the title, the CPU and the sound ring's
    // header (84 bytes), both sides of every field boundary (inside the big arrays
    // only their edges matter to the reader), and a prime stride through the arrays.
    std::vector<int64_t> lengths;
    for (int64_t n = 0; n <= 120; n++) lengths.push_back(n);
    for (int64_t offset : offsets) {
        // One byte less cuts the previous field short, the offset itself ends the file exactly
        // between two fields, and one byte more leaves a field with only its first byte or just
        // complete. For offset 0 this yields -1, which the loop below skips.
        for (int64_t n = offset - 1; n <= offset + 1; n++) lengths.push_back(n);
    }
    for (int64_t n = 120; n < (int64_t)full.size(); n += 4093) lengths.push_back(n);
    lengths.push_back((int64_t)full.size() - 1);
    std::sort(lengths.begin(), lengths.end());
    // The three groups of lengths overlap. The sort is needed first because unique only removes
    // equal neighbours.
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());

    MachineBytes before = machineBytes(cpu(), mmu());
    for (int64_t n : lengths) {
        if (n < 0 || n >= (int64_t)full.size()) continue;
        writeFileBytes(slotPath(1), full.data(), (size_t)n);
        ASSERT_EQ(load(1), 2) << "length " << n;
        MachineBytes now = machineBytes(cpu(), mmu());
        // The picture taken before the loop is used for every length, so a change made by one
        // refused load cannot pass unnoticed. The comparison stops at the first difference and
        // does not go on with a changed machine.
        ASSERT_TRUE(now.cpu == before.cpu && now.mmu == before.mmu && now.cartRAM == before.cartRAM &&
                    now.soundFrames == before.soundFrames)
            << "length " << n;
    }
    // The complete file still loads, which shows that the refusals came from the missing bytes and
    // not from the state itself.
    writeFileBytes(slotPath(1), full.data(), full.size());
    EXPECT_EQ(load(1), 0);
}

TEST_F(SaveStateTest, ValuesTheMachineCannotReachAreRefused) {
    buildRunning("state_clock_ram", 10);
    ASSERT_EQ(save(1), 0);
    const std::vector<uint8_t> good = readFileBytes(slotPath(1));
    StateLayout at = layoutFor(mmu());
    struct Damage {
        const char* what;
        int64_t offset;
        int64_t value;
        int size;
    } damages[] = {
        {"isHalted = 2", at.cpu + 29, 2, 1},
        {"leftover cycles", at.cpu + 24, 4, 4},
        {"totalCycles negative", at.cpu + 12, -1, 8},
        {"len", at.mmu, 1000, 8},
        {"numItemsQueued above len", at.mmu + 8, SoundFramesBufferLength + 1, 8},
        {"readIndex at len", at.mmu + 16, SoundFramesBufferLength, 8},
        {"writeIndex negative", at.mmu + 24, -1, 8},
        {"palette shade 4", at.lcd + 4, 4, 4},
        {"mode 4", at.lcd + 8400, 4, 4},
        {"modeClock", at.lcd + 8404, 100000, 4},
        {"spriteHeight 9", at.lcd + 8408, 9, 4},
        {"isEnabled = 7", at.lcd + 8414, 7, 1},
        {"ly 154", at.lcd + 8420, 154, 1},
        {"backgroundTileMap 2", at.lcd + 8423, 2, 1},
        {"backgroundTileSet 2", at.lcd + 8424, 2, 1},
        {"windowTileMap 255", at.lcd + 8425, 255, 1},
        {"numScreensToSkip", at.lcd + 8426, 1 << 20, 4},
        {"isSwapped 2", at.lcd + 8430, 2, 1},
        {"frame buffer shade", at.lcd + 8431 + 4 * 1234, 9, 4},
        {"joypad level 2", at.joyPad + 4, 2, 4},
        {"button group 4", at.joyPad + 32, 4, 4},
        {"hasRAM", at.romSize + 20, 0, 1},
        {"cartRAMSize", at.bank - 8, 65536, 8},
        {"ROM bank beyond the mask", at.bank, 4, 2},
        {"RAM bank beyond the mask", at.bank + 2, 16, 1},
        {"RAM bank neither RAM nor clock", at.bank + 2, 7, 1},
        {"bankingMode 2", at.bank + 6, 2, 4},
        {"hasRTC", at.bank + 10, 0, 1},
        {"DMA page", at.dma + 1, 0xF100, 2},
        {"DMA position", at.dma + 1, 0xC0A1, 2},
        {"DMA cycles", at.dma + 3, 1 << 30, 4},
        {"divider cycles", at.dma + 7, 256, 4},
        {"timer rate", at.dma + 16, 100, 4},
        {"timer cycles", at.dma + 12, 5000, 4},
        {"sweep shift", at.square1 + 1, 8, 1},
        {"duty pattern", at.square1 + 3, 0x55, 4},
        {"duty step 8", at.square1 + 7, 8, 1},
        {"square length", at.square1 + 8, 65, 1},
        {"volume 16", at.square1 + 11, 16, 1},
        {"tone period", at.square1 + 16, 1, 2},
        {"frequency clock", at.square1 + 24, 0x7FFFFFFF, 4},
        {"sweep clock", at.square1 + 32, 0x7FFFFFFF, 4},
        {"square 2 envelope clock", at.square2 + 25, 8, 4},
        {"routing", at.square2 + 17, 4, 4},
        {"wave sample index 32", at.wave + 10, 32, 1},
        {"wave volume shift 4", at.wave + 11, 4, 4},
        {"wave sample 16", at.wave + 9, 16, 1},
        {"noise divisor", at.noise + 13, 8, 1},
        {"noise period", at.noise + 14, 12345, 4},
        {"noise 7-bit flag", at.noise + 20, 3, 1},
        {"length ticks", at.sequencer + 0, 1000000, 4},
        {"sample cycles", at.sequencer + 12, 95, 4},
        {"sequencer cycles", at.sequencer + 16, -5, 4},
        {"master volume", at.sequencer + 20, 9, 4},
        {"isStopped = 2", at.later + 0, 2, 1},
        {"serial control bit 1", at.later + 3, 0x83, 1},
        {"serial cycles above a transfer", at.later + 4, 4097, 4},
        {"serial cycles negative", at.later + 4, -1, 4},
        {"serial cycles without the internal clock", at.later + 4, 100, 4},
    };
    for (const Damage& damage : damages) {
        std::vector<uint8_t> bytes = good;
        memcpy(&bytes[damage.offset], &damage.value, damage.size);
        // The damage must really change the file. If the saved state already held the value, the
        // load would succeed for a good reason and the failure would point at the wrong thing.
        ASSERT_NE(bytes, good) << damage.what;
        expectRefused(bytes, damage.what);
    }
    // The undamaged bytes load from the same slot, so each refusal above was caused by its one
    // changed field.
    writeFileBytes(slotPath(9), good.data(), good.size());
    EXPECT_EQ(load(9), 0);
}

// This is the other side of the test above. A check that is too strict would refuse states that
// players really save, so each limit has to allow everything that running programs reach.
TEST_F(SaveStateTest, StatesTheMachineReachesAlwaysPassTheCheck) {
    // Every assembled test ROM, and the busy program on every kind of cartridge.
    std::vector<std::string> roms;
    DIR* dir = opendir(KAVEO_ROM_DIR);
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.substr(name.size() - 3) == ".gb") roms.push_back(name.substr(0, name.size() - 3));
    }
    closedir(dir);
    ASSERT_FALSE(roms.empty());
    for (const std::string& rom : roms) {
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the name begins with the prefix.
        bool busy = rom.rfind("state_", 0) == 0;
        build(rom.c_str());
        // Nothing was loaded for this name, so there is no machine state to check.
        if (machine.mmu->romSize == 0) continue;
        int steps = busy ? 1500 : 0;
        for (int i = 0; i < steps; i++) {
            // Stepping by single instructions checks the states between them, which the ends of
            // whole passes would mostly miss.
            stepInstruction(cpu(), mmu(), debug(), 50);
            ASSERT_TRUE(isLoadedStateSound(cpu(), mmu())) << rom << " after step " << i;
        }
        int passes = busy ? 150 : 40;
        for (int i = 0; i < passes; i++) {
            // The lengths go through seven values from 16667 to 22667, so the passes end at
            // different points of the frame and leave different remainders.
            pass(16667 + (i % 7) * 1000);
            ASSERT_TRUE(isLoadedStateSound(cpu(), mmu())) << rom << " after pass " << i;
        }
        ASSERT_EQ(save(1), 0) << rom;
        EXPECT_EQ(load(1), 0) << rom;
        releaseStateMachine(&machine);
    }
}

TEST_F(SaveStateTest, FullDiskReportsItselfAndKeepsTheOldSlot) {
    build("state_plain");
    // Every write to this device fails with a disk-full error, which tests the writing alone,
    // without slots or backups. The same code, 2, is expected when a slot's file system is full.
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(saveStateToFile(cpu(), mmu(), program()->gameTitle, full), 2);
    fclose(full);

    // The slot lives on a small file system. A private mount namespace needs root;
    // where that is refused, a file-size limit makes the writes fail instead (EFBIG,
    // an error without a code of its own).
    struct Case {
        const char* name;
        int64_t oldSlotBytes;  // 0: a new slot
        int64_t spaceBytes;    // the file system's size, or the file-size limit
    };
    // The state takes 481099 bytes, so it fits in neither size. The first case has room for two
    // copies of 3000 bytes. In the last one the old slot and its backup would need 2 * 40960 =
    // 81920 bytes, more than the 65536 available.
    const Case cases[] = {
        {"the old slot and its backup fit, the new state does not", 3000, 200 * 1024},
        {"a new slot that does not fit", 0, 200 * 1024},
        {"not even the backup fits", 40 * 1024, 64 * 1024},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> oldSlot((size_t)c.oldSlotBytes, 0xAB);
        bool usedMount = false;
        for (int attempt = 0; attempt < 2; attempt++) {
            // The mount namespace, the working directory and the file-size limit belong to the
            // process, so a child takes them on and they vanish with it. It inherits a copy of the
            // built machine and can save it directly.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int32_t expected = 2;
                std::string size = "size=" + std::to_string(c.spaceBytes);
                if (attempt == 0) {
                    // Code 77 means that this way is not permitted here and sends the parent on to
                    // the second attempt. The other codes name the step that failed.
                    if (unshare(CLONE_NEWNS) != 0) _exit(77);
                    // Mounts may be shared with the parent namespace even after the split. Making
                    // them private first keeps the small file system from appearing outside the
                    // child.
                    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
                    if (mount("tmpfs", directory.c_str(), "tmpfs", 0, size.c_str()) != 0) _exit(77);
                }
                // The child's working directory still refers to the directory underneath the new
                // mount. Entering it again by path leads into the small file system, where the
                // relative slot paths must end up.
                if (chdir(directory.c_str()) != 0) _exit(79);
                if (c.oldSlotBytes > 0) {
                    FILE* file = fopen(slotPath(5).c_str(), "wb");
                    // The old slot is written after the mount, so that it takes up space there,
                    // but before any file-size limit is set.
                    if (!file || fwrite(oldSlot.data(), 1, oldSlot.size(), file) != oldSlot.size()) _exit(80);
                    fclose(file);
                }
                if (attempt == 1) {
                    // By default this signal ends the process when a write passes the limit. Once
                    // it is ignored, the write returns an error and the save can report it.
                    signal(SIGXFSZ, SIG_IGN);
                    // The limit applies to each file and not to their sum. In the last case the
                    // 40960-byte backup therefore stays below it, and it is the new state that
                    // fails.
                    struct rlimit limit = {(rlim_t)c.spaceBytes, (rlim_t)c.spaceBytes};
                    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(78);
                    expected = 7;
                }
                if (saveStateToSlot(cpu(), mmu(), program(), 5) != expected) _exit(81);
                // A failed save must leave the old slot with exactly its earlier bytes, whichever
                // step failed. For a new slot, the next check demands that no partial file is left
                // under its name.
                if (c.oldSlotBytes > 0 && readFileBytes(slotPath(5)) != oldSlot) _exit(82);
                if (c.oldSlotBytes == 0 && fileExists(slotPath(5))) _exit(84);
                DIR* listing = opendir(".");
                while (dirent* entry = readdir(listing)) {
                    if (std::string(entry->d_name).find("backup") != std::string::npos) _exit(83);
                }
                closedir(listing);
                // Leaving this way skips the test framework's own shutdown and does not flush
                // output buffers copied from the parent, so the child reports only through its
                // exit code.
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // A child ended by a signal has no exit code, so a crash during the save is reported
            // here as a failure of its own.
            ASSERT_TRUE(WIFEXITED(status));
            // Only the first attempt may fall through to the second. The same code from the second
            // one would count as a failure.
            if (attempt == 0 && WEXITSTATUS(status) == 77) continue;
            EXPECT_EQ(WEXITSTATUS(status), 0)
                << c.name << ": step that failed (80 writing the old slot, 81 result, 82 slot contents, 83 backup "
                             "left behind, 84 a partial new slot left behind)";
            usedMount = attempt == 0;
            break;
        }
        RecordProperty("disk_full_by", usedMount ? "tmpfs" : "RLIMIT_FSIZE");
    }
}

TEST_F(SaveStateTest, BackupOfTheSameSecondIsNeverOverwritten) {
    build("state_plain");
    const std::vector<uint8_t> oldSlot(100, 0xCD);
    writeFileBytes(slotPath(4), oldSlot.data(), oldSlot.size());
    // A backup a failed save could not put back, made within this second.
    char backupName[PATH_CAPACITY];
    makeTimestampedFileName(program()->saveName, "kvst.backup", backupName);
    const std::vector<uint8_t> onlyGoodCopy(200, 0xEF);
    writeFileBytes(backupName, onlyGoodCopy.data(), onlyGoodCopy.size());

    // The slot exists, so the save needs a backup, and its name is made from the save name and the
    // current second. That name is already taken by the file above, so the save has to give up
    // before it touches the slot.
    int32_t result = save(4);
    char again[PATH_CAPACITY];
    makeTimestampedFileName(program()->saveName, "kvst.backup", again);
    // A changed name means that the save may have chosen a free one and succeeded, so the outcome
    // says nothing about a collision.
    if (strcmp(again, backupName) != 0) GTEST_SKIP() << "the second turned while the test ran";
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(readFileBytes(backupName) == onlyGoodCopy);
    EXPECT_TRUE(readFileBytes(slotPath(4)) == oldSlot);
}

TEST_F(SaveStateTest, LoadWithoutRoomToKeepTheMachineIsRefusedNotFatal) {
    buildRunning("state_plain", 3);
    ASSERT_EQ(save(1), 0);
    MemoryStack* general = generalStack();
    void* mark = general->current;
    // All but 4096 bytes of the stack are taken, far too little for the copy of the machine that a
    // load keeps in order to undo itself. The load has to notice this before it changes anything.
    pushSize(general, stackBytesLeft(general) - 4096, false);
    MachineBytes before = machineBytes(cpu(), mmu());
    EXPECT_EQ(load(1), 2);
    expectSameMachine(before, cpu(), mmu());
    // Returning to the mark frees the block. The same slot then loads, which shows that only the
    // lack of room caused the refusal.
    popTo(general, mark);
    EXPECT_EQ(load(1), 0);
}

TEST_F(SaveStateTest, FuzzSeedsAreStatesTheFuzzCartridgeLoads) {
    // The seeds carry this cartridge's title, sizes and optional parts, so they load only while
    // this ROM and the format still agree with them.
    build("state_fuzz");
    const char* seeds[] = {"early", "running", "breakpoint", "reset"};
    for (const char* seed : seeds) {
        std::vector<uint8_t> bytes = readFileBytes(std::string(KAVEO_TEST_SOURCE_DIR) + "/fuzz/corpus/state/" + seed);
        // An empty result also covers a seed that could not be read, and the test then names the
        // seed without trying to load it.
        ASSERT_FALSE(bytes.empty()) << seed;
        writeFileBytes(slotPath(1), bytes.data(), bytes.size());
        EXPECT_EQ(load(1), 0) << seed;
    }
}
