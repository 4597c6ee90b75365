// The notice ring in the ProgramState: ten waiting texts of up to 127 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "snapshots/program_state.h"

// Posts texts into a ring on the stack and takes them back in posting order, checking where a text
// is cut, when a post is refused and that an empty ring yields false.
TEST(NotificationRing, LongTextsAreCutAndAlwaysTerminated) {
    NotificationRing ring = {};
    std::string longText(200, 'x');
    ASSERT_TRUE(postNotification(longText.c_str(), (int64_t)longText.size() + 1, &ring));
    char out[NotificationTextSize];
    memset(out, '#', sizeof(out));
    // The limit counts characters without the terminator, hence sizeof(out) - 1. Below, a six-byte
    // buffer with limit 5 receives "Saved" and the closing zero.
    ASSERT_TRUE(takeNotification(&ring, out, sizeof(out) - 1));
    EXPECT_EQ(std::string(out), std::string(127, 'x'));
    EXPECT_FALSE(takeNotification(&ring, out, sizeof(out) - 1));

    // A smaller limit cuts the copy and still ends it.
    postNotificationFormat(&ring, "Saved state to slot %d!", 7);
    char small[6];
    ASSERT_TRUE(takeNotification(&ring, small, sizeof(small) - 1));
    EXPECT_STREQ(small, "Saved");
}

TEST(NotificationRing, TenWaitAndTheEleventhIsDropped) {
    NotificationRing ring = {};
    for (int i = 0; i < NotificationCapacity; i++) EXPECT_TRUE(postNotificationFormat(&ring, "notice %d", i));
    // The refused post must leave the ten waiting texts untouched, which the loop below confirms.
    EXPECT_FALSE(postNotificationFormat(&ring, "one too many"));
    char out[NotificationTextSize];
    for (int i = 0; i < NotificationCapacity; i++) {
        ASSERT_TRUE(takeNotification(&ring, out, sizeof(out) - 1));
        EXPECT_EQ(std::string(out), "notice " + std::to_string(i));
    }
    EXPECT_FALSE(takeNotification(&ring, out, sizeof(out) - 1));
    // The eleventh accepted post has to reuse a slot already emptied.
    EXPECT_TRUE(postNotificationFormat(&ring, "after wrapping"));
    ASSERT_TRUE(takeNotification(&ring, out, sizeof(out) - 1));
    EXPECT_STREQ(out, "after wrapping");
}
