/*
 * Checks where a report ends up: reportError both logs a line and shows a message, logError writes
 * just the log, and showMessageDirect just shows. Log output is captured from standard output,
 * while a recording callback stands in for the message box. The last test starts fresh processes
 * to cover reports made before any memory is reserved.
 */
#include "foundation/report.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text.h"
#include "foundation_support.h"

namespace {

std::string shownText;
int shownCount;
// Keeps the latest text and a count, so a message shown twice is noticed even when the text is the
// same.
void recordMessage(const char* text) {
    shownText = text;
    shownCount++;
}

struct Reporting : ::testing::Test {
    void SetUp() override {
        // Makes sure the general stack exists, since the tests here look at its position.
        testFileMem();
        shownText.clear();
        shownCount = 0;
        setMessageCallback(recordMessage);
    }
    void TearDown() override { setMessageCallback(nullptr); }
};

TEST_F(Reporting, ShowsTheTextLogsItOnceAndReleasesTheStack) {
    uint8_t* before = (uint8_t*)generalAlloc(0, false);
    testing::internal::CaptureStdout();
    reportError("Could not open %s (%d)", "game.gb", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Could not open game.gb (7)\n");
    EXPECT_EQ(shownText, "Could not open game.gb (7)");
    EXPECT_EQ(shownCount, 1);
    // The formatted text may use the general stack, but none of it may stay there.
    EXPECT_EQ(generalStack()->current, before);
}

TEST_F(Reporting, LogLineIsCutAfter510CharactersWhileTheBoxGetsEverything) {
    std::string longText(600, 'm');
    longText += "END";
    testing::internal::CaptureStdout();
    reportError("%s", longText.c_str());
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line.size(), 510u);
    // The prefix takes 7 of the 510 characters, which leaves 503 for the text. The newline is cut
    // off too, so the line ends without one.
    EXPECT_EQ(line, "ERROR: " + longText.substr(0, 503));
    EXPECT_EQ(shownText, longText);

    std::string exact(502, 'x');  // "ERROR: " + 502 + "\n" is exactly 510
    testing::internal::CaptureStdout();
    reportError("%s", exact.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: " + exact + "\n");
}

TEST_F(Reporting, LogErrorOnlyLogs) {
    testing::internal::CaptureStdout();
    logError("ERROR: Error opening file: %s\n", "x.sav");
    // Here the limit applies to the text as given; logError adds no prefix or newline of its own.
    logError("%s", std::string(700, 'q').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Error opening file: x.sav\n" + std::string(510, 'q'));
    EXPECT_EQ(shownCount, 0);
}

TEST_F(Reporting, DirectMessagesBypassTheLog) {
    testing::internal::CaptureStdout();
    showMessageDirect("Not enough memory to run the emulator!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(shownText, "Not enough memory to run the emulator!");
    EXPECT_EQ(getMessageCallback(), recordMessage);
}

// A fresh process (the threadsafe style re-runs the binary) has no general stack
// yet, as at the start of start-up.
TEST(ReportingBeforeMemory, WorksWithoutTheGeneralStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (generalStack()) exit(2);
            setMessageCallback(messageToStderr);
            reportError("early failure %d of %s", 5, std::string(3000, 'z').c_str());
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^early failure 5 of z{3000}\n$");
    // Without a callback the message falls back to standard error.
    EXPECT_EXIT(
        {
            setMessageCallback(nullptr);
            showMessageDirect("no sink yet");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^no sink yet\n$");
    // The flag is global to the test program, so the faster style is restored for the tests that
    // follow.
    GTEST_FLAG_SET(death_test_style, "fast");
}

}  // namespace
