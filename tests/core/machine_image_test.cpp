// Putting a machine image in place of the running machine: the running
// machine's buffers, their sizes and its cartridge stay; every other byte of
// both records is the image's.
#include <gtest/gtest.h>

#include <cstring>

#include "core/machine_image.h"
#include "core_test_support.h"

namespace {

// Checks restoreMachineRecords and clearMachineRecords byte by byte. The tests build records on
// the general stack, mark the running one with giveRunningParts, snapshot it, make the call and
// compare against an expected record assembled from image and snapshot. This array only lends
// distinct addresses: its offsets 0, 4, 8 and so on make a mixed-up pointer show as a mismatch.
uint8_t fakeBuffer[64];

// A running machine whose every pointer and size is its own and recognisable.
void giveRunningParts(MMU* mmu) {
    mmu->soundFramesBuffer.data = (uint32_t*)(fakeBuffer + 0);
    mmu->soundFramesBuffer.len = 69905;
    mmu->romData = fakeBuffer + 4;
    mmu->romSize = 0x20000;
    mmu->romName = fakeBuffer + 8;
    mmu->romNameLen = 15;
    mmu->romBankMask = 7;
    mmu->mbcType = MBC3;
    mmu->cartRAM = fakeBuffer + 12;
    mmu->cartRAMSize = 0x8000;
    mmu->ramBankMask = 3;
    // The size is the 0x8000 bytes of cartRAM plus the 48-byte clock tail that follows them in a
    // battery file.
    mmu->cartRAMFile = CartRAMFile{fakeBuffer + 16, 0x8000 + 48, (MappedFile*)(fakeBuffer + 20)};
    mmu->rtcFileData = fakeBuffer + 24;
    mmu->hasRAM = true;
    mmu->hasBattery = true;
    mmu->hasRTC = true;
    // These pointers aim into the record itself, so a plain byte copy to another record would
    // leave them aimed at the source's arrays.
    mmu->lcd.screen = mmu->lcd.screenStorage;
    mmu->lcd.backBuffer = mmu->lcd.backBufferStorage;
}

// What the running MMU must hold after a restore: the image, with the running
// parts put back and the frame buffers pointing into the running record.
void expectImageWithRunningParts(const MMU* image, const MMU* runningBefore, const MMU* running, bool swapped) {
    // Pushed on the general stack, so the caller's GeneralStackScope must still be open.
    MMU* expected = pushZeroed<MMU>();
    memcpy((void*)expected, image, sizeof(MMU));
    expected->soundFramesBuffer.data = runningBefore->soundFramesBuffer.data;
    expected->soundFramesBuffer.len = runningBefore->soundFramesBuffer.len;
    expected->romData = runningBefore->romData;
    expected->romSize = runningBefore->romSize;
    expected->romName = runningBefore->romName;
    expected->romNameLen = runningBefore->romNameLen;
    expected->romBankMask = runningBefore->romBankMask;
    expected->mbcType = runningBefore->mbcType;
    expected->cartRAM = runningBefore->cartRAM;
    expected->cartRAMSize = runningBefore->cartRAMSize;
    expected->ramBankMask = runningBefore->ramBankMask;
    expected->cartRAMFile = runningBefore->cartRAMFile;
    expected->rtcFileData = runningBefore->rtcFileData;
    expected->hasRAM = runningBefore->hasRAM;
    expected->hasBattery = runningBefore->hasBattery;
    expected->hasRTC = runningBefore->hasRTC;
    // Computed from running's address, not taken from the snapshot: the image decides which array
    // is the screen, the running record supplies the array.
    expected->lcd.screen = (uint32_t*)(swapped ? running->lcd.backBufferStorage : running->lcd.screenStorage);
    expected->lcd.backBuffer = (uint32_t*)(swapped ? running->lcd.screenStorage : running->lcd.backBufferStorage);
    // A loop rather than memcmp, so that a failure names the offset; padding bytes count too.
    // ASSERT_EQ leaves only this helper, and the calling test goes on.
    for (size_t offset = 0; offset < sizeof(MMU); offset++) {
        ASSERT_EQ(((const uint8_t*)running)[offset], ((const uint8_t*)expected)[offset]) << "MMU byte " << offset;
    }
}

// An image may hold frame pointers into its own arrays or, as a plain copy of the running machine,
// into the running record's; both must restore alike.
enum class ImagePointsInto { ItsOwnStorage, TheRunningRecord };

struct FrameBufferCase {
    const char* name;
    ImagePointsInto pointsInto;
    bool swapped;
};

class MachineImageRestore : public ::testing::TestWithParam<FrameBufferCase> {};

}  // namespace

TEST_P(MachineImageRestore, KeepsTheRunningBuffersAndCopiesEveryOtherByte) {
    const FrameBufferCase& c = GetParam();
    GeneralStackScope scope;
    CPU* cpu = pushZeroed<CPU>();
    MMU* mmu = pushZeroed<MMU>();
    giveRunningParts(mmu);
    MMU* before = pushZeroed<MMU>();
    // Must precede the restore, which overwrites mmu in place.
    memcpy((void*)before, mmu, sizeof(MMU));

    // The image differs from the running machine in every byte (bools stay bools).
    CPU* imageCpu = pushZeroed<CPU>();
    MMU* image = pushZeroed<MMU>();
    memset((void*)imageCpu, 0x01, sizeof(CPU));
    memset((void*)image, 0x01, sizeof(MMU));
    // The length differs from the running 69905 to show which one survives. The positions agree
    // with each other (200 - 100 = 100 queued) and fit the running ring; left at the 0x01 fill
    // they would be out of range and come back as 0.
    image->soundFramesBuffer.len = 8192;
    image->soundFramesBuffer.readIndex = 100;
    image->soundFramesBuffer.writeIndex = 200;
    image->soundFramesBuffer.numItemsQueued = 100;
    // The fill made this true, the same as the running value, so it is set apart to show that the
    // running flag wins.
    image->hasRAM = false;
    image->cartRAMSize = 0;
    const LCD* storages = c.pointsInto == ImagePointsInto::ItsOwnStorage ? &image->lcd : &mmu->lcd;
    image->lcd.screen = (uint32_t*)(c.swapped ? storages->backBufferStorage : storages->screenStorage);
    image->lcd.backBuffer = (uint32_t*)(c.swapped ? storages->screenStorage : storages->backBufferStorage);

    restoreMachineRecords(imageCpu, image, cpu, mmu);

    // The CPU record has no running parts, so it must equal the image entirely.
    EXPECT_EQ(memcmp(cpu, imageCpu, sizeof(CPU)), 0);
    expectImageWithRunningParts(image, before, mmu, c.swapped);
    EXPECT_EQ(mmu->soundFramesBuffer.len, 69905) << "the running ring's own len";
    EXPECT_EQ(mmu->soundFramesBuffer.readIndex, 100);
    EXPECT_EQ(mmu->soundFramesBuffer.writeIndex, 200);
    EXPECT_EQ(mmu->soundFramesBuffer.numItemsQueued, 100);
}

// The last argument turns each case's name into the test name suffix, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    FrameBuffers, MachineImageRestore,
    ::testing::Values(FrameBufferCase{"OwnStorage", ImagePointsInto::ItsOwnStorage, false},
                      FrameBufferCase{"OwnStorageSwapped", ImagePointsInto::ItsOwnStorage, true},
                      FrameBufferCase{"PlainCopy", ImagePointsInto::TheRunningRecord, false},
                      FrameBufferCase{"PlainCopySwapped", ImagePointsInto::TheRunningRecord, true}),
    [](const ::testing::TestParamInfo<FrameBufferCase>& param) { return std::string(param.param.name); });

TEST(MachineImage, RingPositionsBeyondTheRunningRingLeaveItEmpty) {
    struct Positions {
        int64_t read, write, queued;
    };
    // Indices run from 0 to 69904 and the queue holds at most 69905, so the first and third cases
    // are one too many. In the last, only the read index is bad (-5 + 8 = 3 even adds up), yet all
    // three must become 0.
    const Positions cases[] = {{69905, 0, 0}, {0, -1, 0}, {0, 0, 69906}, {0, 0, -1}, {-5, 3, 8}};
    for (const Positions& p : cases) {
        // Opened inside the loop so that each case gives its records back before the next.
        GeneralStackScope scope;
        CPU* cpu = pushZeroed<CPU>();
        MMU* mmu = pushZeroed<MMU>();
        giveRunningParts(mmu);
        MMU* image = pushZeroed<MMU>();
        memcpy((void*)image, mmu, sizeof(MMU));
        image->soundFramesBuffer.readIndex = p.read;
        image->soundFramesBuffer.writeIndex = p.write;
        image->soundFramesBuffer.numItemsQueued = p.queued;
        restoreMachineRecords(cpu, image, cpu, mmu);
        EXPECT_EQ(mmu->soundFramesBuffer.readIndex, 0) << p.read << " " << p.write << " " << p.queued;
        EXPECT_EQ(mmu->soundFramesBuffer.writeIndex, 0);
        EXPECT_EQ(mmu->soundFramesBuffer.numItemsQueued, 0);
    }
}

TEST(MachineImage, ClearKeepsTheRunningBuffersAndZeroesTheRest) {
    GeneralStackScope scope;
    CPU* cpu = pushZeroed<CPU>();
    MMU* mmu = pushZeroed<MMU>();
    memset((void*)cpu, 0x01, sizeof(CPU));
    memset((void*)mmu, 0x01, sizeof(MMU));
    // Has to come after the fill, which would overwrite these parts.
    giveRunningParts(mmu);
    // Swapped on purpose: a clear must keep which array is the screen, not return to the default
    // order.
    mmu->lcd.screen = mmu->lcd.backBufferStorage;
    mmu->lcd.backBuffer = mmu->lcd.screenStorage;
    MMU* before = pushZeroed<MMU>();
    memcpy((void*)before, mmu, sizeof(MMU));
    MMU* zero = pushZeroed<MMU>();

    clearMachineRecords(cpu, mmu);

    CPU zeroCpu = {};
    EXPECT_EQ(memcmp(cpu, &zeroCpu, sizeof(CPU)), 0);
    // The timing model is the machine's choice, not power-on state: a clear keeps it.
    EXPECT_TRUE(mmu->hardwareTimingOn);
    // The 0x01 fill had set this flag, so the otherwise zero image needs it too.
    zero->hardwareTimingOn = true;
    expectImageWithRunningParts(zero, before, mmu, true);
}
