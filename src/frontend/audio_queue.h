// What to hand the audio device each pass. The machine makes 4194304 / 95 =
// 44150.6 frames a second while the device plays 44100, so queuing everything
// would let the delay grow by about 50 frames a second without bound. The
// lowest queue length seen over a window longer than one device period is the
// surplus beyond what the device needs; when it passes SoundQueueSlackFrames
// the surplus is merged away, two neighbouring frames into one, at most one in
// SoundMergeSpacing frames (a pitch change far below hearing, no clicks).
// No SDL here so the policy can be tested over hours of simulated play.
#pragma once
#include <cstdint>

// A pass that produced more than this (a stall) empties the device queue and
// queues only its newest SoundStallFrames frames.
constexpr int64_t SoundStallFrames = 1000;
constexpr int64_t SoundQueueSlackFrames = 1024;
constexpr int64_t SoundQueueWindowFrames = 8192;
constexpr int64_t SoundMergeSpacing = 128;

struct AudioQueueState {
    int64_t lowestQueued;    // lowest device queue seen in this window; -1 before the first pass
    int64_t framesInWindow;  // frames produced since the window began
    int64_t surplusFrames;   // frames still to merge away
    int64_t mergePhase;      // frames since the last merge, so merges stay evenly spaced across passes
    int64_t mergedFrames;    // total merged away, for measurements
};

struct SoundQueuePlan {
    int64_t first;  // index of the first frame to queue
    int64_t count;  // frames to queue from there
    bool clearQueue;
};

void resetAudioQueueState(AudioQueueState* state);
// frames holds the produced stereo frames and may be compacted in place;
// queuedFrames is what the device still has queued before this pass's frames.
SoundQueuePlan planSoundQueue(AudioQueueState* state, uint32_t* frames, int64_t produced, int64_t queuedFrames);
