// The sound queue policy over long simulated play: the machine makes
// 4194304 / 95 frames a second, the device plays 44100.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/audio_queue.h"

namespace {

constexpr int64_t MachineCyclesPerSecond = 4194304;
constexpr int64_t DeviceRate = 44100;

// How the device takes frames out of the queue: continuously (a small
// hardware period) or a whole 4096-frame buffer at a time, as SDL's own
// callback does with the buffer Kaveo asks for.
struct DeviceModel {
    int64_t chunkFrames;  // 1 = continuous
};

struct PlayReport {
    int64_t maxQueuedAfterWarmUp;  // frames
    int64_t underrunsAfterWarmUp;  // device pulls that found too little
    int64_t merged;
    int64_t produced;
};

// One pass per display refresh (with a fixed pattern of jitter), the device
// draining at 44100 a second; warmUp passes are not counted.
PlayReport simulate(DeviceModel device, int64_t seconds, int64_t passMicroseconds, bool usePolicy) {
    AudioQueueState state;
    resetAudioQueueState(&state);
    state.mergedFrames = 0;
    PlayReport report = {};
    std::vector<uint32_t> frames(4096);
    int64_t queued = 0;
    int64_t cycleRemainder = 0;
    int64_t now = 0;
    int64_t deviceFramesOwed = 0;   // frames the device has asked for, in units of 1/1000000 frame
    int64_t deviceTime = 0;
    int64_t passes = seconds * 1000000 / passMicroseconds;
    int64_t warmUpEnd = 20 * 1000000;
    static const int64_t jitter[8] = {0, 900, -700, 2500, -2500, 300, -1200, 700};
    for (int64_t pass = 0; pass < passes; pass++) {
        int64_t elapsed = passMicroseconds + jitter[pass % 8];
        now += elapsed;
        // Device drain up to now.
        deviceFramesOwed += (now - deviceTime) * DeviceRate;
        deviceTime = now;
        while (deviceFramesOwed >= device.chunkFrames * 1000000) {
            deviceFramesOwed -= device.chunkFrames * 1000000;
            if (queued < device.chunkFrames) {
                if (now > warmUpEnd) report.underrunsAfterWarmUp++;
                queued = 0;
            } else {
                queued -= device.chunkFrames;
            }
        }
        // Machine production for the elapsed time, as the frame driver turns time into cycles.
        int64_t cycles = elapsed * MachineCyclesPerSecond / 1000000 + cycleRemainder;
        int64_t produced = cycles / 95;
        cycleRemainder = cycles % 95;
        report.produced += produced;
        for (int64_t i = 0; i < produced; i++) frames[i] = (uint32_t)(i * 7);
        if (usePolicy) {
            SoundQueuePlan plan = planSoundQueue(&state, frames.data(), produced, queued);
            if (plan.clearQueue) queued = 0;
            queued += plan.count;
        } else {
            queued += produced;
        }
        if (now > warmUpEnd && queued > report.maxQueuedAfterWarmUp) report.maxQueuedAfterWarmUp = queued;
    }
    report.merged = state.mergedFrames;
    return report;
}

double framesToMilliseconds(int64_t frames) { return frames * 1000.0 / DeviceRate; }

TEST(SoundQueue, PlainQueuingDriftsWithoutBound) {
    // The fault the policy exists for: about 50 frames a second pile up.
    PlayReport report = simulate({1}, 600, 16667, false);
    EXPECT_GT(framesToMilliseconds(report.maxQueuedAfterWarmUp), 500.0);
}

TEST(SoundQueue, AnHourOfContinuousPlayStaysUnder100MillisecondsWithoutUnderruns) {
    PlayReport report = simulate({1}, 3600, 16667, true);
    EXPECT_LT(framesToMilliseconds(report.maxQueuedAfterWarmUp), 100.0);
    EXPECT_EQ(report.underrunsAfterWarmUp, 0);
    // Only the surplus is merged away: about 50 a second, far below one in a hundred.
    EXPECT_LT(report.merged, report.produced / 500);
    EXPECT_GT(report.merged, 3600 * 40);
}

TEST(SoundQueue, AnHourWithTheDevicePullingWholeBuffersKeepsOnlyTheSlackAboveOneBuffer) {
    // The queue must hold a whole 4096-frame buffer at every pull; what the
    // policy keeps above that is the slack.
    for (int64_t pass : {16667, 6944, 20000}) {  // 60 Hz, 144 Hz, 50 Hz displays
        PlayReport report = simulate({4096}, 3600, pass, true);
        SCOPED_TRACE(pass);
        EXPECT_EQ(report.underrunsAfterWarmUp, 0);
        EXPECT_LT(framesToMilliseconds(report.maxQueuedAfterWarmUp - 4096), 60.0);
    }
}

TEST(SoundQueue, StallRule) {
    struct Case {
        int64_t produced;
        bool clears;
        int64_t first;
        int64_t count;
    };
    const Case cases[] = {
        {1500, true, 500, 1000},  // the 501st to the 1500th
        {1001, true, 1, 1000},
        {1000, false, 0, 1000},
        {800, false, 0, 800},
        {0, false, 0, 0},
    };
    std::vector<uint32_t> frames(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.produced);
        AudioQueueState state;
        resetAudioQueueState(&state);
        for (int64_t i = 0; i < c.produced; i++) frames[i] = (uint32_t)i;
        SoundQueuePlan plan = planSoundQueue(&state, frames.data(), c.produced, 0);
        EXPECT_EQ(plan.clearQueue, c.clears);
        EXPECT_EQ(plan.first, c.first);
        EXPECT_EQ(plan.count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(frames[plan.first], (uint32_t)c.first);
        }
    }
}

TEST(SoundQueue, SurplusIsMergedIntoNeighbourAveragesSpreadOut) {
    AudioQueueState state;
    resetAudioQueueState(&state);
    std::vector<uint32_t> frames(735);
    // A queue held far above the slack for a whole window leaves a surplus.
    int64_t windowEndPass = (SoundQueueWindowFrames + 734) / 735 - 1;
    for (int64_t pass = 0; pass <= windowEndPass; pass++) {
        for (int64_t i = 0; i < 735; i++) {
            int16_t left = (int16_t)(i * 10 - 3000), right = (int16_t)(-i * 10);
            frames[i] = (uint16_t)left | ((uint32_t)(uint16_t)right << 16);
        }
        SoundQueuePlan plan = planSoundQueue(&state, frames.data(), 735, 20000);
        if (pass < windowEndPass) {
            ASSERT_EQ(plan.count, 735) << pass;
            continue;
        }
        // At most one merge per SoundMergeSpacing frames, each the average of two neighbours.
        EXPECT_LT(plan.count, 735);
        EXPECT_GE(plan.count, 735 - 735 / SoundMergeSpacing - 1);
        int64_t merges = 0;
        for (int64_t out = 0, in = 0; out < plan.count; out++, in++) {
            int16_t left = (int16_t)(frames[out] & 0xFFFF);
            if (left != (int16_t)(in * 10 - 3000)) {
                EXPECT_EQ(left, (int16_t)(in * 10 - 3000 + 5)) << out;
                EXPECT_EQ((int16_t)(frames[out] >> 16), (int16_t)(-in * 10 - 5)) << out;
                in++;
                merges++;
            }
        }
        EXPECT_EQ(merges, 735 - plan.count);
    }
}

}  // namespace
