// The controls help built from the binding maps: padding, key display names
// and the ShowControls sentence.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "config_test_support.h"

namespace {

// Checks the controls help by running config text through the real loader and comparing what is
// built from the resulting maps. helpFor writes the text to a temporary file, loads it into fresh
// state, builds the help and returns a copy. Messages are captured from SetUp on, and a successful
// load must produce none. The last test skips the file, fills one map by hand and reads the box
// text from standard error.
class ControlsHelp : public testing::Test {
protected:
    void SetUp() override {
        startCapturingMessages();
        // Remembers how full the general stack is, so TearDown can drop whatever the test pushed
        // on it.
        mark = generalStack()->current;
    }
    void TearDown() override {
        setMessageCallback(nullptr);
        popTo(generalStack(), mark);
    }
    // Loads the text as config.txt (with a ScreenScale so nothing else is said) and builds the help.
    std::string helpFor(const std::string& text) {
        std::string path = dir.file("config.txt");
        writeFile(path, text);
        TestProgram program;
        // Standard output is captured only to keep it out of the test log; the text is thrown away
        // after the load.
        testing::internal::CaptureStdout();
        bool loaded = loadConfiguration(path.c_str(), program.state);
        testing::internal::GetCapturedStdout();
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(loaded) << text;
        EXPECT_TRUE(capturedMessages().empty()) << text;
        const Input* input = &program.state->input;
        char* help = buildControlsHelpText(&input->keyBindings, &input->ctrlKeyBindings, &input->gamepadBindings);
        // The text is copied first because the help is a heap string that the caller must free.
        std::string result(help);
        freeHeapString(help);
        return result;
    }
    void* mark = nullptr;
    ConfigTempDir dir;
};

// Labels are padded to the longest one, "Game Boy Button Select" with 22 characters, so "Game Boy
// D-Pad Up" with 17 gets five spaces of padding and one more before the arrow. Plain keys come
// first, Ctrl keys follow after a blank line, and the gamepad has its own section.
TEST_F(ControlsHelp, DefaultFileOnUsLayout) {
    const char* expected =
        "Below are the keyboard and gamepad controls for Kaveo.\r\n"
        "You can pull this message up at any time with Ctrl-n.\r\n"
        "\r\n[[Keyboard]]\r\n"
        "Game Boy D-Pad Up      ->  w Key\r\n"
        "Game Boy D-Pad Down    ->  s Key\r\n"
        "Game Boy D-Pad Left    ->  a Key\r\n"
        "Game Boy D-Pad Right   ->  d Key\r\n"
        "Game Boy Button Start  ->  Enter Key\r\n"
        "Game Boy Button Select ->  \\ Key\r\n"
        "Game Boy Button A      ->  / Key\r\n"
        "Game Boy Button B      ->  . Key\r\n"
        "Emulator Rewind        ->  Left Arrow Key\r\n"
        "Debugger Step          ->  n Key\r\n"
        "Debugger Continue      ->  c Key\r\n"
        "Show Kaveo Home Path   ->  h Key\r\n"
        "Debugger Step Over     ->  o Key\r\n"
        "Debugger Step Out      ->  t Key\r\n"
        "Debugger Step Frame    ->  v Key\r\n"
        "\r\n"
        "Mute Sound             ->  Ctrl-u\r\n"
        "Pause Emulator         ->  Ctrl-p\r\n"
        "Reset Emulator         ->  Ctrl-r\r\n"
        "Show Debugger          ->  Ctrl-b\r\n"
        "Make Full Screen       ->  Ctrl-f\r\n"
        "Show This Message      ->  Ctrl-n\r\n"
        "\r\n[[Gamepad]]\r\n"
        "Game Boy D-Pad Up      ->  D-Pad Up\r\n"
        "Game Boy D-Pad Down    ->  D-Pad Down\r\n"
        "Game Boy D-Pad Left    ->  D-Pad Left\r\n"
        "Game Boy D-Pad Right   ->  D-Pad Right\r\n"
        "Game Boy Button Start  ->  Start Button\r\n"
        "Game Boy Button Select ->  Back Button\r\n"
        "Game Boy Button A      ->  A Button\r\n"
        "Game Boy Button B      ->  B Button\r\n"
        "Emulator Rewind        ->  Left Bumper\r\n";
    EXPECT_EQ(helpFor(usDefaultFile()), expected);
}

TEST_F(ControlsHelp, KeyNamesAndTheShowControlsSentence) {
    // No ShowControls key: the second sentence is left out; the width follows the longest label.
    EXPECT_EQ(helpFor("ScreenScale = 1\nMute = Key Spacebar, Gamepad RightTrigger\n"
                      "A = Key Ctrl-Left, Key \xC3\xA9, Gamepad LeftTrigger, Gamepad Guide\n"
                      "ShowControls = Gamepad Y"),
              "Below are the keyboard and gamepad controls for Kaveo.\r\n"
              "\r\n[[Keyboard]]\r\n"
              "Mute Sound        ->  Space Bar Key\r\n"
              "Game Boy Button A ->  \xC3\xA9 Key\r\n"
              "\r\n"
              "Game Boy Button A ->  Ctrl-Left Arrow\r\n"
              "\r\n[[Gamepad]]\r\n"
              "Mute Sound        ->  Right Trigger\r\n"
              "Game Boy Button A ->  Left Trigger\r\n"
              "Game Boy Button A ->  Guide Button\r\n"
              "Show This Message ->  Y Button\r\n");

    // A later Ctrl binding of ShowControls wins over a plain one; named keys show their names.
    std::string help = helpFor("ScreenScale = 1\nShowControls = Key Tab, Key Ctrl-H, Key Backspace\n");
    // The search finds the line break of the blank line before the heading, so the part compared
    // ends with the line break of the last sentence. The H in the file is shown as h.
    EXPECT_EQ(help.substr(0, help.find("\r\n[[Keyboard]]")),
              "Below are the keyboard and gamepad controls for Kaveo.\r\n"
              "You can pull this message up at any time with Ctrl-h.\r\n");
    // Tab and Backspace are neighbours here although Ctrl-H stands between them in the file,
    // because plain and Ctrl keys are listed from separate maps.
    EXPECT_NE(help.find("Show This Message ->  Tab Key\r\nShow This Message ->  Backspace Key\r\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("Show This Message ->  Ctrl-h\r\n"), std::string::npos) << help;

    // With no Ctrl binding the sentence uses the plain key, and the word Key follows its display
    // name.
    help = helpFor("ScreenScale = 1\nShowControls = Key Right\n");
    EXPECT_NE(help.find("any time with Right Arrow Key.\r\n"), std::string::npos) << help;
}

TEST_F(ControlsHelp, UnattendedRunsWriteTheBoxToStandardError) {
    // Must be set before showControlsHelp runs, as it sends the box to standard error instead of
    // waiting for someone to close it.
    setenv("KAVEO_UNATTENDED", "1", 1);
    TestProgram program;
    bindingMapInsert(&program.state->input.keyBindings, 'w', Up);
    testing::internal::CaptureStderr();
    showControlsHelp(nullptr, &program.state->input.keyBindings, &program.state->input.ctrlKeyBindings,
                     &program.state->input.gamepadBindings);
    std::string shown = testing::internal::GetCapturedStderr();
    // With only one binding, its own label sets the width. The blank line after the plain keys and
    // the gamepad heading appear even though the groups they introduce are empty, and a single
    // newline ends the output.
    EXPECT_EQ(shown,
              "Kaveo Controls: Below are the keyboard and gamepad controls for Kaveo.\r\n"
              "\r\n[[Keyboard]]\r\n"
              "Game Boy D-Pad Up ->  w Key\r\n"
              "\r\n"
              "\r\n[[Gamepad]]\r\n"
              "\n");
}

}  // namespace
