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
// What the sound unit does up to its next event, worked out ahead by the
// scheduler (never part of the machine's state): the moments its channels'
// heard samples change, so that the steps before the event can be advanced in
// one go with every sound frame taking the mix of its own moment.
constexpr int32_t MaxPlannedSoundChanges = 128;
struct PlannedSoundChange {
    int32_t at;  // cycles after the plan was made
    int32_t channel;
    int32_t heard;
};
struct SoundPlan {
    const MMU* mmu;
    bool isValid;
    int32_t advanced;    // cycles taken along it so far
    int32_t nextChange;  // the first change not yet taken
    int32_t changeCount;
    // While a heard channel is too high to follow: the cycles to the tick,
    // every sound frame's step before it being an event; otherwise 0.
    int32_t everyFrameUntil;
    int32_t heard[4];    // square 1, square 2, wave, noise as of `advanced`
    PlannedSoundChange changes[MaxPlannedSoundChanges];
};

// Makes a plan from the present state and returns the cycles to the step that
// must be advanced on its own: a frame-sequencer tick, or the step that takes
// a sound frame while a heard channel changes its output within longestStep - 1
// cycles after the frame fell due (the frame then depends on where that step
// ends). Every other sound frame before the event takes the mix of the moment
// it falls due, which is the mix at the end of the step that takes it as long
// as no step is longer than longestStep. 0 (every step on its own) for clocks
// a damaged save can hold.
int32_t planSoundUntilEvent(const MMU* mmu, const DebugState* debug, int32_t longestStep, SoundPlan* plan);
// stepSound over cycles made of steps of at most the plan's longestStep, all
// before its event, and ending as those steps would. Without a plan for this
// machine, one stepSound.
void advanceSoundAlongPlan(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, SoundPlan* plan);
// stepSound over cycles whose last lastStep are one step's, all before the
// plan's event but the last: ends as stepSound of the cycles before that step
// (along the plan), then of its own would. The plan then stands after the
// step, good up to its event as long as the step passed neither it nor a
// register write.
void stepSoundEndingWithStep(MMU* mmu, DebugState* debug, int32_t volume, int32_t cycles, int32_t lastStep,
                             SoundPlan* plan);
// stepSound to each of count step ends in turn (counted on the clock `from`
// stands on, ascending): ends exactly as those calls would.
void stepSoundToEnds(MMU* mmu, const DebugState* debug, int32_t volume, int32_t from, const int32_t* ends,
                     int32_t count);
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
// The unit as the start-up program leaves it: on, square 1 enabled and silent.
void powerOnSoundUnit(MMU* mmu);
void writeSoundRegister(MMU* mmu, DebugState* debug, uint16_t address, uint8_t value);
bool pushSoundFrame(uint32_t frame, SoundFramesBuffer* buffer);
int64_t takeSoundFrames(int64_t count, MMU* mmu, uint32_t* destination);
void setSquareFrequency(uint16_t frequency, SquareWave1Channel* channel);
void setSquareFrequency(uint16_t frequency, SquareWave2Channel* channel);
void setWaveFrequency(uint16_t frequency, WaveChannel* channel);
