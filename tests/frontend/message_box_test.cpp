/*
 * Checks that isUnattended() follows KAVEO_UNATTENDED and that, with it set to 1, an error box's
 * whole text reaches standard error; the fixture restores the variable after each test.
 */
#include "frontend/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct UnattendedSwitch : ::testing::Test {
    std::string saved;
    // Kept apart from saved, because an empty value and an unset variable are restored
    // differently.
    bool wasSet = false;
    void SetUp() override {
        const char* value = getenv("KAVEO_UNATTENDED");
        wasSet = value != nullptr;
        // Copied, as a later setenv may invalidate getenv's pointer.
        if (wasSet) saved = value;
    }
    void TearDown() override {
        if (wasSet) {
            setenv("KAVEO_UNATTENDED", saved.c_str(), 1);
        } else {
            unsetenv("KAVEO_UNATTENDED");
        }
    }
};

TEST_F(UnattendedSwitch, OnlyTheValueOneCounts) {
    const struct {
        const char* value;
        bool isOn;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {"10", false}};
    for (const auto& c : cases) {
        setenv("KAVEO_UNATTENDED", c.value, 1);
        EXPECT_EQ(isUnattended(), c.isOn) << "'" << c.value << "'";
    }
    // Unset differs from the table's "": getenv then returns null.
    unsetenv("KAVEO_UNATTENDED");
    EXPECT_FALSE(isUnattended());
}

TEST_F(UnattendedSwitch, BoxGoesToStandardErrorWithItsTitle) {
    setenv("KAVEO_UNATTENDED", "1", 1);
    // Long enough that truncation to, say, 1024 characters would fail the exact comparison.
    std::string text(2000, 'w');
    testing::internal::CaptureStderr();
    showErrorMessageBox(("Could not load the ROM. " + text).c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not load the ROM. " + text + "\n");
}

}  // namespace
