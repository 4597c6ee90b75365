// The four-channel sound unit, its frame sequencer, mixer and the ring of
// stereo frames handed to the audio device.
#pragma once
#include <cstdint>

struct MMU;
struct DebugState;

constexpr int64_t SoundFramesBufferLength = 69905;
constexpr int32_t CyclesPerSoundFrame = 95;

struct SoundFramesBuffer {
    uint32_t* data;  // left sample in the low half, right in the high half
    int64_t len;
    int64_t writeIndex;
    int64_t readIndex;
    int64_t numItemsQueued;
};

struct SquareWave1Channel {
    uint8_t sweepPeriod;
    uint8_t sweepShift;
    bool isSweepNegated;
    uint32_t waveForm;
    uint8_t positionInWaveForm;
    uint8_t lengthCounter;
    bool isLengthCounterEnabled;
    uint8_t startingVolume;
    uint8_t currentVolume;
    bool shouldIncreaseVolume;
    uint8_t volumeEnvelopPeriod;
    uint16_t toneFrequency;
    uint16_t tonePeriod;
    bool isEnabled;
    bool isDACEnabled;
    uint32_t channelEnabledState;
    int32_t frequencyClock;
    int32_t volumeEnvelopeClock;
    int32_t sweepClock;
    uint16_t sweepShadowReg;
    bool isSweepEnabled;
};

struct SquareWave2Channel {
    uint32_t waveForm;
    uint8_t positionInWaveForm;
    uint8_t lengthCounter;
    bool isLengthCounterEnabled;
    uint8_t startingVolume;
    uint8_t currentVolume;
    bool shouldIncreaseVolume;
    uint8_t volumeEnvelopPeriod;
    uint16_t toneFrequency;
    uint16_t tonePeriod;
    bool isEnabled;
    bool isDACEnabled;
    uint32_t channelEnabledState;
    int32_t frequencyClock;
    int32_t volumeEnvelopeClock;
};

struct WaveChannel {
    uint16_t lengthCounter;
    bool isLengthCounterEnabled;
    uint16_t toneFrequency;
    uint16_t tonePeriod;
    bool isEnabled;
    bool isDACEnabled;
    uint8_t currentSample;
    uint8_t currentSampleIndex;
    uint32_t volumeShift;
    int32_t frequencyClock;
    uint8_t waveTable[16];
    uint32_t channelEnabledState;
};

struct NoiseChannel {
    uint16_t lengthCounter;
    bool isLengthCounterEnabled;
    uint8_t startingVolume;
    uint8_t currentVolume;
    bool shouldIncreaseVolume;
    uint8_t volumeEnvelopPeriod;
    int32_t volumeEnvelopeClock;
    bool isEnabled;
    bool isDACEnabled;
    uint8_t divisorCode;
    int32_t tonePeriod;
    uint16_t shiftValue;
    bool is7BitMode;
    int32_t frequencyClock;
    uint32_t channelEnabledState;
};

void stepSound(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles);
// Cycles from the present state to the step that must be advanced on its own:
// a frame-sequencer tick, or the first sound frame taken after a channel that
// can be heard changes its output. Any run of steps before that one takes a
// single stepSound and ends exactly as the steps would. 0 (every step on its
// own) for a clock below 0, which only a damaged save can hold.
int32_t cyclesToSoundEvent(const MMU* mmu, const DebugState* debug);
// stepSound over cycles whose last lastStep are one instruction's: ends as
// stepSound of the cycles before that instruction, then of its own would.
void stepSoundEndingWithStep(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, int32_t lastStep);
// Whether a sound frame's mix can depend on where the step that takes it
// ends: a channel is heard and its output moves with its timer.
bool isSoundOutputMoving(const MMU* mmu, const DebugState* debug);
// stepSound over cycles in steps of stepCycles each (cycles a whole number of
// them), ending exactly as that many calls of stepSound would, in a call for
// each step that matters: a sound frame's while the output moves, a tick's.
void stepSoundInSteps(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, int32_t stepCycles);
// Reads show only what changes at sound events or register writes; writes
// must find the unit up to date.
inline bool soundAccessNeedsUpToDate(uint16_t, bool isWrite) { return isWrite; }
uint8_t readSoundRegister(const MMU* mmu, uint16_t address);
void writeSoundRegister(MMU* mmu, DebugState* debug, uint16_t address, uint8_t value);
bool pushSoundFrame(uint32_t frame, SoundFramesBuffer* buffer);
int64_t takeSoundFrames(int64_t count, MMU* mmu, uint32_t* destination);
void setSquareFrequency(uint16_t frequency, SquareWave1Channel* channel);
void setSquareFrequency(uint16_t frequency, SquareWave2Channel* channel);
void setWaveFrequency(uint16_t frequency, WaveChannel* channel);
