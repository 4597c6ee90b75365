// The sound unit: four channels, their frame sequencer (length, envelope,
// sweep), the mixer and the ring of stereo frames the front end drains.
#include "core/sound.h"

#include <bit>

#include "core/debug_state.h"
#include "core/device_timing.h"
#include "core/mmu.h"

namespace {

constexpr int32_t FrameSequencerPeriod = 8192;
constexpr uint32_t DutyPatterns[4] = {0x01, 0x81, 0x87, 0x7E};
// Below this a heard channel can change between any two sound frames: plans
// do not follow it change by change. A shorter bound made noise of period 48
// (Max Pirate, LoFi Chiptune Beats) end a plan every few frames, at a change
// that fell within a step of a frame, each end a stop of the processor's loop
// and a fresh plan; noting the frames' steps costs less.
constexpr int32_t ShortestFollowedPeriod = CyclesPerSoundFrame;

// NR12, NR22 and NR42 share one layout.
template <typename Channel>
void writeEnvelope(Channel* channel, uint8_t value) {
    channel->volumeEnvelopPeriod = value & 7;
    channel->shouldIncreaseVolume = value & 0x08;
    channel->startingVolume = value >> 4;
    if (channel->startingVolume == 0 && !channel->shouldIncreaseVolume) {
        channel->isEnabled = false;
        channel->isDACEnabled = false;
    } else {
        channel->isDACEnabled = true;
    }
}

template <typename Channel>
void stepEnvelope(Channel* channel) {
    if (channel->volumeEnvelopPeriod == 0) return;
    channel->volumeEnvelopeClock += 1;
    while (channel->volumeEnvelopeClock >= channel->volumeEnvelopPeriod) {
        if (channel->shouldIncreaseVolume) {
            if (channel->currentVolume < 15) channel->currentVolume += 1;
        } else {
            if (channel->currentVolume > 0) channel->currentVolume -= 1;
        }
        channel->volumeEnvelopeClock -= channel->volumeEnvelopPeriod;
    }
}

template <typename Channel>
void stepLength(Channel* channel) {
    if (channel->lengthCounter > 0 && channel->isLengthCounterEnabled) {
        channel->lengthCounter -= 1;
        if (channel->lengthCounter == 0) channel->isEnabled = false;
    }
}

// Whole periods passed once the clock has reached its period. A clock below 0
// or a period that is not positive only come from a damaged state; both rest at 0.
template <typename Channel>
int32_t takeWholePeriods(Channel* channel) {
    int32_t period = channel->tonePeriod;
    if (period <= 0 || channel->frequencyClock < 0) {
        channel->frequencyClock = 0;
        return 0;
    }
    // Most often one period has passed: no division then.
    int32_t clock = channel->frequencyClock;
    int32_t steps = clock < period ? 0 : clock < 2 * period ? 1 : clock / period;
    channel->frequencyClock = clock - steps * period;
    return steps;
}

template <typename Channel>
[[gnu::always_inline]] inline void takeSquarePeriods(Channel* channel) {
    int32_t steps = takeWholePeriods(channel);
    channel->positionInWaveForm = (uint8_t)((channel->positionInWaveForm + steps) & 7);
}

template <typename Channel>
[[gnu::noinline]] void stepSquareTimer(Channel* channel) {
    takeSquarePeriods(channel);
}

// The trigger steps every channel shares: it plays if its DAC is on, and an
// expired length restarts in full along with the length phase.
template <typename Channel>
void startChannel(Channel* channel, MMU* mmu, uint16_t fullLength) {
    channel->isEnabled = channel->isDACEnabled;
    if (channel->lengthCounter == 0) {
        channel->lengthCounter = fullLength;
        mmu->ticksSinceLastLengthCounter = 0;
    }
    channel->frequencyClock = 0;
}

// Square 2, and the first part of square 1.
template <typename Channel>
void triggerSquare(Channel* channel, MMU* mmu) {
    startChannel(channel, mmu, 64);
    channel->volumeEnvelopeClock = 0;
    channel->currentVolume = channel->startingVolume;
}

// One sweep calculation: the shadow register is shifted, added to or taken from
// the frequency, and keeps the result; past 2047 the channel stops, otherwise
// the result becomes the frequency. True when the frequency changed.
bool applySweep(SquareWave1Channel* channel) {
    channel->sweepShadowReg = (uint16_t)(channel->sweepShadowReg >> (channel->sweepShift & 7));
    uint16_t frequency = channel->isSweepNegated ? (uint16_t)(channel->toneFrequency - channel->sweepShadowReg)
                                                 : (uint16_t)(channel->toneFrequency + channel->sweepShadowReg);
    channel->sweepShadowReg = frequency;
    if (frequency > 2047) {
        channel->isEnabled = false;
        return false;
    }
    setSquareFrequency(frequency, channel);
    return true;
}

void triggerSquare1(MMU* mmu) {
    SquareWave1Channel* channel = &mmu->squareWave1Channel;
    triggerSquare(channel, mmu);
    channel->sweepShadowReg = channel->toneFrequency;
    channel->sweepClock = 0;
    channel->isSweepEnabled = channel->sweepPeriod != 0 || channel->sweepShift != 0;
    if (channel->isSweepEnabled && channel->sweepShift != 0) applySweep(channel);
}

void triggerWave(MMU* mmu) {
    startChannel(&mmu->waveChannel, mmu, 256);
    mmu->waveChannel.currentSampleIndex = 0;
}

void triggerNoise(MMU* mmu) {
    NoiseChannel* channel = &mmu->noiseChannel;
    startChannel(channel, mmu, 64);
    channel->shiftValue = 0xFFFF;
    channel->volumeEnvelopeClock = 0;
    channel->currentVolume = channel->startingVolume;
}

// One sweep tick of square 1 (128 a second).
void stepSweep(SquareWave1Channel* channel) {
    // Without a period the clock stands at 0. Counting on would store up ticks for
    // as long as the game leaves the sweep off, then fire them all in one burst
    // (and overflow after months) once NR10 gives a period without a trigger.
    if (channel->sweepPeriod == 0) {
        channel->sweepClock = 0;
        return;
    }
    channel->sweepClock += 1;
    while (channel->sweepPeriod > 0 && channel->sweepClock >= channel->sweepPeriod) {
        if (channel->isEnabled && channel->isSweepEnabled && channel->sweepShift != 0) {
            if (applySweep(channel)) {
                // The next step is looked at ahead: an overflow there stops the channel now.
                int32_t shift = channel->sweepShift & 7;
                uint16_t frequency = channel->toneFrequency;
                uint16_t next = channel->isSweepNegated ? (uint16_t)(frequency - (frequency >> shift))
                                                        : (uint16_t)(frequency + (frequency >> shift));
                if (next > 2047) channel->isEnabled = false;
            }
        }
        channel->sweepClock -= channel->sweepPeriod;
    }
}

// Sweep ticks are counted first on a copy of the sequencer clock, before the
// channel timers run, so a sweep's new period applies to this step already.
[[gnu::noinline]] void stepSweepSequencer(MMU* mmu) {
    for (int32_t c = mmu->cyclesSinceLastFrameSequencer; c >= FrameSequencerPeriod; c -= FrameSequencerPeriod) {
        mmu->ticksSinceLastSweep += 1;
        while (mmu->ticksSinceLastSweep >= 4) {
            stepSweep(&mmu->squareWave1Channel);
            mmu->ticksSinceLastSweep -= 4;
        }
    }
}

[[gnu::noinline]] void stepLengthAndEnvelope(MMU* mmu) {
    while (mmu->cyclesSinceLastFrameSequencer >= FrameSequencerPeriod) {
        mmu->ticksSinceLastLengthCounter += 1;
        while (mmu->ticksSinceLastLengthCounter >= 2) {
            stepLength(&mmu->squareWave1Channel);
            stepLength(&mmu->squareWave2Channel);
            stepLength(&mmu->waveChannel);
            stepLength(&mmu->noiseChannel);
            mmu->ticksSinceLastLengthCounter -= 2;
        }
        mmu->ticksSinceLastEnvelop += 1;
        while (mmu->ticksSinceLastEnvelop >= 8) {
            stepEnvelope(&mmu->squareWave1Channel);
            stepEnvelope(&mmu->squareWave2Channel);
            stepEnvelope(&mmu->noiseChannel);
            mmu->ticksSinceLastEnvelop -= 8;
        }
        mmu->cyclesSinceLastFrameSequencer -= FrameSequencerPeriod;
    }
}

[[gnu::always_inline]] inline void takeWavePeriods(WaveChannel* channel) {
    int32_t steps = takeWholePeriods(channel);
    if (steps == 0) return;
    // Only the last step's sample is heard.
    int32_t index = (channel->currentSampleIndex + steps) & 31;
    channel->currentSampleIndex = (uint8_t)index;
    uint8_t byte = channel->waveTable[index / 2];
    channel->currentSample = (index & 1) ? (byte & 0x0F) : (byte >> 4);
}

[[gnu::noinline]] void stepWaveTimer(WaveChannel* channel) { takeWavePeriods(channel); }

// One step of the shift register: the shift, then x (bits 0 and 1 of the
// shifted value, exclusive-ored) ORed in at the feedback bit, 7 or 15.
inline uint32_t shiftNoiseOnce(uint32_t shiftValue, uint32_t feedbackBit) {
    shiftValue >>= 1;
    uint32_t x = (shiftValue ^ (shiftValue >> 1)) & 1;
    return shiftValue | x << feedbackBit;
}

// steps of shiftNoiseOnce, several at a time. Once nothing is set above the
// feedback bit, step k's x is bit k+1 XOR bit k+2 of the starting value for as
// long as those bits are ones the register started with (k+2 up to the
// feedback bit): 14 steps at once in 15-bit mode, 6 in 7-bit mode. Above bit 7
// in 7-bit mode the shift only drains bits, ORing each into bit 7 on its way,
// which is taken one step at a time.
uint32_t shiftNoise(uint32_t shiftValue, int32_t steps, bool is7BitMode) {
    uint32_t feedbackBit = is7BitMode ? 7 : 15;
    uint32_t width = feedbackBit + 1;
    int32_t most = (int32_t)feedbackBit - 1;
    while (steps > 0 && (shiftValue >> width) != 0) {
        shiftValue = shiftNoiseOnce(shiftValue, feedbackBit);
        steps -= 1;
    }
    while (steps > 0) {
        int32_t m = steps < most ? steps : most;
        uint32_t xs = ((shiftValue >> 1) ^ (shiftValue >> 2)) & ((1u << m) - 1);
        shiftValue = (shiftValue >> m) | xs << (width - (uint32_t)m);
        steps -= m;
    }
    return shiftValue;
}

[[gnu::noinline]] void stepNoiseTimer(NoiseChannel* channel) {
    int32_t steps = takeWholePeriods(channel);
    channel->shiftValue = (uint16_t)shiftNoise(channel->shiftValue, steps, channel->is7BitMode);
}

// Adds the cycles to the channel's clock; true when at least one period has
// passed. A channel without a period (every channel at power-on until its
// frequency is written) keeps its clock at rest rather than counting towards
// an overflow; the unsigned compare never calls such a channel due.
template <typename Channel>
inline uint32_t advanceClock(Channel* channel, int32_t cycles) {
    int32_t period = channel->tonePeriod;
    int32_t clock = channel->frequencyClock + (period > 0 ? cycles : 0);
    channel->frequencyClock = clock;
    return (uint32_t)clock > (uint32_t)period - 1u;
}

// The same test without advancing, for the events path.
template <typename Channel>
inline bool periodReached(const Channel* channel) {
    return (uint32_t)channel->frequencyClock > (uint32_t)channel->tonePeriod - 1u;
}

// Channel samples without branches: the mix runs for every sound frame.
template <typename Channel>
inline int32_t squareSample(const Channel* channel) {
    int32_t volume = channel->currentVolume;
    int32_t high = (int32_t)((channel->waveForm >> (channel->positionInWaveForm & 7)) & 1);
    int32_t sample = high ? volume : -volume;
    return channel->isEnabled ? sample : 0;
}

inline int32_t waveSample(const WaveChannel* channel) {
    int32_t s = (int32_t)channel->currentSample - 8;
    int32_t sample;
    switch (channel->volumeShift) {
    case 1: sample = s / 4; break;
    case 2: sample = s / 2; break;
    case 3: sample = s; break;
    default: sample = 0; break;
    }
    return channel->isEnabled ? sample : 0;
}

inline int32_t noiseSample(const NoiseChannel* channel) {
    int32_t volume = channel->currentVolume;
    int32_t sample = (channel->shiftValue & 1) ? -volume : volume;
    return channel->isEnabled ? sample : 0;
}

// The channels the debugger has silenced (none without a debugger), in
// channel order: square 1, square 2, wave, noise.
constexpr bool NothingLeftOut[4] = {false, false, false, false};
static inline void channelsLeftOut(const DebugState* debug, bool leftOut[4]) {
    leftOut[0] = debug && debug->disableSquare1;
    leftOut[1] = debug && debug->disableSquare2;
    leftOut[2] = debug && debug->disableWave;
    leftOut[3] = debug && debug->disableNoise;
}

inline int32_t sampleOf(const SquareWave1Channel* channel) { return squareSample(channel); }
inline int32_t sampleOf(const SquareWave2Channel* channel) { return squareSample(channel); }
inline int32_t sampleOf(const WaveChannel* channel) { return waveSample(channel); }
inline int32_t sampleOf(const NoiseChannel* channel) { return noiseSample(channel); }

// A channel is heard while its DAC is on and the debugger has not left it out.
template <typename Channel>
inline int32_t heardSample(const Channel* channel, bool leftOut) {
    return (channel->isDACEnabled && !leftOut) ? sampleOf(channel) : 0;
}

// The frame the channels' heard samples make on the outputs they are routed
// to, square 1, square 2, wave, noise in that order.
uint32_t composeFrame(const MMU* mmu, const int32_t heard[4], int32_t volume) {
    if (!mmu->isSoundEnabled) return 0;
    const uint32_t routing[4] = {mmu->squareWave1Channel.channelEnabledState,
                                 mmu->squareWave2Channel.channelEnabledState, mmu->waveChannel.channelEnabledState,
                                 mmu->noiseChannel.channelEnabledState};
    int32_t left = 0;
    int32_t right = 0;
    for (int32_t i = 0; i < 4; ++i) {
        left += (routing[i] & 2) ? heard[i] : 0;
        right += (routing[i] & 1) ? heard[i] : 0;
    }
    // 64-bit products: the truncation to 16 bits stays defined whatever a state holds.
    int16_t leftSample = (int16_t)(int64_t)((int16_t)left * (int64_t)mmu->masterLeftVolume * volume);
    int16_t rightSample = (int16_t)(int64_t)((int16_t)right * (int64_t)mmu->masterRightVolume * volume);
    return (uint32_t)(uint16_t)leftSample | ((uint32_t)(uint16_t)rightSample << 16);
}

[[gnu::always_inline]] inline void heardSamples(const MMU* mmu, const bool leftOut[4], int32_t heard[4]) {
    heard[0] = heardSample(&mmu->squareWave1Channel, leftOut[0]);
    heard[1] = heardSample(&mmu->squareWave2Channel, leftOut[1]);
    heard[2] = heardSample(&mmu->waveChannel, leftOut[2]);
    heard[3] = heardSample(&mmu->noiseChannel, leftOut[3]);
}

uint32_t mixFrame(const MMU* mmu, const bool leftOut[4], int32_t volume) {
    if (!mmu->isSoundEnabled) return 0;
    int32_t heard[4];
    heardSamples(mmu, leftOut, heard);
    return composeFrame(mmu, heard, volume);
}

// The register images a square channel keeps (NRx3 is never stored).
struct SquareImages {
    uint8_t* nrx1;
    uint8_t* nrx2;
    uint8_t* nrx4;
};

// NRx1 to NRx4 of a square channel (index 0 to 3); true when the write triggers.
template <typename Channel>
bool writeSquareRegister(Channel* channel, int32_t index, uint8_t value, bool powered, SquareImages images) {
    switch (index) {
    case 0:
        if (powered) {
            *images.nrx1 = value;
            channel->waveForm = DutyPatterns[value >> 6];
        }
        channel->lengthCounter = (uint8_t)(64 - (value & 0x3F));
        return false;
    case 1:
        if (!powered) return false;
        *images.nrx2 = value;
        writeEnvelope(channel, value);
        return false;
    case 2:
        if (powered) setSquareFrequency((uint16_t)((channel->toneFrequency & 0x700) | value), channel);
        return false;
    default:
        channel->isLengthCounterEnabled = value & 0x40;
        if (!powered) return false;
        *images.nrx4 = value;
        setSquareFrequency((uint16_t)((channel->toneFrequency & 0xFF) | ((value & 7) << 8)), channel);
        return value & 0x80;
    }
}

void pushDueFrames(MMU* mmu, const bool leftOut[4], int32_t volume) {
    uint32_t frame = mixFrame(mmu, leftOut, volume);
    do {
        pushSoundFrame(frame, &mmu->soundFramesBuffer);
        mmu->cyclesSinceLastSoundSample -= CyclesPerSoundFrame;
    } while (mmu->cyclesSinceLastSoundSample >= CyclesPerSoundFrame);
}

void powerOff(MMU* mmu, DebugState* debug) {
    // Through the bus, so the register rules (and write breakpoints) apply to each.
    for (uint16_t address = 0xFF10; address <= 0xFF25; ++address) writeByte(0, address, mmu, debug);
    mmu->isSoundEnabled = false;
}

}  // namespace

void powerOnSoundUnit(MMU* mmu) {
    // The start-up program's chime, written as it writes it, leaves square 1
    // playing with its envelope run down to silence.
    constexpr struct {
        uint16_t address;
        uint8_t value;
    } StartUpWrites[] = {{0xFF26, 0x80}, {0xFF24, 0x77}, {0xFF25, 0xF3}, {0xFF11, 0x80},
                         {0xFF12, 0xF3}, {0xFF13, 0xC1}, {0xFF14, 0x87}};
    for (const auto& write : StartUpWrites) writeSoundRegister(mmu, nullptr, write.address, write.value);
    mmu->squareWave1Channel.currentVolume = 0;
}

uint8_t readSoundRegister(const MMU* mmu, uint16_t address) {
    if (address >= 0xFF30 && address <= 0xFF3F) return mmu->waveChannel.waveTable[address & 0x0F];
    switch (address) {
    case 0xFF10: return mmu->NR10 | 0x80;
    case 0xFF11: return mmu->NR11 | 0x3F;
    case 0xFF12: return mmu->NR12;
    case 0xFF14: return mmu->NR14 | 0xBF;
    case 0xFF16: return mmu->NR21 | 0x3F;
    case 0xFF17: return mmu->NR22;
    case 0xFF19: return mmu->NR24 | 0xBF;
    case 0xFF1A: return mmu->NR30 | 0x7F;
    case 0xFF1C: return mmu->NR32 | 0x9F;
    case 0xFF1E: return mmu->NR34 | 0xBF;
    case 0xFF21: return mmu->NR42;
    case 0xFF22: return mmu->NR43;
    case 0xFF23: return mmu->NR44 | 0xBF;
    case 0xFF24: return mmu->NR50;
    case 0xFF25: return mmu->NR51;
    case 0xFF26:
        return (uint8_t)(mmu->NR52 | 0x70 | (mmu->squareWave1Channel.isEnabled ? 1 : 0) |
                         (mmu->squareWave2Channel.isEnabled ? 2 : 0) | (mmu->waveChannel.isEnabled ? 4 : 0) |
                         (mmu->noiseChannel.isEnabled ? 8 : 0));
    default: return 0xFF;
    }
}

void writeSoundRegister(MMU* mmu, DebugState* debug, uint16_t address, uint8_t value) {
    if (address >= 0xFF30 && address <= 0xFF3F) {
        mmu->waveChannel.waveTable[address & 0x0F] = value;
        return;
    }
    bool powered = mmu->isSoundEnabled;
    SquareWave1Channel* square1 = &mmu->squareWave1Channel;
    SquareWave2Channel* square2 = &mmu->squareWave2Channel;
    WaveChannel* wave = &mmu->waveChannel;
    NoiseChannel* noise = &mmu->noiseChannel;
    switch (address) {
    case 0xFF10:
        if (!powered) break;
        mmu->NR10 = value;
        square1->sweepShift = value & 7;
        square1->isSweepNegated = value & 0x08;
        square1->sweepPeriod = (value >> 4) & 7;
        break;
    case 0xFF11:
    case 0xFF12:
    case 0xFF13:
    case 0xFF14:
        if (writeSquareRegister(square1, address - 0xFF11, value, powered, {&mmu->NR11, &mmu->NR12, &mmu->NR14})) {
            triggerSquare1(mmu);
        }
        break;
    case 0xFF16:
    case 0xFF17:
    case 0xFF18:
    case 0xFF19:
        if (writeSquareRegister(square2, address - 0xFF16, value, powered, {&mmu->NR21, &mmu->NR22, &mmu->NR24})) {
            triggerSquare(square2, mmu);
        }
        break;
    case 0xFF1A:
        if (!powered) break;
        mmu->NR30 = value;
        if (value & 0x80) {
            wave->isDACEnabled = true;
        } else {
            wave->isDACEnabled = false;
            wave->isEnabled = false;
        }
        break;
    case 0xFF1B: wave->lengthCounter = (uint16_t)(256 - value); break;
    case 0xFF1C: {
        if (!powered) break;
        mmu->NR32 = value;
        static constexpr uint32_t Shifts[4] = {0, 3, 2, 1};
        wave->volumeShift = Shifts[(value >> 5) & 3];
        break;
    }
    case 0xFF1D:
        if (powered) setWaveFrequency((uint16_t)((wave->toneFrequency & 0x700) | value), wave);
        break;
    case 0xFF1E:
        wave->isLengthCounterEnabled = value & 0x40;
        if (!powered) break;
        mmu->NR34 = value;
        setWaveFrequency((uint16_t)((wave->toneFrequency & 0xFF) | ((value & 7) << 8)), wave);
        if (value & 0x80) triggerWave(mmu);
        break;
    case 0xFF20: noise->lengthCounter = (uint16_t)(64 - (value & 0x3F)); break;
    case 0xFF21:
        if (!powered) break;
        mmu->NR42 = value;
        writeEnvelope(noise, value);
        break;
    case 0xFF22:
        if (!powered) break;
        mmu->NR43 = value;
        noise->divisorCode = value & 7;
        noise->tonePeriod = (noise->divisorCode == 0 ? 8 : 16 * noise->divisorCode) << (value >> 4);
        noise->is7BitMode = value & 0x08;
        break;
    case 0xFF23:
        noise->isLengthCounterEnabled = value & 0x40;
        if (!powered) break;
        mmu->NR44 = value;
        if (value & 0x80) triggerNoise(mmu);
        break;
    case 0xFF24:
        if (!powered) break;
        mmu->NR50 = value;
        mmu->masterLeftVolume = ((value >> 4) & 7) + 1;
        mmu->masterRightVolume = (value & 7) + 1;
        break;
    case 0xFF25:
        if (!powered) break;
        mmu->NR51 = value;
        square1->channelEnabledState = ((value >> 0) & 1) | (((value >> 4) & 1) << 1);
        square2->channelEnabledState = ((value >> 1) & 1) | (((value >> 5) & 1) << 1);
        wave->channelEnabledState = ((value >> 2) & 1) | (((value >> 6) & 1) << 1);
        noise->channelEnabledState = ((value >> 3) & 1) | (((value >> 7) & 1) << 1);
        break;
    case 0xFF26:
        mmu->NR52 = (uint8_t)((value & 0x80) | 0x70);
        if (value & 0x80) {
            mmu->isSoundEnabled = true;
        } else {
            powerOff(mmu, debug);
        }
        break;
    default: break;
    }
}

namespace {

// Whatever falls due in this step, in the order sweep, channel timers, length
// and envelope, sampling. The clocks already hold this step's cycles.
[[gnu::always_inline]] inline void takeDueEvents(MMU* mmu, const bool leftOut[4], int32_t volume) {
    bool sequencerDue = mmu->cyclesSinceLastFrameSequencer >= FrameSequencerPeriod;
    // The sweep may change square 1's period before its timer runs.
    if (sequencerDue) stepSweepSequencer(mmu);
    if (periodReached(&mmu->squareWave1Channel)) takeSquarePeriods(&mmu->squareWave1Channel);
    if (periodReached(&mmu->squareWave2Channel)) takeSquarePeriods(&mmu->squareWave2Channel);
    if (periodReached(&mmu->waveChannel)) takeWavePeriods(&mmu->waveChannel);
    if (periodReached(&mmu->noiseChannel)) stepNoiseTimer(&mmu->noiseChannel);
    if (sequencerDue) stepLengthAndEnvelope(mmu);
    if (mmu->cyclesSinceLastSoundSample >= CyclesPerSoundFrame) pushDueFrames(mmu, leftOut, volume);
}

// The two clocks lie side by side in the record. Added together as one
// 8-byte vector (as the compiler otherwise does), they are loaded just after
// a sound frame's 4-byte store to one of them, which the processor cannot
// forward: a stall at every frame. The empty asm keeps the adds apart.
[[gnu::always_inline]] inline void addToSoundClocks(MMU* mmu, int32_t cycles) {
    int32_t sinceFrame = mmu->cyclesSinceLastSoundSample + cycles;
    asm("" : "+r"(sinceFrame));
    mmu->cyclesSinceLastSoundSample = sinceFrame;
    mmu->cyclesSinceLastFrameSequencer += cycles;
}

// stepSound with the silenced channels already looked up and the events in
// line: takeDueEvents does nothing when nothing is due, as stepSound skips it.
[[gnu::always_inline]] inline void stepSoundLeaving(MMU* mmu, const bool leftOut[4], int32_t volume, int32_t cycles) {
    addToSoundClocks(mmu, cycles);
    advanceClock(&mmu->squareWave1Channel, cycles);
    advanceClock(&mmu->squareWave2Channel, cycles);
    advanceClock(&mmu->waveChannel, cycles);
    advanceClock(&mmu->noiseChannel, cycles);
    takeDueEvents(mmu, leftOut, volume);
}

// Out of line so the per-instruction path keeps its registers free.
[[gnu::noinline]] void stepSoundEvents(MMU* mmu, const DebugState* debug, int32_t volume) {
    bool leftOut[4];
    channelsLeftOut(debug, leftOut);
    takeDueEvents(mmu, leftOut, volume);
}

}  // namespace

// Runs once per instruction: the clocks advance here and anything that falls
// due goes to stepSoundEvents, so most steps cost a few additions.
void stepSound(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles) {
    addToSoundClocks(mmu, cycles);
    // The timers run whether or not a channel is enabled or the power is on.
    uint32_t due = advanceClock(&mmu->squareWave1Channel, cycles) | advanceClock(&mmu->squareWave2Channel, cycles) |
                   advanceClock(&mmu->waveChannel, cycles) | advanceClock(&mmu->noiseChannel, cycles) |
                   (uint32_t)(mmu->cyclesSinceLastFrameSequencer >= FrameSequencerPeriod) |
                   (uint32_t)(mmu->cyclesSinceLastSoundSample >= CyclesPerSoundFrame);
    if (due) stepSoundEvents(mmu, debug, volume);
}

void stepSoundToEnds(MMU* mmu, const DebugState* debug, int32_t volume, int32_t from, const int32_t* ends,
                     int32_t count) {
    bool leftOut[4];
    channelsLeftOut(debug, leftOut);
    for (int32_t i = 0; i < count; ++i) {
        int32_t cycles = ends[i] - from;
        from = ends[i];
        stepSoundLeaving(mmu, leftOut, volume, cycles);
    }
}

namespace {

// Whole periods until the channel's output can first differ from the present
// one, counting the period under way as the first; 0 when it never can.
// Square: the next position of the duty pattern at the other level.
template <typename Channel>
inline int32_t periodsToOutputChange(const Channel* channel) {
    uint32_t pattern = channel->waveForm & 0xFF;
    uint32_t position = channel->positionInWaveForm & 7;
    uint32_t level = (pattern >> position) & 1;
    // Bit j: the level k = j + 1 positions on, against the present one.
    uint32_t next = (position + 1) & 7;
    uint32_t ahead = ((pattern >> next) | (pattern << (8 - next))) & 0x7F;
    uint32_t differs = ahead ^ (level ? 0x7Fu : 0u);
    return differs ? std::countr_zero(differs) + 1 : 0;
}

// Wave: the next sample that differs from the one playing (32 ahead at most,
// then looked at again).
template <>
inline int32_t periodsToOutputChange(const WaveChannel* channel) {
    for (int32_t k = 1; k < 32; ++k) {
        int32_t index = (channel->currentSampleIndex + k) & 31;
        uint8_t byte = channel->waveTable[index / 2];
        uint8_t sample = (index & 1) ? (byte & 0x0F) : (byte >> 4);
        if (sample != channel->currentSample) return k;
    }
    return 32;
}

// Noise: k shifts from now bit 0 holds what bit k holds now, for k up to 7 in
// either mode (the feedback only ever enters at bit 7 or above); past that it
// is looked at again.
template <>
inline int32_t periodsToOutputChange(const NoiseChannel* channel) {
    uint32_t value = channel->shiftValue;
    uint32_t differs = ((value >> 1) ^ (value & 1 ? 0x3Fu : 0u)) & 0x3F;
    return differs ? std::countr_zero(differs) + 1 : 7;
}

// Cycles to the end of the period in which the channel's output can first
// change, while it can be heard; NoDeviceEvent while its output is fixed
// whatever its timer does (its position still moves on, but no sound frame
// can tell until a register write or a sequencer tick, both events, changes
// that). A clock already at or past its period has periods due at the next
// step, whatever they bring.
template <typename Channel>
inline int32_t cyclesToAudibleChange(const Channel* channel, bool leftOut, bool silent) {
    int32_t period = channel->tonePeriod;
    if (period <= 0 || leftOut || silent || !channel->isEnabled || !channel->isDACEnabled ||
        channel->channelEnabledState == 0) {
        return NoDeviceEvent;
    }
    int32_t toPeriodEnd = period - channel->frequencyClock;
    // A short period changes the output before the next frame in any case.
    if (toPeriodEnd <= 0 || period < CyclesPerSoundFrame / 8) return toPeriodEnd;
    int32_t periods = periodsToOutputChange(channel);
    if (periods == 0) return NoDeviceEvent;
    return toPeriodEnd + (periods - 1) * period;
}

}  // namespace

namespace {

inline bool isSilent(const SquareWave1Channel* channel) { return channel->currentVolume == 0; }
inline bool isSilent(const SquareWave2Channel* channel) { return channel->currentVolume == 0; }
inline bool isSilent(const WaveChannel* channel) { return channel->volumeShift == 0; }
inline bool isSilent(const NoiseChannel* channel) { return channel->currentVolume == 0; }

template <typename Channel>
inline int32_t audibleChangeOf(const Channel* channel, bool leftOut) {
    return cyclesToAudibleChange(channel, leftOut, isSilent(channel));
}

inline void stepTimer(SquareWave1Channel* channel) { stepSquareTimer(channel); }
inline void stepTimer(SquareWave2Channel* channel) { stepSquareTimer(channel); }
inline void stepTimer(WaveChannel* channel) { stepWaveTimer(channel); }
inline void stepTimer(NoiseChannel* channel) { stepNoiseTimer(channel); }

// A channel's timer over cycles with no sequencer tick among them: the
// position it reaches depends only on how many cycles passed.
template <typename Channel>
inline void advanceChannel(Channel* channel, int32_t cycles) {
    if (advanceClock(channel, cycles)) stepTimer(channel);
}

// Heard, and with a period too short to be followed change by change.
template <typename Channel>
inline bool isHighPitched(const Channel* channel, int32_t toChange) {
    return toChange < NoDeviceEvent && channel->tonePeriod < ShortestFollowedPeriod;
}

// Copies of the four channels, run ahead of the machine's while a plan is made.
struct ChannelCopies {
    SquareWave1Channel square1;
    SquareWave2Channel square2;
    WaveChannel wave;
    NoiseChannel noise;
};

// Moves channel i of the copies on by cycles; returns its heard sample then,
// and the cycles from then to its next possible change in *toNext.
int32_t advanceCopy(ChannelCopies* copies, int32_t i, int32_t cycles, const bool leftOut[4], int32_t* toNext) {
    switch (i) {
    case 0:
        advanceChannel(&copies->square1, cycles);
        *toNext = audibleChangeOf(&copies->square1, leftOut[0]);
        return heardSample(&copies->square1, leftOut[0]);
    case 1:
        advanceChannel(&copies->square2, cycles);
        *toNext = audibleChangeOf(&copies->square2, leftOut[1]);
        return heardSample(&copies->square2, leftOut[1]);
    case 2:
        advanceChannel(&copies->wave, cycles);
        *toNext = audibleChangeOf(&copies->wave, leftOut[2]);
        return heardSample(&copies->wave, leftOut[2]);
    default:
        advanceChannel(&copies->noise, cycles);
        *toNext = audibleChangeOf(&copies->noise, leftOut[3]);
        return heardSample(&copies->noise, leftOut[3]);
    }
}

}  // namespace

// The soonest of the four channels' next audible changes (NoDeviceEvent when
// none is heard); a channel silenced from the debugger is never heard.
static int32_t cyclesToFirstAudibleChange(const MMU* mmu, const DebugState* debug) {
    bool leftOut[4];
    channelsLeftOut(debug, leftOut);
    int32_t first = audibleChangeOf(&mmu->squareWave1Channel, leftOut[0]);
    int32_t next = audibleChangeOf(&mmu->squareWave2Channel, leftOut[1]);
    if (next < first) first = next;
    next = audibleChangeOf(&mmu->waveChannel, leftOut[2]);
    if (next < first) first = next;
    next = audibleChangeOf(&mmu->noiseChannel, leftOut[3]);
    if (next < first) first = next;
    return first;
}

int32_t planSoundUntilEvent(const MMU* mmu, const DebugState* debug, int32_t longestStep, SoundPlan* plan) {
    plan->mmu = mmu;
    plan->isValid = false;
    plan->advanced = 0;
    plan->nextChange = 0;
    plan->changeCount = 0;
    plan->everyFrameUntil = 0;
    int32_t sinceTick = mmu->cyclesSinceLastFrameSequencer;
    int32_t sinceFrame = mmu->cyclesSinceLastSoundSample;
    if ((mmu->squareWave1Channel.frequencyClock | mmu->squareWave2Channel.frequencyClock |
         mmu->waveChannel.frequencyClock | mmu->noiseChannel.frequencyClock) < 0 ||
        sinceTick < 0 || sinceTick >= FrameSequencerPeriod || sinceFrame < 0 || sinceFrame >= CyclesPerSoundFrame) {
        return 0;
    }
    int32_t toTick = FrameSequencerPeriod - sinceTick;
    if (!mmu->isSoundEnabled) {
        heardSamples(mmu, NothingLeftOut, plan->heard);
        plan->isValid = true;
        return toTick;
    }
    int32_t firstFrame = CyclesPerSoundFrame - sinceFrame;
    bool leftOut[4];
    channelsLeftOut(debug, leftOut);
    int32_t next[4] = {audibleChangeOf(&mmu->squareWave1Channel, leftOut[0]),
                       audibleChangeOf(&mmu->squareWave2Channel, leftOut[1]),
                       audibleChangeOf(&mmu->waveChannel, leftOut[2]), audibleChangeOf(&mmu->noiseChannel, leftOut[3])};
    // A period already due belongs to the next step, whatever it brings.
    if (next[0] <= 0 || next[1] <= 0 || next[2] <= 0 || next[3] <= 0) return 0;
    // A heard channel this high changes within reach of every frame's step:
    // each frame's step is an event, and no plan is needed before it.
    if (isHighPitched(&mmu->squareWave1Channel, next[0]) || isHighPitched(&mmu->squareWave2Channel, next[1]) ||
        isHighPitched(&mmu->waveChannel, next[2]) || isHighPitched(&mmu->noiseChannel, next[3])) {
        plan->everyFrameUntil = toTick;
        return firstFrame < toTick ? firstFrame : toTick;
    }
    heardSamples(mmu, leftOut, plan->heard);
    plan->isValid = true;
    ChannelCopies copies = {mmu->squareWave1Channel, mmu->squareWave2Channel, mmu->waveChannel, mmu->noiseChannel};
    int32_t at[4] = {0, 0, 0, 0};
    int32_t heard[4] = {plan->heard[0], plan->heard[1], plan->heard[2], plan->heard[3]};

    // A frame falls due at firstFrame and every CyclesPerSoundFrame after; the
    // step that takes it ends up to `window` cycles later.
    int32_t window = longestStep - 1;
    // Changes up to here can reach a frame that falls due before the tick.
    int32_t horizon = toTick + window;
    for (;;) {
        // The soonest channel (the first of equals), by selection rather than branches.
        int32_t first01 = next[1] < next[0] ? 1 : 0;
        int32_t first23 = next[3] < next[2] ? 3 : 2;
        int32_t i = next[first23] < next[first01] ? first23 : first01;
        int32_t when = next[i];
        if (when > horizon) break;
        int32_t toNext;
        int32_t sample = advanceCopy(&copies, i, when - at[i], leftOut, &toNext);
        at[i] = when;
        next[i] = toNext >= NoDeviceEvent ? NoDeviceEvent : when + toNext;
        if (sample == heard[i]) continue;
        // The last frame due before the change, if one falls due from now on.
        int32_t framesBefore = when > firstFrame ? (when - firstFrame - 1) / CyclesPerSoundFrame + 1 : 0;
        int32_t frameBefore = firstFrame + (framesBefore - 1) * CyclesPerSoundFrame;
        if (framesBefore > 0 && when - frameBefore <= window) {
            // The frame due just before may be taken after the change: its step is the event.
            return frameBefore < toTick ? frameBefore : toTick;
        }
        if (plan->changeCount == MaxPlannedSoundChanges) {
            // Changes past this one are not known: no frame whose step may reach them is planned.
            int32_t known = when - window;
            return known < toTick ? (known > 0 ? known : 0) : toTick;
        }
        plan->changes[plan->changeCount++] = {when, i, sample};
        heard[i] = sample;
    }
    return toTick;
}

// The heard samples as of `at` cycles into the plan.
static inline void takePlannedChangesUpTo(SoundPlan* plan, int32_t at) {
    while (plan->nextChange < plan->changeCount && plan->changes[plan->nextChange].at <= at) {
        const PlannedSoundChange* change = &plan->changes[plan->nextChange++];
        plan->heard[change->channel] = change->heard;
    }
}

void stepSoundEndingWithStep(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, int32_t lastStep,
                             SoundPlan* plan) {
    int32_t before = cycles - lastStep;
    if (plan->isValid && plan->mmu == mmu) {
        advanceSoundAlongPlan(mmu, debug, volume, before, plan);
        stepSound(mmu, debug, volume, lastStep);
        // The plan follows the machine past the step: nothing in it changes
        // a channel's course, which only ticks and register writes do.
        plan->advanced += lastStep;
        takePlannedChangesUpTo(plan, plan->advanced);
        return;
    }
    // One call does as two unless a sound frame falls before the last step
    // (it must carry the mix of then) or a sequencer tick falls anywhere (the
    // sweep must find the timers as they stood before the last step).
    if (before > 0 && (mmu->cyclesSinceLastSoundSample + before >= CyclesPerSoundFrame ||
                       mmu->cyclesSinceLastFrameSequencer + cycles >= FrameSequencerPeriod ||
                       mmu->cyclesSinceLastSoundSample < 0 || mmu->cyclesSinceLastFrameSequencer < 0)) {
        stepSound(mmu, debug, volume, before);
        stepSound(mmu, debug, volume, lastStep);
    } else if (cycles > 0) {
        stepSound(mmu, debug, volume, cycles);
    }
}

void advanceSoundAlongPlan(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, SoundPlan* plan) {
    if (cycles <= 0) return;
    if (!plan->isValid || plan->mmu != mmu) {
        stepSound(mmu, debug, volume, cycles);
        return;
    }
    int32_t end = plan->advanced + cycles;
    int32_t toFrame = CyclesPerSoundFrame - mmu->cyclesSinceLastSoundSample;
    int32_t taken = 0;
    if (toFrame <= cycles) {
        // pushSoundFrame for each frame, with the ring's place kept at hand.
        SoundFramesBuffer* buffer = &mmu->soundFramesBuffer;
        int64_t room = buffer->data ? buffer->len - buffer->numItemsQueued : 0;
        int64_t write = buffer->writeIndex;
        int64_t pushed = 0;
        uint32_t frame = composeFrame(mmu, plan->heard, volume);
        for (int32_t due = plan->advanced + toFrame; due <= end; due += CyclesPerSoundFrame) {
            int32_t taking = plan->nextChange;
            takePlannedChangesUpTo(plan, due);
            if (plan->nextChange != taking) frame = composeFrame(mmu, plan->heard, volume);
            taken += 1;
            if (pushed < room) {
                buffer->data[write] = frame;
                write = write + 1 < buffer->len ? write + 1 : 0;
                pushed += 1;
            }
        }
        buffer->writeIndex = write;
        buffer->numItemsQueued += pushed;
    }
    takePlannedChangesUpTo(plan, end);
    plan->advanced = end;
    mmu->cyclesSinceLastSoundSample += cycles - taken * CyclesPerSoundFrame;
    mmu->cyclesSinceLastFrameSequencer += cycles;
    advanceChannel(&mmu->squareWave1Channel, cycles);
    advanceChannel(&mmu->squareWave2Channel, cycles);
    advanceChannel(&mmu->waveChannel, cycles);
    advanceChannel(&mmu->noiseChannel, cycles);
}

bool isSoundOutputMoving(const MMU* mmu, const DebugState* debug) {
    if (!mmu->isSoundEnabled) return false;
    return cyclesToFirstAudibleChange(mmu, debug) < NoDeviceEvent;
}

namespace {

// The whole steps that first reach a positive distance, in cycles; the idle
// steps' 4 cycles need no division.
inline int64_t wholeStepsTo(int64_t distance, int32_t stepCycles) {
    if ((stepCycles & (stepCycles - 1)) == 0) return (distance + stepCycles - 1) & ~(int64_t)(stepCycles - 1);
    return (distance + stepCycles - 1) / stepCycles * stepCycles;
}

}  // namespace

void stepSoundInSteps(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, int32_t stepCycles) {
    if (stepCycles <= 0) return;
    if ((mmu->squareWave1Channel.frequencyClock | mmu->squareWave2Channel.frequencyClock |
         mmu->waveChannel.frequencyClock | mmu->noiseChannel.frequencyClock) < 0) {
        for (; cycles > 0; cycles -= stepCycles) stepSound(mmu, debug, volume, stepCycles);
        return;
    }
    // The frames of a long idle stretch go one after another here: the
    // silenced channels are looked up once, not at every frame.
    bool leftOut[4];
    channelsLeftOut(debug, leftOut);
    // Only a sequencer tick changes what can be heard without a register write.
    bool moving = isSoundOutputMoving(mmu, debug);
    while (cycles > 0) {
        // The steps before the one that reaches the tick go in one piece (the
        // sweep must find the timers up to then), the tick's step on its own.
        int64_t toTick = (int64_t)FrameSequencerPeriod - mmu->cyclesSinceLastFrameSequencer;
        int64_t chunk = toTick <= stepCycles ? 0 : wholeStepsTo(toTick, stepCycles) - stepCycles;
        bool isTickStep = chunk == 0;
        if (isTickStep) chunk = stepCycles;
        if (moving) {
            // Each frame carries the mix at the end of the step it falls in.
            int32_t toFrame = CyclesPerSoundFrame - mmu->cyclesSinceLastSoundSample;
            int64_t frameStep = toFrame <= stepCycles ? stepCycles : wholeStepsTo(toFrame, stepCycles);
            if (frameStep < chunk) {
                chunk = frameStep;
                isTickStep = false;
            }
        }
        if (chunk > cycles) chunk = cycles;
        stepSoundLeaving(mmu, leftOut, volume, (int32_t)chunk);
        cycles -= (int32_t)chunk;
        if (isTickStep) moving = isSoundOutputMoving(mmu, debug);
    }
}

bool pushSoundFrame(uint32_t frame, SoundFramesBuffer* buffer) {
    if (buffer->numItemsQueued >= buffer->len || buffer->data == nullptr) return false;
    buffer->data[buffer->writeIndex] = frame;
    buffer->writeIndex += 1;
    if (buffer->writeIndex >= buffer->len) buffer->writeIndex = 0;
    buffer->numItemsQueued += 1;
    return true;
}

int64_t takeSoundFrames(int64_t count, MMU* mmu, uint32_t* destination) {
    SoundFramesBuffer* buffer = &mmu->soundFramesBuffer;
    if (buffer->numItemsQueued <= 0 || count <= 0) return 0;
    int64_t n = count < buffer->numItemsQueued ? count : buffer->numItemsQueued;
    int64_t firstPiece = buffer->len - buffer->readIndex;
    if (firstPiece > n) firstPiece = n;
    for (int64_t i = 0; i < firstPiece; ++i) destination[i] = buffer->data[buffer->readIndex + i];
    for (int64_t i = firstPiece; i < n; ++i) destination[i] = buffer->data[i - firstPiece];
    buffer->readIndex = (buffer->readIndex + n) % buffer->len;
    buffer->numItemsQueued -= n;
    return n;
}

void setSquareFrequency(uint16_t frequency, SquareWave1Channel* channel) {
    channel->toneFrequency = frequency;
    channel->tonePeriod = (uint16_t)((2048 - frequency) * 4);
}

void setSquareFrequency(uint16_t frequency, SquareWave2Channel* channel) {
    channel->toneFrequency = frequency;
    channel->tonePeriod = (uint16_t)((2048 - frequency) * 4);
}

void setWaveFrequency(uint16_t frequency, WaveChannel* channel) {
    channel->toneFrequency = frequency;
    channel->tonePeriod = (uint16_t)((2048 - frequency) * 2);
}
