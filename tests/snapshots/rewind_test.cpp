// The rewind ring: order, wrap, the reset state, the battery file, sound frames.
#include "snapshot_test_support.h"
#include "snapshots/slots.h"

namespace {

// Gives the machine a state recognisable by its number.
void markState(CPU* cpu, MMU* mmu, int n) {
    cpu->A = (uint8_t)n;
    cpu->totalCycles = n;
    mmu->workingRAM[100] = (uint8_t)n;
    // Both ends of the cartridge RAM are marked with different values, so a copy that stops short
    // is noticed. The numbers used here keep n * 3 within a byte: 77 gives 231.
    if (mmu->cartRAM) {
        mmu->cartRAM[0] = (uint8_t)n;
        mmu->cartRAM[mmu->cartRAMSize - 1] = (uint8_t)(n * 3);
    }
}

}  // namespace

TEST_F(SnapshotTest, SixtyOnePushesThenSixtyOnePops) {
    build("state_ram");
    // A freshly built machine already has its reset state in the ring; without emptying it the
    // counts and indexes below would be off by one.
    emptyRewindRing(debug());
    for (int n = 1; n <= 61; n++) {
        markState(cpu(), mmu(), n);
        pushSnapshot(cpu(), mmu(), debug());
    }
    EXPECT_EQ(debug()->rewindCount, 60);
    // Pushes 1 to 60 fill slots 0 to 59, and push 61 overwrites slot 0, so the next write goes to
    // slot 1 while the count stays at 60.
    EXPECT_EQ(debug()->rewindWriteIndex, 1);
    markState(cpu(), mmu(), 0);
    // Pops come newest first and end at 2, because the snapshot of state 1 was the one
    // overwritten.
    for (int n = 61; n >= 2; n--) {
        ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug())) << n;
        EXPECT_EQ(cpu()->A, n);
        EXPECT_EQ(cpu()->totalCycles, n);
        EXPECT_EQ(mmu()->workingRAM[100], n);
        EXPECT_EQ(mmu()->cartRAM[0], n);
        EXPECT_EQ(mmu()->cartRAM[mmu()->cartRAMSize - 1], (uint8_t)(n * 3));
    }
    uint16_t pc = cpu()->PC;
    EXPECT_FALSE(popSnapshot(cpu(), mmu(), debug()));
    // State 2 was the last one popped, so a failed pop must leave A at 2.
    EXPECT_EQ(cpu()->A, 2) << "an empty ring changes nothing";
    EXPECT_EQ(cpu()->PC, pc);
}

TEST_F(SnapshotTest, PushAtTheLastSlotWrapsAndPopsItBack) {
    build(nullptr);
    emptyRewindRing(debug());
    // After 59 pushes slots 0 to 58 are taken and the next push lands in slot 59, the last one.
    for (int n = 0; n < 59; n++) pushSnapshot(cpu(), mmu(), debug());
    EXPECT_EQ(debug()->rewindWriteIndex, 59);
    markState(cpu(), mmu(), 77);
    pushSnapshot(cpu(), mmu(), debug());
    EXPECT_EQ(debug()->rewindWriteIndex, 0);
    markState(cpu(), mmu(), 1);
    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));
    // The pop has to step back from index 0 to 59 rather than to -1.
    EXPECT_EQ(debug()->rewindWriteIndex, 59);
    EXPECT_EQ(cpu()->A, 77);
}

TEST_F(SnapshotTest, PopRestoresTheWholeMachine) {
    build("state_clock_ram");
    for (int i = 0; i < 40; i++) pass(16667);
    // Leave some sound queued, as within a pass.
    runFrame(cpu(), mmu(), debug(), program(), 16667);
    ASSERT_GT(mmu()->soundFramesBuffer.numItemsQueued, 0);
    pushSnapshot(cpu(), mmu(), debug());
    MachineBytes pushed = machineBytes(cpu(), mmu());
    std::vector<uint8_t> queued;
    {
        const SoundFramesBuffer* ring = &mmu()->soundFramesBuffer;
        // The frames are read in queue order from readIndex, modulo the length, so the later
        // comparison does not depend on where in the ring they lie.
        for (int64_t i = 0; i < ring->numItemsQueued; i++) {
            uint32_t frame = ring->data[(ring->readIndex + i) % ring->len];
            queued.insert(queued.end(), (uint8_t*)&frame, (uint8_t*)&frame + 4);
        }
    }
    for (int i = 0; i < 20; i++) pass(16667);
    int64_t runningWriteIndex = mmu()->soundFramesBuffer.writeIndex;
    // The running write position must have moved on since the push; otherwise the check after the
    // pop could not tell the running position from the one in the snapshot.
    ASSERT_NE(runningWriteIndex, ((const MMU*)pushed.mmu.data())->soundFramesBuffer.writeIndex);
    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));

    // The clock catches up with the wall clock after a pop; the queued frames
    // end where the running ring's writing stands; the rest is the snapshot.
    mmu()->rtc = ((const MMU*)pushed.mmu.data())->rtc;
    EXPECT_EQ(mmu()->soundFramesBuffer.writeIndex, runningWriteIndex);
    EXPECT_EQ(mmu()->soundFramesBuffer.len, SoundFramesBufferLength);
    // The expected image gets the running ring's positions, since the pop keeps the running write
    // position and a byte comparison with the pushed ones would fail.
    takeRunningRingPositions(&pushed, mmu());
    MachineBytes now = machineBytes(cpu(), mmu());
    EXPECT_TRUE(now.cpu == pushed.cpu);
    EXPECT_TRUE(now.mmu == pushed.mmu) << "every field, the number of queued frames included";
    EXPECT_TRUE(now.cartRAM == pushed.cartRAM);
    // Only the queued frames matter: nothing reads the rest of the ring.
    const SoundFramesBuffer* ring = &mmu()->soundFramesBuffer;
    std::vector<uint8_t> restored;
    for (int64_t i = 0; i < ring->numItemsQueued; i++) {
        uint32_t frame = ring->data[(ring->readIndex + i) % ring->len];
        restored.insert(restored.end(), (uint8_t*)&frame, (uint8_t*)&frame + 4);
    }
    EXPECT_TRUE(restored == queued);
}

TEST_F(SnapshotTest, RewindKeepsTheNewestQueuedFramesWhenMoreWereQueued) {
    build(nullptr);
    SoundFramesBuffer* ring = &mmu()->soundFramesBuffer;
    // 20000 frames queued (a long, undrained pass), wrapping round the ring's end.
    ring->readIndex = ring->len - 5000;
    for (int64_t i = 0; i < 20000; i++) ring->data[(ring->readIndex + i) % ring->len] = (uint32_t)i;
    ring->numItemsQueued = 20000;
    // Reading starts 5000 frames before the end, so 20000 frames wrap and writing stands at 15000.
    // Draining leaves it there, and the pop must end the restored frames at the same place.
    ring->writeIndex = (ring->readIndex + 20000) % ring->len;
    pushSnapshot(cpu(), mmu(), debug());
    drainSound(mmu());
    // Overwriting the whole ring ensures that the frames found after the pop came from the
    // snapshot and were not simply left in place.
    for (int64_t i = 0; i < ring->len; i++) ring->data[i] = 0xFFFFFFFF;
    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));
    EXPECT_EQ(ring->numItemsQueued, RewindSoundFrames);
    EXPECT_EQ(ring->writeIndex, 15000);
    for (int64_t i = 0; i < RewindSoundFrames; i++) {
        // Each frame holds its own queue number, so the first one kept must be 20000 -
        // RewindSoundFrames: the oldest are dropped, not the newest.
        ASSERT_EQ(ring->data[(ring->readIndex + i) % ring->len], (uint32_t)(20000 - RewindSoundFrames + i)) << i;
    }
}

TEST_F(SnapshotTest, PopWhilePausedRestoresTheRunningState) {
    build(nullptr);
    pass(100);
    pushSnapshot(cpu(), mmu(), debug());
    tap(Pause, 0);
    ASSERT_TRUE(cpu()->isPaused);
    tap(Rewind, 0);
    // The pause flag is part of the restored CPU state, and the snapshot was taken while running,
    // so the rewind also ends the pause.
    EXPECT_FALSE(cpu()->isPaused);
    EXPECT_EQ(debug()->microsecondsSinceSnapshot, 0);
}

TEST_F(SnapshotTest, BatteryRAMIsRewoundInMemoryAndInTheFile) {
    build("state_ram");
    ASSERT_TRUE(mmu()->hasBattery);
    uint8_t* file = mmu()->cartRAMFile.view;
    ASSERT_NE(file, nullptr);
    // The game writes through the bus, which mirrors every byte into the file.
    writeByte(0x0A, 0x0000, mmu(), debug());
    writeByte(0x11, 0xA010, mmu(), debug());
    pushSnapshot(cpu(), mmu(), debug());
    writeByte(0x22, 0xA010, mmu(), debug());
    // This selects RAM bank 2, so the write to 0xA020 lands at offset 2 * 0x2000 + 0x20 = 0x4020,
    // a byte that was still 0xFF at the push.
    writeByte(0x02, 0x4000, mmu(), debug());
    writeByte(0x33, 0xA020, mmu(), debug());
    EXPECT_EQ(file[0x10], 0x22);
    EXPECT_EQ(file[2 * 0x2000 + 0x20], 0x33);

    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));
    EXPECT_EQ(mmu()->cartRAM[0x10], 0x11);
    EXPECT_EQ(file[0x10], 0x11);
    EXPECT_EQ(mmu()->cartRAM[2 * 0x2000 + 0x20], 0xFF);  // as fresh RAM reads
    EXPECT_EQ(file[2 * 0x2000 + 0x20], 0xFF);
    // The rewind must put the old bytes into the existing mapping; the view pointer itself stays
    // the same.
    EXPECT_EQ(mmu()->cartRAMFile.view, file);

    // And the mapping itself reaches the disk's copy.
    std::vector<uint8_t> onDisk = readFileBytes(std::string(program()->saveName) + ".sav");
    ASSERT_EQ((int64_t)onDisk.size(), mmu()->cartRAMSize);
    EXPECT_EQ(onDisk[0x10], 0x11);
}

TEST_F(SnapshotTest, ClockKeepsRealTimeAcrossRewindAndLoad) {
    build("state_clock");
    for (int i = 0; i < 5; i++) pass(16667);
    uint8_t* tail = mmu()->rtcFileData;
    ASSERT_NE(tail, nullptr);
    auto secondsOfDay = [](const RTC* rtc) { return rtc->hours * 3600 + rtc->minutes * 60 + rtc->seconds; };
    // Two minutes pass outside the emulation (the tail's time moves back instead).
    auto twoMinutesLater = [&](auto restore) {
        int before = secondsOfDay(&mmu()->rtc);
        // Moving the stored time back by 120 seconds looks to the restore like two minutes of real
        // time gone by, without any waiting.
        writeRTCTailTime(tail, readRTCTailTime(tail) - 120);
        restore();
        // Adding a day before the modulo handles midnight: from 23:59:30 (86370) to 00:01:30 (90)
        // gives 90 - 86370 + 86400 = 120. The upper bound of 122 leaves room for seconds ticking
        // during the test.
        int advanced = (secondsOfDay(&mmu()->rtc) - before + 86400) % 86400;
        EXPECT_GE(advanced, 120);
        EXPECT_LE(advanced, 122);
        EXPECT_GE(mmu()->rtc.wallClockTime, getUnixSeconds() - 1);
    };
    pushSnapshot(cpu(), mmu(), debug());
    twoMinutesLater([&] { ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug())); });
    ASSERT_EQ(saveStateToSlot(cpu(), mmu(), program(), 1), 0);
    twoMinutesLater([&] { ASSERT_EQ(loadStateFromSlot(cpu(), mmu(), program(), 1), 0); });
}

TEST_F(SnapshotTest, SlotImagesDescribeTheirOwnRingAndAStateSavedAfterARewindLoads) {
    build("state_clock_ram");
    for (int i = 0; i < 10; i++) pass(16667);
    // A long pass leaves more frames queued than a slot keeps.
    runFrame(cpu(), mmu(), debug(), program(), 250000);
    ASSERT_GT(mmu()->soundFramesBuffer.numItemsQueued, RewindSoundFrames);
    // The index is read before the push, because the push fills this slot and then moves the index
    // on.
    int64_t slotIndex = debug()->rewindWriteIndex;
    pushSnapshot(cpu(), mmu(), debug());
    const SoundFramesBuffer* slotRing = &debug()->rewindRing[slotIndex].mmu.soundFramesBuffer;
    EXPECT_EQ(slotRing->len, RewindSoundFrames) << "the slot's real capacity";
    EXPECT_EQ(slotRing->numItemsQueued, RewindSoundFrames);
    EXPECT_GE(slotRing->readIndex, 0);
    EXPECT_LT(slotRing->readIndex, RewindSoundFrames);
    EXPECT_GE(slotRing->writeIndex, 0);
    EXPECT_LT(slotRing->writeIndex, RewindSoundFrames);
    const MMU* slotImage = &debug()->rewindRing[slotIndex].mmu;
    // The screen pointer may stand on either of the two buffers. The slot must make the same
    // choice as the running machine, but point into its own copy of the storage.
    EXPECT_EQ(slotImage->lcd.screen == slotImage->lcd.screenStorage,
              mmu()->lcd.screen == mmu()->lcd.screenStorage) << "frame buffers inside the slot's own record";

    drainSound(mmu());
    for (int i = 0; i < 10; i++) pass(16667);
    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));
    EXPECT_EQ(mmu()->soundFramesBuffer.len, SoundFramesBufferLength) << "the running ring's own len";
    EXPECT_EQ(mmu()->soundFramesBuffer.numItemsQueued, RewindSoundFrames);
    // After the pop the pointer must lead back into the running MMU; one still aimed at the slot
    // would show whatever is pushed there later.
    EXPECT_EQ(mmu()->lcd.screen == mmu()->lcd.screenStorage || mmu()->lcd.screen == mmu()->lcd.backBufferStorage, true);

    ASSERT_EQ(saveStateToSlot(cpu(), mmu(), program(), 1), 0);
    MachineBytes saved = machineBytes(cpu(), mmu());
    for (int i = 0; i < 5; i++) pass(16667);
    ASSERT_EQ(loadStateFromSlot(cpu(), mmu(), program(), 1), 0);
    ((MMU*)saved.mmu.data())->rtc = mmu()->rtc;
    ((CPU*)saved.cpu.data())->cyclesThisFrame = cpu()->cyclesThisFrame;
    // The clock and cyclesThisFrame were just taken from the running machine, so neither can make
    // this comparison fail.
    expectSameMachine(saved, cpu(), mmu());
}
