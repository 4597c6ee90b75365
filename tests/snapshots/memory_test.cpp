// The general memory stack holds everything start-up and a long run put there,
// for the largest cartridge Kaveo runs: 128 KiB of battery RAM with a clock.
#include "snapshot_test_support.h"
#include "snapshots/savestate.h"
#include "snapshots/slots.h"

TEST_F(SnapshotTest, LargestCartridgeFillsEveryRingAndKeepsRunning) {
    build("state_clock_ram");
    ASSERT_EQ(mmu()->cartRAMSize, 131072);
    ASSERT_TRUE(mmu()->hasRTC && mmu()->hasBattery);

    // All sixty rewind slots and all sixty recording slots in use.
    for (int i = 0; i < RewindSlots + 5; i++) {
        runFrame(cpu(), mmu(), debug(), program(), 16667);
        pushSnapshot(cpu(), mmu(), debug());
        drainSound(mmu());
    }
    ASSERT_EQ(debug()->rewindCount, RewindSlots);
    for (int i = 0; i < RecordingSlots + 5; i++) recordInstruction(cpu(), mmu(), debug());
    ASSERT_EQ(debug()->recordingCount, RecordingSlots);
    // Five more seconds with the periodic snapshots, a save, a load and a rewind.
    for (int i = 0; i < 330; i++) pass(16667);
    ASSERT_EQ(saveStateToSlot(cpu(), mmu(), program(), 1), 0);
    ASSERT_EQ(loadStateFromSlot(cpu(), mmu(), program(), 1), 0);
    ASSERT_TRUE(popSnapshot(cpu(), mmu(), debug()));

    int64_t headroom = stackBytesLeft(generalStack());
    // Transient users on top of all this: a load keeps the MMU, the cart RAM and
    // the sound ring; the front end takes a pass's frames out of the ring; texts.
    int64_t loadCopies = (int64_t)sizeof(MMU) + mmu()->cartRAMSize + SoundFramesBufferLength * 4;
    int64_t frontEndSound = SoundFramesBufferLength * 4;
    EXPECT_GT(headroom, loadCopies + frontEndSound + 4 * 1024 * 1024);
    RecordProperty("general_stack_headroom_bytes", std::to_string(headroom));
}
