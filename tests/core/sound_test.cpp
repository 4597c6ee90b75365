// The sound unit: registers, triggers, the frame sequencer's timing, the mixer
// and the ring of stereo frames.
#include <gtest/gtest.h>

#include "core/sound.h"
#include "machine_test_support.h"

namespace {

struct SoundFixture : ::testing::Test {
    DeviceTestMachine m;
    MMU* mmu = m.mmu;

    void write(uint16_t address, uint8_t value) { writeByte(value, address, mmu, m.debug); }
    uint8_t read(uint16_t address) { return readByte(address, mmu); }

    // Power on, both master volumes at 8 and every channel routed to both sides.
    void powerOn() {
        write(0xFF26, 0x80);
        write(0xFF24, 0x77);
        write(0xFF25, 0xFF);
    }

    // Advances the unit alone, in instruction-sized pieces.
    void advance(int64_t cycles, int32_t piece = 4) {
        for (int64_t c = 0; c < cycles; c += piece) stepSound(mmu, m.debug, 1, piece);
    }

    int64_t queued() const { return mmu->soundFramesBuffer.numItemsQueued; }

    // The newest frame in the ring.
    uint32_t lastFrame() const {
        const SoundFramesBuffer& ring = mmu->soundFramesBuffer;
        int64_t index = ring.writeIndex == 0 ? ring.len - 1 : ring.writeIndex - 1;
        return ring.data[index];
    }
    static int16_t left(uint32_t frame) { return (int16_t)(frame & 0xFFFF); }
    static int16_t right(uint32_t frame) { return (int16_t)(frame >> 16); }
};

TEST_F(SoundFixture, RegisterReadsCarryTheirFixedBits) {
    powerOn();
    const struct {
        uint16_t address;
        uint8_t written;
        uint8_t read;
    } cases[] = {
        {0xFF10, 0x00, 0x80}, {0xFF11, 0x80, 0xBF}, {0xFF12, 0x00, 0x00}, {0xFF13, 0x12, 0xFF},
        {0xFF14, 0x07, 0xBF}, {0xFF14, 0x47, 0xFF}, {0xFF16, 0xC0, 0xFF}, {0xFF17, 0xA5, 0xA5},
        {0xFF18, 0x34, 0xFF}, {0xFF19, 0x00, 0xBF}, {0xFF1A, 0x00, 0x7F}, {0xFF1A, 0x80, 0xFF},
        {0xFF1B, 0x10, 0xFF}, {0xFF1C, 0x20, 0xBF}, {0xFF1D, 0x56, 0xFF}, {0xFF1E, 0x00, 0xBF},
        {0xFF20, 0x3F, 0xFF}, {0xFF21, 0x18, 0x18}, {0xFF22, 0x2A, 0x2A}, {0xFF23, 0x00, 0xBF},
        {0xFF24, 0x35, 0x35}, {0xFF25, 0x81, 0x81}, {0xFF15, 0x12, 0xFF}, {0xFF1F, 0x12, 0xFF},
        {0xFF27, 0x12, 0xFF}, {0xFF2F, 0x12, 0xFF},
    };
    for (const auto& c : cases) {
        write(c.address, c.written);
        EXPECT_EQ(read(c.address), c.read) << std::hex << c.address << " written " << int(c.written);
    }
}

TEST_F(SoundFixture, NR52ReadsPowerAndChannelStatus) {
    EXPECT_EQ(read(0xFF26), 0xF1);  // power-on: on, square 1 playing at volume 0
    EXPECT_EQ(mmu->squareWave1Channel.currentVolume, 0);
    write(0xFF26, 0x00);
    EXPECT_EQ(read(0xFF26), 0x70);
    powerOn();
    EXPECT_EQ(read(0xFF26), 0xF0);
    write(0xFF12, 0xF0);
    write(0xFF14, 0x80);
    EXPECT_EQ(read(0xFF26), 0xF1);
    write(0xFF21, 0xF0);
    write(0xFF23, 0x80);
    EXPECT_EQ(read(0xFF26), 0xF9);
    write(0xFF1A, 0x80);
    write(0xFF1E, 0x80);
    write(0xFF17, 0x08);
    write(0xFF19, 0x80);
    EXPECT_EQ(read(0xFF26), 0xFF);
    write(0xFF26, 0x7F);  // only bit 7 of a write counts
    EXPECT_EQ(read(0xFF26), 0x70);
}

TEST_F(SoundFixture, PowerOffClearsRegistersButKeepsWaveRAM) {
    powerOn();
    for (int i = 0; i < 16; i++) write((uint16_t)(0xFF30 + i), (uint8_t)(0x11 * i));
    write(0xFF12, 0xF3);
    write(0xFF11, 0xBF);
    write(0xFF1A, 0x80);
    write(0xFF1B, 0x00);
    write(0xFF14, 0xC5);
    write(0xFF26, 0x00);

    EXPECT_FALSE(mmu->isSoundEnabled);
    EXPECT_EQ(read(0xFF26), 0x70);
    EXPECT_EQ(read(0xFF12), 0x00);
    EXPECT_EQ(read(0xFF24), 0x00);
    EXPECT_EQ(read(0xFF25), 0x00);
    EXPECT_FALSE(mmu->squareWave1Channel.isDACEnabled);
    EXPECT_FALSE(mmu->waveChannel.isDACEnabled);
    EXPECT_EQ(mmu->masterLeftVolume, 1);
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 64);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 256);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 64);
    for (int i = 0; i < 16; i++) EXPECT_EQ(read((uint16_t)(0xFF30 + i)), 0x11 * i);

    // Back on: still silent until a channel is triggered again.
    write(0xFF26, 0x80);
    EXPECT_EQ(read(0xFF26), 0xF0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(read((uint16_t)(0xFF30 + i)), 0x11 * i);
}

TEST_F(SoundFixture, WritesWhilePoweredOffKeepOnlyTheAlwaysParts) {
    write(0xFF26, 0x00);
    write(0xFF11, 0x3E);  // length loads even without power
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 2);
    write(0xFF1B, 0xF0);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 16);
    write(0xFF20, 0x01);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 63);
    write(0xFF14, 0xC0);  // length enable is kept, the trigger is not
    EXPECT_TRUE(mmu->squareWave1Channel.isLengthCounterEnabled);
    EXPECT_FALSE(mmu->squareWave1Channel.isEnabled);
    EXPECT_EQ(mmu->NR14, 0);
    write(0xFF12, 0xF0);
    write(0xFF24, 0x77);
    write(0xFF30, 0x9A);  // wave RAM is always written
    EXPECT_EQ(mmu->NR12, 0);
    EXPECT_EQ(mmu->NR50, 0);
    EXPECT_FALSE(mmu->squareWave1Channel.isDACEnabled);
    EXPECT_EQ(read(0xFF30), 0x9A);
}

TEST_F(SoundFixture, DutyPatternsStepThroughTheirEightSteps) {
    powerOn();
    const uint8_t duties[4] = {0x01, 0x81, 0x87, 0x7E};
    for (int duty = 0; duty < 4; duty++) {
        write(0xFF16, (uint8_t)(duty << 6));
        write(0xFF17, 0xF0);
        // Frequency 2024: 96 cycles per step, one frame (every 95) per step.
        write(0xFF18, 2024 & 0xFF);
        write(0xFF19, 0x80 | (2024 >> 8));
        for (int n = 0; n < 8; n++) {
            uint8_t position = mmu->squareWave2Channel.positionInWaveForm;
            stepSound(mmu, m.debug, 1, 96);
            uint8_t next = (uint8_t)((position + 1) & 7);
            ASSERT_EQ(mmu->squareWave2Channel.positionInWaveForm, next);
            int expected = (duties[duty] >> next) & 1 ? 15 * 8 : -15 * 8;
            EXPECT_EQ(left(lastFrame()), expected) << "duty " << duty << " step " << int(next);
            EXPECT_EQ(right(lastFrame()), expected);
        }
    }
}

TEST_F(SoundFixture, Duty2IsHighOnSteps0127) {
    powerOn();
    write(0xFF11, 0x80);
    EXPECT_EQ(mmu->squareWave1Channel.waveForm, 0x87u);
    const bool high[8] = {true, true, true, false, false, false, false, true};
    for (int p = 0; p < 8; p++) EXPECT_EQ(((0x87 >> p) & 1) != 0, high[p]);
}

TEST_F(SoundFixture, LengthExpiresAfterItsSteps) {
    powerOn();
    write(0xFF17, 0xF0);
    write(0xFF19, 0xC0);  // trigger with length enabled: 0 loads the full 64
    EXPECT_EQ(mmu->squareWave2Channel.lengthCounter, 64);
    // 64 steps of 16384 cycles (two sequencer periods each).
    advance(64 * 16384 - 4);
    EXPECT_TRUE(read(0xFF26) & 0x02);
    advance(4);
    EXPECT_FALSE(read(0xFF26) & 0x02);
}

TEST_F(SoundFixture, TriggerKeepsARemainingLength) {
    powerOn();
    write(0xFF21, 0xF0);
    write(0xFF20, 0x3C);  // 4 steps
    advance(8192);        // the length phase is half way
    write(0xFF23, 0xC0);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 4);
    EXPECT_EQ(mmu->ticksSinceLastLengthCounter, 1);  // not restarted
    advance(3 * 16384 + 8192 - 4);
    EXPECT_TRUE(mmu->noiseChannel.isEnabled);
    advance(4);
    EXPECT_FALSE(mmu->noiseChannel.isEnabled);

    // Wave with 0 loads 256 and restarts the phase.
    write(0xFF1A, 0x80);
    mmu->waveChannel.lengthCounter = 0;
    advance(8192);
    write(0xFF1E, 0x80);
    EXPECT_EQ(mmu->waveChannel.lengthCounter, 256);
    EXPECT_EQ(mmu->ticksSinceLastLengthCounter, 0);
}

TEST_F(SoundFixture, EnvelopeStepsEvery65536CyclesAndStopsAtItsLimits) {
    powerOn();
    write(0xFF12, 0xF1);  // 15, decrease, period 1
    write(0xFF14, 0x80);
    write(0xFF21, 0x09);  // 0, increase, period 1
    write(0xFF23, 0x80);
    advance(65536 - 4);
    EXPECT_EQ(mmu->squareWave1Channel.currentVolume, 15);
    advance(4);
    EXPECT_EQ(mmu->squareWave1Channel.currentVolume, 14);
    EXPECT_EQ(mmu->noiseChannel.currentVolume, 1);
    advance(20 * 65536, 24);
    EXPECT_EQ(mmu->squareWave1Channel.currentVolume, 0);
    EXPECT_EQ(mmu->noiseChannel.currentVolume, 15);

    // Period 3: one step per three envelope ticks.
    write(0xFF17, 0xF3);
    write(0xFF19, 0x80);
    advance(3 * 65536);
    EXPECT_EQ(mmu->squareWave2Channel.currentVolume, 14);
}

TEST_F(SoundFixture, SweepOverflowAtTriggerDisablesSquare1) {
    powerOn();
    write(0xFF10, 0x01);  // shift 1, add, period 0
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x87);  // 0x700 + 0x380 = 0xA80 > 2047
    EXPECT_FALSE(mmu->squareWave1Channel.isEnabled);
    EXPECT_EQ(read(0xFF26) & 1, 0);
}

TEST_F(SoundFixture, SweepRaisesTheFrequencyThenOverflows) {
    powerOn();
    write(0xFF10, 0x11);  // period 1, shift 1, add
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x82);  // 0x200 at trigger: 0x200 + 0x100 = 0x300
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x300);
    EXPECT_EQ(mmu->squareWave1Channel.tonePeriod, (2048 - 0x300) * 4);
    // The sweep ticks every 32768 cycles: shadow 0x300 >> 1 = 0x180, 0x300 + 0x180 = 0x480,
    // and the look-ahead 0x480 + 0x240 = 0x6C0 still fits.
    advance(32768 - 4);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x300);
    advance(4);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x480);
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
    // Next: shadow 0x480 >> 1 = 0x240, 0x480 + 0x240 = 0x6C0; look-ahead 0xA20 > 2047.
    advance(32768);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x6C0);
    EXPECT_FALSE(mmu->squareWave1Channel.isEnabled);
}

TEST_F(SoundFixture, NoisePeriodsFromNR43) {
    powerOn();
    const struct {
        uint8_t value;
        int32_t period;
        bool sevenBit;
    } cases[] = {{0x00, 8, false}, {0x2A, 128, true}, {0x27, 448, false}, {0xF7, 112 << 15, false}};
    for (const auto& c : cases) {
        write(0xFF22, c.value);
        EXPECT_EQ(mmu->noiseChannel.tonePeriod, c.period) << int(c.value);
        EXPECT_EQ(mmu->noiseChannel.is7BitMode, c.sevenBit);
    }
}

TEST_F(SoundFixture, NoiseShiftsOncePerPeriod) {
    powerOn();
    write(0xFF21, 0xF0);
    write(0xFF22, 0x27);  // 448 cycles
    write(0xFF23, 0x80);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0xFFFF);
    advance(444);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0xFFFF);
    advance(4);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0x7FFF);  // bit 0 XOR bit 1 after the shift is 0
    advance(448);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0x3FFF);
    // 0x3FFF >> 1 = 0x1FFF: x = 0 again, until the zeros reach bit 1.
    mmu->noiseChannel.shiftValue = 0x0002;
    advance(448);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0x8001);  // 1 XOR 0 feeds bit 15
    mmu->noiseChannel.is7BitMode = true;
    mmu->noiseChannel.shiftValue = 0x0002;
    advance(448);
    EXPECT_EQ(mmu->noiseChannel.shiftValue, 0x0081);  // into bit 7
}

// One shift of the register as the hardware takes it, for comparison with many
// periods passing in one step: the shift, then bit 0 XOR bit 1 ORed in at bit 7 or 15.
uint16_t shiftOnce(uint16_t value, bool sevenBit) {
    uint32_t shifted = value >> 1;
    uint32_t x = (shifted ^ (shifted >> 1)) & 1;
    return (uint16_t)(shifted | x << (sevenBit ? 7 : 15));
}

TEST_F(SoundFixture, ManyNoisePeriodsInOneStepShiftAsOneAtATime) {
    powerOn();
    write(0xFF21, 0xF0);
    const struct {
        uint16_t start;
        int32_t periods;
        bool sevenBit;
    } cases[] = {
        {0xFFFF, 1, false},  {0xFFFF, 14, false}, {0xFFFF, 15, false}, {0xACE1, 29, false},
        {0x0002, 100, false}, {0x8000, 40000, false}, {0xFFFF, 6, true},  {0xFFFF, 7, true},
        {0xFFFF, 9, true},   {0x0100, 3, true},    {0x8000, 20, true},  {0xACE1, 131, true},
        {0x00FE, 4000, true},
    };
    for (const auto& c : cases) {
        write(0xFF22, c.sevenBit ? 0x08 : 0x00);  // an 8-cycle period
        mmu->noiseChannel.frequencyClock = 0;
        mmu->noiseChannel.shiftValue = c.start;
        stepSound(mmu, m.debug, 1, 8 * c.periods);
        uint16_t expected = c.start;
        for (int32_t i = 0; i < c.periods; ++i) expected = shiftOnce(expected, c.sevenBit);
        EXPECT_EQ(mmu->noiseChannel.shiftValue, expected)
            << std::hex << c.start << std::dec << " " << c.periods << (c.sevenBit ? " 7-bit" : " 15-bit");
    }
}

TEST_F(SoundFixture, NoiseModeSwitchesBetweenLongStepsKeepTheSequence) {
    powerOn();
    write(0xFF21, 0xF0);
    write(0xFF22, 0x00);
    write(0xFF23, 0x80);
    uint16_t expected = 0xFFFF;
    // Whole stretches in one mode, then the other, some of them ending mid-period.
    const struct {
        bool sevenBit;
        int32_t cycles;
    } stretches[] = {{false, 100}, {true, 77}, {false, 8 * 31}, {true, 8 * 300 + 3}, {false, 5}, {false, 8 * 1000}};
    int32_t clock = 0;
    for (const auto& s : stretches) {
        write(0xFF22, s.sevenBit ? 0x08 : 0x00);
        stepSound(mmu, m.debug, 1, s.cycles);
        for (clock += s.cycles; clock >= 8; clock -= 8) expected = shiftOnce(expected, s.sevenBit);
        EXPECT_EQ(mmu->noiseChannel.shiftValue, expected) << s.cycles << (s.sevenBit ? " 7-bit" : " 15-bit");
    }
}

TEST_F(SoundFixture, WaveTriggerPlaysTheLowNibbleOfTheFirstByteFirst) {
    powerOn();
    write(0xFF30, 0x3C);
    write(0xFF31, 0x5A);
    write(0xFF1C, 0x20);  // full volume
    write(0xFF1A, 0x80);
    mmu->waveChannel.currentSample = 0x0F;  // held from before the trigger
    write(0xFF1D, 0x00);
    write(0xFF1E, 0x87);  // frequency 0x700: 512 cycles per sample
    EXPECT_EQ(mmu->waveChannel.currentSampleIndex, 0);
    stepSound(mmu, m.debug, 1, 95);
    EXPECT_EQ(left(lastFrame()), (0x0F - 8) * 8);  // the held sample
    advance(512 - 95 + 1, 1);
    EXPECT_EQ(mmu->waveChannel.currentSampleIndex, 1);
    EXPECT_EQ(mmu->waveChannel.currentSample, 0x0C);
    advance(512);
    EXPECT_EQ(mmu->waveChannel.currentSample, 0x05);  // index 2: high nibble of byte 1
}

TEST_F(SoundFixture, WaveVolumeShiftsTruncateTowardZero) {
    powerOn();
    write(0xFF1A, 0x80);
    write(0xFF1E, 0x80);
    mmu->waveChannel.currentSample = 1;  // s = -7
    const struct {
        uint8_t nr32;
        int expected;
    } cases[] = {{0x00, 0}, {0x20, -7}, {0x40, -3}, {0x60, -1}};
    for (const auto& c : cases) {
        write(0xFF1C, c.nr32);
        mmu->waveChannel.tonePeriod = 0xFFFF;  // keep the sample where it is
        mmu->waveChannel.frequencyClock = 0;
        stepSound(mmu, m.debug, 1, 95);
        EXPECT_EQ(left(lastFrame()), c.expected * 8) << int(c.nr32);
    }
}

TEST_F(SoundFixture, MixerRoutesScalesAndHonoursDebuggerFlags) {
    powerOn();
    write(0xFF24, 0x30);  // left 4, right 1
    write(0xFF25, 0x21);  // square 1 right only, square 2 left only
    write(0xFF11, 0xC0);  // duty 3: step 0 low
    write(0xFF12, 0xA0);
    write(0xFF14, 0x80);
    write(0xFF16, 0x00);  // duty 0: step 0 high
    write(0xFF17, 0x70);
    write(0xFF19, 0x80);
    mmu->squareWave1Channel.positionInWaveForm = 0;
    mmu->squareWave2Channel.positionInWaveForm = 0;
    mmu->squareWave1Channel.frequencyClock = mmu->squareWave2Channel.frequencyClock = -100000;
    stepSound(mmu, m.debug, 50, 95);
    EXPECT_EQ(left(lastFrame()), 7 * 4 * 50);
    EXPECT_EQ(right(lastFrame()), -10 * 1 * 50);

    m.debug->disableSquare2 = true;  // left out of the mix, keeps running
    stepSound(mmu, m.debug, 50, 95);
    EXPECT_EQ(left(lastFrame()), 0);
    EXPECT_EQ(right(lastFrame()), -10 * 50);
    EXPECT_TRUE(mmu->squareWave2Channel.isEnabled);

    stepSound(mmu, nullptr, 0, 95);  // volume 0, no debugger
    EXPECT_EQ(lastFrame(), 0u);

    write(0xFF26, 0x00);
    stepSound(mmu, m.debug, 50, 95);
    EXPECT_EQ(lastFrame(), 0u);
}

TEST_F(SoundFixture, AFrameEvery95CyclesReusingOneMix) {
    advance(95 * 100, 5);
    EXPECT_EQ(queued(), 100);
    EXPECT_EQ(mmu->cyclesSinceLastSoundSample, 0);
    stepSound(mmu, m.debug, 50, 200);  // two whole periods in one instruction
    EXPECT_EQ(queued(), 102);
    EXPECT_EQ(mmu->cyclesSinceLastSoundSample, 10);
    const SoundFramesBuffer& ring = mmu->soundFramesBuffer;
    EXPECT_EQ(ring.data[100], ring.data[101]);
}

TEST(SoundRing, FullRingDropsAndWrapsInOrder) {
    uint32_t storage[8] = {};
    SoundFramesBuffer ring = {storage, 8, 0, 0, 0};
    for (uint32_t i = 0; i < 8; i++) EXPECT_TRUE(pushSoundFrame(100 + i, &ring));
    EXPECT_FALSE(pushSoundFrame(999, &ring));
    EXPECT_EQ(ring.numItemsQueued, 8);
    EXPECT_EQ(ring.writeIndex, 0);

    GeneralStackScope scope;
    MMU* mmu = pushZeroed<MMU>();
    mmu->soundFramesBuffer = ring;
    uint32_t out[16] = {};
    EXPECT_EQ(takeSoundFrames(5, mmu, out), 5);
    EXPECT_EQ(out[0], 100u);
    EXPECT_EQ(out[4], 104u);
    for (uint32_t i = 0; i < 5; i++) EXPECT_TRUE(pushSoundFrame(200 + i, &mmu->soundFramesBuffer));
    EXPECT_FALSE(pushSoundFrame(999, &mmu->soundFramesBuffer));
    // The run passes the end of the storage: taken in two pieces, oldest first.
    EXPECT_EQ(takeSoundFrames(100, mmu, out), 8);
    const uint32_t expected[8] = {105, 106, 107, 200, 201, 202, 203, 204};
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(mmu->soundFramesBuffer.numItemsQueued, 0);
    EXPECT_EQ(mmu->soundFramesBuffer.readIndex, 5);
    EXPECT_EQ(takeSoundFrames(100, mmu, out), 0);
}

TEST_F(SoundFixture, AFullRingOfTheDesktopSizeStaysFull) {
    uint32_t* storage = (uint32_t*)pushSize(testGeneralStack(), SoundFramesBufferLength * 4, false);
    mmu->soundFramesBuffer = {storage, SoundFramesBufferLength, 0, 0, 0};
    advance((SoundFramesBufferLength + 500) * 95, 19);
    EXPECT_EQ(queued(), SoundFramesBufferLength);
    EXPECT_EQ(mmu->soundFramesBuffer.writeIndex, 0);
}

TEST_F(SoundFixture, ASweepPeriodGivenLaterStartsFromAFreshClock) {
    powerOn();
    write(0xFF10, 0x01);  // shift 1, add, period 0: the sweep is off
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x81);  // 0x100 at trigger: 0x100 + 0x80 = 0x180
    ASSERT_TRUE(mmu->squareWave1Channel.isEnabled);
    ASSERT_EQ(mmu->squareWave1Channel.toneFrequency, 0x180);
    advance(32768 * 40);  // forty sweep ticks with no period
    EXPECT_EQ(mmu->squareWave1Channel.sweepClock, 0);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x180);
    // A period given without a trigger sweeps once per period from now on, not forty times at once.
    write(0xFF10, 0x11);
    advance(32768);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x240);
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
}

// The channel timers and the frame sequencer keep running with the power off:
// positions, the wave sample, the shift register and the length counters move on.
TEST_F(SoundFixture, TimersAndSequencerRunWithThePowerOff) {
    powerOn();
    write(0xFF30, 0x12);
    write(0xFF31, 0x34);
    write(0xFF32, 0x56);
    write(0xFF33, 0x78);
    write(0xFF26, 0x00);  // off: frequencies 0 give periods 8192 (squares), 4096 (wave), 8 (noise)
    ASSERT_FALSE(mmu->isSoundEnabled);
    ASSERT_EQ(mmu->squareWave1Channel.tonePeriod, 8192);
    ASSERT_EQ(mmu->waveChannel.tonePeriod, 4096);
    ASSERT_EQ(mmu->noiseChannel.tonePeriod, 8);
    write(0xFF11, 0x3F);  // the always parts: length 1, counting
    write(0xFF14, 0x40);
    write(0xFF20, 0x3E);  // length 2
    write(0xFF23, 0x40);
    uint16_t shift = mmu->noiseChannel.shiftValue;
    uint8_t position = mmu->squareWave1Channel.positionInWaveForm;
    uint8_t index = mmu->waveChannel.currentSampleIndex;

    advance(16384 - 4);
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 1);
    advance(4);  // the second sequencer tick steps the lengths
    EXPECT_EQ(mmu->squareWave1Channel.lengthCounter, 0);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 1);
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, (position + 2) & 7);
    EXPECT_EQ(mmu->squareWave2Channel.positionInWaveForm, (position + 2) & 7);
    EXPECT_EQ(mmu->waveChannel.currentSampleIndex, (index + 4) & 31);
    EXPECT_EQ(mmu->waveChannel.currentSample, 0x5);  // index 4: high nibble of 0x56
    for (int i = 0; i < 16384 / 8; ++i) {
        shift = (uint16_t)(shift >> 1);
        shift = (uint16_t)(shift | (((shift ^ (shift >> 1)) & 1) << 15));
    }
    EXPECT_EQ(mmu->noiseChannel.shiftValue, shift);
    EXPECT_EQ(mmu->cyclesSinceLastFrameSequencer, 0);
    advance(16384);
    EXPECT_EQ(mmu->noiseChannel.lengthCounter, 0);
    EXPECT_EQ(queued(), 32768 / 95);
    EXPECT_EQ(lastFrame(), 0u);  // and silence all along
}

// A sweep tick and the end of a square 1 period in one step: the sweep's new
// period applies to that step's timer already.
TEST_F(SoundFixture, SweepChangesThePeriodBeforeTheTimerRunsInTheSameStep) {
    powerOn();
    write(0xFF10, 0x12);  // period 1, add, shift 2
    write(0xFF12, 0xF0);
    write(0xFF13, 0x00);
    write(0xFF14, 0x84);  // 0x400 at trigger: 0x400 + 0x100 = 0x500, period 3072
    ASSERT_EQ(mmu->squareWave1Channel.tonePeriod, 3072);
    ASSERT_EQ(mmu->cyclesSinceLastFrameSequencer, 0);
    ASSERT_EQ(mmu->ticksSinceLastSweep, 0);
    advance(32768 - 4);  // ten periods, 2044 cycles into the eleventh
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, 10 & 7);
    EXPECT_EQ(mmu->squareWave1Channel.frequencyClock, 2044);
    // The fourth sequencer tick sweeps: 0x500 + 0x140 = 0x640, period 1792, which
    // the clock (2048) has passed within this same step.
    advance(4);
    EXPECT_EQ(mmu->squareWave1Channel.toneFrequency, 0x640);
    EXPECT_EQ(mmu->squareWave1Channel.tonePeriod, 1792);
    EXPECT_EQ(mmu->squareWave1Channel.positionInWaveForm, 11 & 7);
    EXPECT_EQ(mmu->squareWave1Channel.frequencyClock, 2048 - 1792);
    EXPECT_TRUE(mmu->squareWave1Channel.isEnabled);
}

// States loaded from a damaged file must not hang or overflow the loops.
TEST_F(SoundFixture, ZeroPeriodsNeverAccumulate) {
    powerOn();
    mmu->squareWave1Channel.tonePeriod = 0;
    mmu->waveChannel.tonePeriod = 0;
    mmu->noiseChannel.tonePeriod = -5;
    mmu->squareWave1Channel.sweepPeriod = 0;
    mmu->squareWave1Channel.positionInWaveForm = 200;
    mmu->waveChannel.currentSampleIndex = 200;
    mmu->squareWave1Channel.isEnabled = mmu->squareWave1Channel.isDACEnabled = true;
    advance(100000, 24);
    EXPECT_EQ(mmu->squareWave1Channel.frequencyClock, 0);
    EXPECT_EQ(mmu->waveChannel.frequencyClock, 0);
    EXPECT_EQ(mmu->noiseChannel.frequencyClock, 0);
    mmu->waveChannel.tonePeriod = 2;
    advance(24);
    EXPECT_LT(mmu->waveChannel.currentSampleIndex, 32);
}

}  // namespace
