// The window title with its suffixes and notices, the picture's fit in the
// window, the sleep of passes that vertical synchronisation did not pace, and the
// host time a pass hands on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/main_loop.h"
#include "frontend/window_title.h"

namespace {

struct TitleFixture : ::testing::Test {
    std::unique_ptr<ProgramState> program{new ProgramState()};
    TitleDisplay display;
    int64_t now = 1000000;
    bool isPaused = false;

    void SetUp() override {
        beginTitleDisplay(&display, now);
        program->needsTitleUpdate = true;
    }
    // One pass dt microseconds after the previous; "" when the title is left alone.
    std::string pass(int64_t dt = 16667) {
        now += dt;
        char title[WindowTitleSize];
        return composeWindowTitle(&display, "PUZZLE", isPaused, program.get(), now, title) ? title : "";
    }
    void post(const char* text) { postNotificationFormat(&program->notifications, "%s", text); }
};

TEST_F(TitleFixture, SuffixesFollowPauseAndMute) {
    EXPECT_EQ(pass(), "PUZZLE ");
    EXPECT_EQ(pass(), "");  // nothing changed
    isPaused = true;
    program->needsTitleUpdate = true;
    EXPECT_EQ(pass(), "PUZZLE  -- Paused");
    program->isMuted = true;
    program->needsTitleUpdate = true;
    EXPECT_EQ(pass(), "PUZZLE  -- Paused");
    isPaused = false;
    program->needsTitleUpdate = true;
    EXPECT_EQ(pass(), "PUZZLE  -- Muted");
    post("Saved state to slot 5!");
    EXPECT_EQ(pass(), "PUZZLE  -- Muted -- Saved state to slot 5!");
}

TEST_F(TitleFixture, ANoticeStaysTwoSecondsAndKeepsItsTimeWhenPauseToggles) {
    pass();
    post("Rewind");
    EXPECT_EQ(pass(), "PUZZLE  -- Rewind");
    EXPECT_EQ(pass(1000000), "");
    isPaused = true;
    program->needsTitleUpdate = true;
    EXPECT_EQ(pass(500000), "PUZZLE  -- Paused -- Rewind");
    EXPECT_EQ(pass(400000), "");  // 1.9 s shown
    EXPECT_EQ(pass(200000), "");  // 2.1 s: expires on the next pass
    EXPECT_EQ(pass(), "PUZZLE  -- Paused");
}

TEST_F(TitleFixture, NoticesPostedTogetherFollowOnePerPassAndTheEleventhIsLost) {
    pass();
    for (int i = 0; i < 11; i++) post(("notice " + std::to_string(i)).c_str());
    for (int i = 0; i < 10; i++) EXPECT_EQ(pass(), "PUZZLE  -- notice " + std::to_string(i));
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(pass(2000000), "");
    EXPECT_EQ(pass(), "PUZZLE ");
}

TEST_F(TitleFixture, LongTitlesAreCutTo127Characters) {
    pass();
    post(std::string(200, 'x').c_str());
    std::string title = pass();
    EXPECT_EQ(title.size(), 127u);
    EXPECT_EQ(title.substr(0, 11), "PUZZLE  -- ");
}

TEST(FitScreenToWindow, LargestIntegerScaleCentred) {
    struct Case {
        int32_t w, h;
        SDL_Rect expected;
    };
    const Case cases[] = {
        {1000, 700, {180, 62, 640, 576}},
        {640, 576, {0, 0, 640, 576}},
        {100, 100, {50, 50, 0, 0}},  // scale 0: only white shows
        {1920, 1080, {400, 36, 1120, 1008}},
    };
    for (const Case& c : cases) {
        ScreenTexture screen = {};
        fitScreenToWindow(c.w, c.h, &screen);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(screen.destination.x, c.expected.x);
        EXPECT_EQ(screen.destination.y, c.expected.y);
        EXPECT_EQ(screen.destination.w, c.expected.w);
        EXPECT_EQ(screen.destination.h, c.expected.h);
    }
}

TEST(UnpacedPass, SleepsTheRestOfTheRefreshOnlyWhenThePassWasFarTooShort) {
    EXPECT_EQ(unpacedSleepMicroseconds(500, 16666), 16166);    // offscreen driver: no vertical blank
    EXPECT_EQ(unpacedSleepMicroseconds(8000, 16666), 8666);
    EXPECT_EQ(unpacedSleepMicroseconds(8333, 16666), 0);       // a faster display than reported: paced
    EXPECT_EQ(unpacedSleepMicroseconds(16600, 16666), 0);
    EXPECT_EQ(unpacedSleepMicroseconds(40000, 16666), 0);
}

TEST(PassElapsedTime, ALongPassHandsOnAQuarterSecondAtMost) {
    struct Case {
        int64_t previous, now, expected;
    };
    const Case cases[] = {
        {1000, 17667, 16667},                     // an ordinary pass: as measured
        {0, 249999, 249999},
        {0, 250000, 250000},
        {0, 250001, 250000},                      // the controls help left open
        {5000000, 5000000 + 600000000, 250000},   // ten minutes suspended: past where a 32-bit budget wraps
        {7000, 6000, 0},                          // a clock that went back hands on nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passElapsedMicroseconds(c.previous, c.now), c.expected) << c.previous << " to " << c.now;
    }
}

}  // namespace
