/*
 * Decides per pass which frames go to the audio device, keeping its queue short without audible
 * jumps. planSoundQueue first handles an empty pass or a stall; otherwise it records the queue
 * length and then merges frames while a surplus remains. The caller keeps one AudioQueueState
 * across passes, since the window and the merge spacing span them.
 */
#include "frontend/audio_queue.h"

void resetAudioQueueState(AudioQueueState* state) {
    int64_t merged = state->mergedFrames;
    *state = {};
    // 0 would be a genuine reading of an empty queue, so -1 stands for no reading yet.
    state->lowestQueued = -1;
    state->mergedFrames = merged;
}

// Averages the signed 16-bit halves separately, left in the low half: 100 and -50 give 25.
static uint32_t averageFrames(uint32_t a, uint32_t b) {
    int32_t left = ((int32_t)(int16_t)(a & 0xFFFF) + (int32_t)(int16_t)(b & 0xFFFF)) / 2;
    int32_t right = ((int32_t)(int16_t)(a >> 16) + (int32_t)(int16_t)(b >> 16)) / 2;
    return (uint32_t)(uint16_t)left | ((uint32_t)(uint16_t)right << 16);
}

static void observeQueue(AudioQueueState* state, int64_t produced, int64_t queuedFrames) {
    if (state->lowestQueued < 0 || queuedFrames < state->lowestQueued) state->lowestQueued = queuedFrames;
    state->framesInWindow += produced;
    if (state->framesInWindow < SoundQueueWindowFrames) return;
    // The trough already reflects merges made during the window, so it replaces the surplus.
    int64_t surplus = state->lowestQueued - SoundQueueSlackFrames;
    // A lowest length of 1500 leaves 476 frames to merge; 1024 or less leaves none.
    state->surplusFrames = surplus > 0 ? surplus : 0;
    state->lowestQueued = -1;
    state->framesInWindow = 0;
}

// write never passes read, so compacting in place is sound. A merge due on the last frame waits
// for the next pass, as mergePhase is kept.
static int64_t mergeSurplus(AudioQueueState* state, uint32_t* frames, int64_t produced) {
    int64_t write = 0;
    for (int64_t read = 0; read < produced; read++) {
        state->mergePhase++;
        if (state->surplusFrames > 0 && state->mergePhase >= SoundMergeSpacing && read + 1 < produced) {
            frames[write++] = averageFrames(frames[read], frames[read + 1]);
            read++;
            state->surplusFrames--;
            state->mergedFrames++;
            state->mergePhase = 0;
        } else {
            frames[write++] = frames[read];
        }
    }
    return write;
}

SoundQueuePlan planSoundQueue(AudioQueueState* state, uint32_t* frames, int64_t produced, int64_t queuedFrames) {
    SoundQueuePlan plan = {0, produced, false};
    if (produced <= 0) {
        plan.count = 0;
        return plan;
    }
    // Producing 1500 frames skips the oldest 500; exactly 1000 drops nothing and takes the normal
    // path.
    int64_t drop = produced >= SoundStallFrames ? produced - SoundStallFrames : 0;
    if (drop > 0) {
        plan.first = drop;
        plan.count = SoundStallFrames;
        plan.clearQueue = true;
        // Lengths seen before the queue is cleared say nothing about the new one.
        resetAudioQueueState(state);
        return plan;
    }
    observeQueue(state, produced, queuedFrames);
    if (state->surplusFrames > 0) plan.count = mergeSurplus(state, frames, produced);
    return plan;
}
