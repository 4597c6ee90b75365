// loadConfiguration: the default file on the first run (for the keyboard layout
// of the X server), the window scale, the bindings and every failure message.
#include <SDL.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "config_test_support.h"
#include "core/hardware_timing.h"

namespace {

// Video starts once per process (it takes a while under Xvfb) and stays up.
// A layout change reaches SDL as a keymap notification while events are pumped.
class VideoSession {
public:
    // The static is initialised by the first session only, so later ones reuse its result,
    // including a failure. Without a layout the keymap is left alone and layoutOk stays true.
    explicit VideoSession(const char* layout = nullptr) {
        static bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ok = started;
        if (layout) setLayout(layout);
    }
    // Puts the US layout back for the tests that follow, but only when this session asked for
    // another one.
    ~VideoSession() {
        if (changedLayout) setLayout("us");
    }
    bool ok = false;
    bool layoutOk = true;

private:
    void setLayout(const char* layout) {
        std::string command = std::string("setxkbmap ") + layout + " 2>/dev/null";
        // A missing setxkbmap command and a refused layout both give a nonzero status; the error
        // text is discarded, and the caller reports the failure through layoutOk.
        layoutOk = system(command.c_str()) == 0;
        changedLayout = true;
        // The notification arrives some time after the command has ended, so SDL gets ten rounds
        // of pumping with 10 ms pauses, about 100 ms in all, to pick up the new keymap.
        for (int i = 0; i < 10; i++) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        // Drops the events gathered while pumping so that they do not reach later code.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    bool changedLayout = false;
};

// Result of one load, together with what it wrote to standard error, which is where the controls
// help appears in unattended runs.
struct LoadOutcome {
    bool loaded;
    std::string stderrText;
};

// Captures both streams around a single call. Standard output is read only to end its capture,
// while standard error is handed back so a test can tell whether the help was shown.
LoadOutcome load(const std::string& path, ProgramState* program) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool loaded = loadConfiguration(path.c_str(), program);
    testing::internal::GetCapturedStdout();
    return {loaded, testing::internal::GetCapturedStderr()};
}

// Returns -1 for a code that is not in the map, so a missing binding shows up in a comparison as a
// plain wrong value.
int32_t boundAction(const BindingMap* map, int32_t code) {
    int32_t action = -1;
    return bindingMapFind(map, code, &action) ? action : -1;
}

// Each test gets an empty directory, a cleared message list and a stack mark. The directory lives
// as long as the fixture, so it is removed only after TearDown.
class LoadConfiguration : public testing::Test {
protected:
    void SetUp() override {
        startCapturingMessages();
        // The first run shows the controls help; unattended mode turns that box into text on
        // standard error, which load captures.
        setenv("KAVEO_UNATTENDED", "1", 1);
        mark = generalStack()->current;
    }
    void TearDown() override {
        setMessageCallback(nullptr);
        // Releases everything the loads pushed since SetUp, so one test cannot use up the general
        // stack for the next.
        popTo(generalStack(), mark);
    }
    void* mark = nullptr;
    ConfigTempDir dir;
};

TEST_F(LoadConfiguration, FirstRunOnUsLayoutWritesTheDefaultFileAndShowsTheHelpOnce) {
    VideoSession video;
    ASSERT_TRUE(video.ok && video.layoutOk);
    TestProgram program;
    std::string path = dir.file("config.txt");
    // The directory is new and holds no config.txt, which is what makes this a first run.
    LoadOutcome outcome = load(path, program.state);
    ASSERT_TRUE(outcome.loaded);
    EXPECT_TRUE(capturedMessages().empty());

    const char* us[19] = {"w", "s", "a", "d", "\\", "/", ".", "n", "c", "u",
                          "p", "r", "b", "f", "h", "n", "o", "t", "v"};
    std::string written = readFile(path);
    EXPECT_EQ(written, defaultFileWith(us));
    // The 580-character template, the three run-control lines (81) and the
    // timing line (20), less one per key.
    EXPECT_EQ(written.size(), 580u + 81u - 19u + 20u);
    EXPECT_EQ(program.state->screenScale, 4);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // output begins with this text.
    EXPECT_EQ(outcome.stderrText.rfind("Kaveo Controls: Below are the keyboard and gamepad controls", 0), 0u)
        << outcome.stderrText;

    const Input* input = &program.state->input;
    EXPECT_EQ(boundAction(&input->keyBindings, 'w'), Up);
    EXPECT_EQ(boundAction(&input->keyBindings, '\\'), Select);
    EXPECT_EQ(boundAction(&input->keyBindings, SDLK_RETURN), Start);
    EXPECT_EQ(boundAction(&input->keyBindings, SDLK_LEFT), Rewind);
    // The letter n is bound twice in the default file, plain for DebuggerStep and with Ctrl for
    // ShowControls. The two live in different maps, so both must be found.
    EXPECT_EQ(boundAction(&input->keyBindings, 'n'), DebuggerStep);
    EXPECT_EQ(boundAction(&input->ctrlKeyBindings, 'n'), ShowControls);
    EXPECT_EQ(boundAction(&input->ctrlKeyBindings, 'u'), Mute);
    EXPECT_EQ(boundAction(&input->keyBindings, 'o'), DebuggerStepOver);
    EXPECT_EQ(boundAction(&input->keyBindings, 't'), DebuggerStepOut);
    EXPECT_EQ(boundAction(&input->keyBindings, 'v'), DebuggerStepFrame);
    EXPECT_EQ(boundAction(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_BACK), Select);
    // The name LeftBumper in the file stands for the button SDL calls the left shoulder.
    EXPECT_EQ(boundAction(&input->gamepadBindings, SDL_CONTROLLER_BUTTON_LEFTSHOULDER), Rewind);

    // The second run reads the file it wrote, rewrites nothing and shows no help.
    TestProgram second;
    LoadOutcome again = load(path, second.state);
    ASSERT_TRUE(again.loaded);
    // Empty output shows that the help belongs to the first run alone; it is not repeated once the
    // file exists.
    EXPECT_EQ(again.stderrText, "");
    EXPECT_EQ(readFile(path), written);
    EXPECT_EQ(second.state->screenScale, 4);
}

TEST_F(LoadConfiguration, DefaultFileFollowsTheKeyboardLayout) {
    struct LayoutCase {
        const char* layout;
        const char* keys[19];
    };
    // The keys stand in the order defaultFileWith expects, so Up, Left, Select, A and B are at
    // positions 0, 2, 4, 5 and 6.
    const LayoutCase layouts[] = {
        // French: W and A produce z and q; the punctuation keys give *, ! and :.
        {"fr", {"z", "s", "q", "d", "*", "!", ":", "n", "c", "u", "p", "r", "b", "f", "h", "n", "o", "t", "v"}},
        // German: the backslash and slash positions give # and -.
        {"de", {"w", "s", "a", "d", "#", "-", ".", "n", "c", "u", "p", "r", "b", "f", "h", "n", "o", "t", "v"}},
    };
    for (const LayoutCase& layout : layouts) {
        // The session lives for one round of the loop; its destructor restores the US layout
        // before the next round or the next test.
        VideoSession video(layout.layout);
        ASSERT_TRUE(video.ok) << layout.layout;
        // The suite's own X server takes keymap changes; one that does not is a failure.
        ASSERT_TRUE(video.layoutOk) << "setxkbmap " << layout.layout;
        // Confirms that SDL has really taken the new layout. On a US keyboard this key gives a
        // slash, so an unchanged keymap stops the test here and not in a confusing text difference
        // below.
        ASSERT_NE(SDL_GetKeyFromScancode(SDL_SCANCODE_SLASH), (SDL_Keycode)'/') << "layout " << layout.layout;
        // Each layout has its own file name, because a file left by the previous round would be
        // read instead of a default being written.
        std::string path = dir.file((std::string(layout.layout) + ".txt").c_str());
        TestProgram program;
        LoadOutcome outcome = load(path, program.state);
        EXPECT_TRUE(outcome.loaded) << layout.layout;
        EXPECT_EQ(readFile(path), defaultFileWith(layout.keys)) << layout.layout;
        EXPECT_TRUE(capturedMessages().empty()) << layout.layout;
    }
}

// A layout given as a table: what a key produces decides the text, and keys
// with no character, a digit or a blank get the fallback.
int32_t madeUpLayout(int32_t scancode) {
    // Stands in for SDL's lookup. It returns a key code, which for a printable key is its Unicode
    // code point; SDLK_F13 is a code built from a scancode and names no character.
    switch (scancode) {
        case SDL_SCANCODE_W: return 'Z';                // upper case is written in lower case
        case SDL_SCANCODE_A: return 'q';
        case SDL_SCANCODE_BACKSLASH: return 0xE9;       // e acute, written as UTF-8
        case SDL_SCANCODE_SLASH: return 0x20AC;         // the euro sign
        case SDL_SCANCODE_PERIOD: return ',';
        case SDL_SCANCODE_N: return SDLK_F13;           // no character: fallback n
        case SDL_SCANCODE_C: return '4';                // a digit: fallback c
        case SDL_SCANCODE_U: return ' ';                // a blank: fallback u
        case SDL_SCANCODE_H: return '=';
        // Keys not listed come from the active layout, so the expected letters for them, such as s
        // and d, rely on the US keymap.
        default: return SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    }
}

TEST_F(LoadConfiguration, DefaultTextWritesWhatEachKeyProduces) {
    VideoSession video;
    ASSERT_TRUE(video.ok);
    // Positions 7, 8 and 9 hold n, c and u, the fallbacks for the function key, the digit and the
    // blank. Select and A hold the UTF-8 bytes of 0xE9 and 0x20AC.
    const char* keys[19] = {"z", "s", "q", "d", "\xC3\xA9", "\xE2\x82\xAC", ",", "n", "c", "u",
                            "p", "r", "b", "f", "=", "n", "o", "t", "v"};
    char* text = formatDefaultConfig(madeUpLayout);
    std::string expected = defaultFileWith(keys);
    // The string is built from the array's own count, so the comparison also catches a count that
    // is too long or too short, which reading up to a NUL would hide.
    ASSERT_EQ(std::string(text, arrayCount(text)), expected);

    // Such a file reads back, binding exactly those characters.
    std::string path = dir.file("config.txt");
    writeFile(path, expected);
    TestProgram program;
    ASSERT_TRUE(load(path, program.state).loaded);
    const Input* input = &program.state->input;
    EXPECT_EQ(boundAction(&input->keyBindings, 'z'), Up);
    // Bindings are stored by code point and not by byte: C3 A9 in the file becomes 0xE9, and E2 82
    // AC becomes 0x2000 + 0x80 + 0x2C = 0x20AC.
    EXPECT_EQ(boundAction(&input->keyBindings, 0xE9), Select);
    EXPECT_EQ(boundAction(&input->keyBindings, 0x20AC), A);
    EXPECT_EQ(boundAction(&input->keyBindings, ','), B);
    EXPECT_EQ(boundAction(&input->keyBindings, '='), ShowHomePath);
    EXPECT_EQ(boundAction(&input->ctrlKeyBindings, 'u'), Mute);
}

TEST_F(LoadConfiguration, KeysWithoutAUsableCharacterGetTheFallback) {
    VideoSession video;
    ASSERT_TRUE(video.ok);
    // The fallback x differs from what the key produces, so getting w proves that the key's own
    // character was used. The other three must return their fallback.
    EXPECT_STREQ(keyNameForScancode(SDL_SCANCODE_W, 'x').text, "w");
    EXPECT_STREQ(keyNameForScancode(SDL_SCANCODE_F1, 'q').text, "q");    // no character at all
    EXPECT_STREQ(keyNameForScancode(SDL_SCANCODE_1, 'k').text, "k");     // a digit cannot be bound
    EXPECT_STREQ(keyNameForScancode(SDL_SCANCODE_SPACE, 'j').text, "j"); // a blank would not read back
}

// A null message means the exact wording is not compared; the file must still fail with one
// message that contains "Exiting...".
struct MessageCase {
    const char* text;
    const char* message;
};

TEST_F(LoadConfiguration, BadFilesFailWithTheirMessage) {
    VideoSession video;
    // Lines and columns count from 1, and a tab counts as one column: two leading spaces put
    // ScreenScale at column 3, one tab puts Rewind at column 2. Names and keys are quoted as the
    // file spells them, although matching ignores case and takes command-u for Ctrl-U. 4294967296
    // is 2 to the power 32, one more than an unsigned 32-bit number can hold.
    const MessageCase cases[] = {
        {"ScreenScale = 2, 3", "ScreenScale config option must only take one value. Exiting..."},
        {"Up = Key W\n  ScreenScale = 0",
         "'ScreenScale' at line: 2, column 3 in config.txt must be bound to a number greater than 0. Exiting..."},
        {"screenSCALE = Key W",
         "'screenSCALE' at line: 1, column 1 in config.txt must be bound to a number greater than 0. Exiting..."},
        {"Up = Key W\nDown = Key W",
         "In config.txt: 'Key W' cannot be bound multiple to emulator actions ('Up' and 'Down'). Exiting..."},
        {"Up = Key W, Key W",
         "In config.txt: 'Key W' cannot be bound multiple to emulator actions ('Up' and 'Up'). Exiting..."},
        {"Mute = Key Ctrl-U\nReset = Key command-u",
         "In config.txt: 'Key command-u' cannot be bound multiple to emulator actions ('Mute' and 'Reset'). "
         "Exiting..."},
        {"Up = Gamepad Up\nDown = Gamepad Up",
         "In config.txt: 'Gamepad Up' cannot be bound multiple to emulator actions ('Up' and 'Down'). Exiting..."},
        {"Start = Key Enter\nA = Key enter",
         "In config.txt: 'Key enter' cannot be bound multiple to emulator actions ('Start' and 'A'). Exiting..."},
        {"Up = Key \xC3\xA9\nDown = Key \xC3\xA9",
         "In config.txt: 'Key \xC3\xA9' cannot be bound multiple to emulator actions ('Up' and 'Down'). Exiting..."},
        {"Up = Key W\n\tRewind = 3",
         "'Rewind' at line: 2, column 2 in config.txt must be bound to a gamepad or key mapping. Exiting..."},
        {"Up = Key 5", nullptr},
        {"Up =\n", "Unexpected new line in config.txt on line 1:\r\n\r\nUp =\r\n\r\nExiting..."},
        {"ScreenScale = 4294967296", nullptr},
        {"\x7F" "ELF\x02\x01\x01", nullptr},
    };
    for (const MessageCase& c : cases) {
        // The list would otherwise keep the messages of earlier cases, and the count of one below
        // would fail.
        capturedMessages().clear();
        std::string path = dir.file("config.txt");
        writeFile(path, c.text);
        // Fresh state for each case, since bindings left by an earlier one would count as
        // duplicates.
        TestProgram program;
        LoadOutcome outcome = load(path, program.state);
        EXPECT_FALSE(outcome.loaded) << c.text;
        // Must stop the test when it fails, because the lines below read element 0.
        ASSERT_EQ(capturedMessages().size(), 1u) << c.text;
        if (c.message) {
            EXPECT_EQ(capturedMessages()[0], c.message) << c.text;
        }
        EXPECT_NE(capturedMessages()[0].find("Exiting..."), std::string::npos) << capturedMessages()[0];
        EXPECT_EQ(readFile(path), c.text) << "an existing file is never rewritten";
    }
}

TEST_F(LoadConfiguration, BinaryFileWithNulBytesFails) {
    VideoSession video;
    std::string path = dir.file("config.txt");
    // The length is given because the text contains NUL bytes, at which the plain constructor
    // would stop. It is 10 for "Up = Key W", 4 for the odd bytes, 1 for the newline and 12 for the
    // second line, 27 in all.
    writeFile(path, std::string("Up = Key W\0\0\x01\xFF\nDown = Key S", 27));
    TestProgram program;
    EXPECT_FALSE(load(path, program.state).loaded);
    ASSERT_EQ(capturedMessages().size(), 1u);
    EXPECT_EQ(capturedMessages()[0],
              "Invalid value '?' in config.txt on line 1 -- Text after a NUL character (the file may be damaged)."
              "\r\n\r\nUp = Key W<<?>>?\x01\xFF\r\n\r\nExiting...");
}

TEST_F(LoadConfiguration, AByteOrderMarkAndNulPaddingAtTheEndAreNoText) {
    VideoSession video;
    std::string path = dir.file("config.txt");
    // As an editor saves it with a byte-order mark, then a crash pads it with NULs.
    writeFile(path, "\xEF\xBB\xBFUp = Key W\r\nScreenScale = 2\r\n" + std::string(4096, '\0'));
    TestProgram program;
    ASSERT_TRUE(load(path, program.state).loaded);
    EXPECT_TRUE(capturedMessages().empty());
    // The scale stands on the last line before the padding, so reading it correctly shows that the
    // NULs did not spoil the end of the text.
    EXPECT_EQ(program.state->screenScale, 2);
    // Up directly follows the byte-order mark; had the mark been taken as part of the word, this
    // binding would be missing.
    EXPECT_EQ(boundAction(&program.state->input.keyBindings, 'w'), Up);
}

TEST_F(LoadConfiguration, KeysBoundWithAndWithoutCtrlDoNotClash) {
    VideoSession video;
    std::string path = dir.file("config.txt");
    // W is used plain and with Ctrl, which is allowed because duplicates are looked for within one
    // map. ScreenScale may be repeated, unlike a key.
    writeFile(path, "Up = Key W\nMute = Key Ctrl-W\nScreenScale = 2\nScreenScale = 3");
    TestProgram program;
    LoadOutcome outcome = load(path, program.state);
    ASSERT_TRUE(outcome.loaded);
    EXPECT_TRUE(capturedMessages().empty());
    EXPECT_EQ(program.state->screenScale, 3);  // a later line overrides an earlier one
    EXPECT_EQ(boundAction(&program.state->input.keyBindings, 'w'), Up);
    EXPECT_EQ(boundAction(&program.state->input.ctrlKeyBindings, 'w'), Mute);
}

TEST_F(LoadConfiguration, AFileWrittenBeforeTheRunControlsLoadsUnchangedAndTheirLinesAddThem) {
    VideoSession video;
    std::string path = dir.file("config.txt");
    std::string old = usDefaultFile();
    // The longer name is searched for because DebuggerStep on its own occurs earlier in the file.
    size_t runControls = old.find("DebuggerStepOver");
    // This finds the line break of the blank line before the heading, so the erase takes the three
    // run-control lines with their own line breaks and leaves the blank line in place.
    size_t misc = old.find("\r\n//Misc");
    ASSERT_NE(runControls, std::string::npos);
    old.erase(runControls, misc - runControls);
    writeFile(path, old);
    TestProgram program;
    ASSERT_TRUE(load(path, program.state).loaded);
    EXPECT_EQ(readFile(path), old) << "an existing file is never rewritten";
    // Passing null for the action asks only whether the key is bound. The loader must not add the
    // absent controls by itself.
    EXPECT_FALSE(bindingMapFind(&program.state->input.keyBindings, 'o', nullptr));

    // The lines the README gives, added by hand.
    writeFile(path, old + "\r\nDebuggerStepOver = Key o\r\nDebuggerStepOut = Key t\r\nDebuggerStepFrame = Key v\r\n");
    // A second state, so the three keys can only come from the lines just added. Those begin with
    // a line break because the old text ends without one.
    TestProgram added;
    ASSERT_TRUE(load(path, added.state).loaded);
    EXPECT_TRUE(capturedMessages().empty());
    EXPECT_EQ(boundAction(&added.state->input.keyBindings, 'o'), DebuggerStepOver);
    EXPECT_EQ(boundAction(&added.state->input.keyBindings, 't'), DebuggerStepOut);
    EXPECT_EQ(boundAction(&added.state->input.keyBindings, 'v'), DebuggerStepFrame);
}

// Timing takes Specified or Hardware in any case, a later line overriding an
// earlier one; a file without it (every file written before it) starts the
// machine in the specified model; anything else is refused with its place.
TEST_F(LoadConfiguration, TimingChoosesTheModelTheMachineStartsIn) {
    VideoSession video;
    // The model is compared only when the file loads; the -1 in the failing cases is never looked
    // at.
    struct TimingCase {
        const char* text;
        int32_t model;
        const char* message;  // null: loads
    } cases[] = {
        {"ScreenScale = 2", TimingSpecified, nullptr},
        {"ScreenScale = 2\r\nTiming = Specified", TimingSpecified, nullptr},
        {"ScreenScale = 2\r\nTiming = Hardware", TimingHardware, nullptr},
        {"ScreenScale = 2\r\ntiming = HARDWARE", TimingHardware, nullptr},
        {"ScreenScale = 2\r\nTiming = Hardware\r\nTiming = Specified", TimingSpecified, nullptr},
        {"ScreenScale = 2\r\nTiming = Cycle",
         -1, "'Timing' at line: 2, column 1 in config.txt must be Specified or Hardware. Exiting..."},
        {"ScreenScale = 2\r\nTiming = 1",
         -1, "'Timing' at line: 2, column 1 in config.txt must be Specified or Hardware. Exiting..."},
        {"ScreenScale = 2\r\nTiming = Hardware, Specified",
         -1, "'Timing' at line: 2, column 1 in config.txt must be Specified or Hardware. Exiting..."},
        {"ScreenScale = 2\r\nTiming = Key H",
         -1, "'Timing' at line: 2, column 1 in config.txt must be Specified or Hardware. Exiting..."},
        {"ScreenScale = 2\r\nTiming = Hardwares",
         -1, "'Timing' at line: 2, column 1 in config.txt must be Specified or Hardware. Exiting..."},
    };
    // The cases share one file name, and each write replaces the previous text completely.
    // ScreenScale is present in all of them, so the notice about a missing scale cannot add a
    // message.
    for (const TimingCase& c : cases) {
        capturedMessages().clear();
        std::string path = dir.file("config.txt");
        writeFile(path, c.text);
        TestProgram program;
        LoadOutcome outcome = load(path, program.state);
        // A case must load exactly when it has no message.
        EXPECT_EQ(outcome.loaded, c.message == nullptr) << c.text;
        if (c.message) {
            // A single message is expected even for a list such as "Hardware, Specified", where
            // both values are valid on their own: the option takes one value.
            ASSERT_EQ(capturedMessages().size(), 1u) << c.text;
            EXPECT_EQ(capturedMessages()[0], c.message) << c.text;
        } else {
            EXPECT_TRUE(capturedMessages().empty()) << c.text;
            EXPECT_EQ(program.state->timingModel, c.model) << c.text;
        }
    }
}

TEST_F(LoadConfiguration, MissingScreenScaleFallsBackToFourWithANotice) {
    VideoSession video;
    // A file with bindings only, an empty file and a file holding just a comment are all valid;
    // they merely lack a scale.
    const char* texts[] = {"Up = Key W", "", "// nothing but a comment\r\n"};
    for (const char* text : texts) {
        capturedMessages().clear();
        std::string path = dir.file("config.txt");
        writeFile(path, text);
        TestProgram program;
        LoadOutcome outcome = load(path, program.state);
        // The message is a notice and not a failure, so the load succeeds although something was
        // reported.
        EXPECT_TRUE(outcome.loaded) << text;
        ASSERT_EQ(capturedMessages().size(), 1u);
        EXPECT_EQ(capturedMessages()[0], "ScreenScale not found in config.txt.  Defaulting to a ScreenScale of 4.");
        EXPECT_EQ(program.state->screenScale, 4);
    }
}

TEST_F(LoadConfiguration, UnreadableOrUnwritablePlacesFail) {
    VideoSession video;
    // Permission bits do not stop root from reading a file, so the way to provoke a read error
    // depends on who runs the tests.
    if (geteuid() == 0) {
        // Root reads and writes everything; a directory in the file's place still cannot be read.
        std::string path = dir.file("config.txt");
        // Opening or reading a directory as a file fails for root too. Only the start of the
        // message is compared, which leaves the system's reason open.
        mkdir(path.c_str(), 0700);
        TestProgram program;
        EXPECT_FALSE(load(path, program.state).loaded);
        ASSERT_EQ(capturedMessages().size(), 1u);
        EXPECT_EQ(capturedMessages()[0].rfind("Failed to read config.txt. Reason: ", 0), 0u) << capturedMessages()[0];
    } else {
        std::string path = dir.file("config.txt");
        writeFile(path, "Up = Key W");
        // Mode 0 takes away the owner's read permission as well. The clean-up can still delete the
        // file, because that depends on the permissions of its directory.
        chmod(path.c_str(), 0);
        TestProgram program;
        EXPECT_FALSE(load(path, program.state).loaded);
        ASSERT_EQ(capturedMessages().size(), 1u);
        EXPECT_EQ(capturedMessages()[0], "Failed to read config.txt. Reason: Permission denied. Exiting...");
    }
    // The second half counts its messages from zero again.
    capturedMessages().clear();
    // The file does not exist, so the loader tries to write a default one, and that fails because
    // the parent directory is missing too.
    std::string missingDirectory = dir.file("no-such-directory/config.txt");
    TestProgram program;
    EXPECT_FALSE(load(missingDirectory, program.state).loaded);
    ASSERT_EQ(capturedMessages().size(), 1u);
    EXPECT_EQ(capturedMessages()[0].rfind("Failed to save default config file. Reason: ", 0), 0u)
        << capturedMessages()[0];
}

TEST_F(LoadConfiguration, EnormousFileIsRefusedWithAMessage) {
    VideoSession video;
    std::string path = dir.file("config.txt");
    {
        // Larger than the general stack: the read itself is refused.
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Seeking past the end and writing one byte gives a file of GeneralStackSize + 4097 bytes
        // without writing the gap, so the test stays quick and usually needs little disk space.
        fseek(file, GeneralStackSize + 4096, SEEK_SET);
        fputc('x', file);
        // The byte is buffered until the file is closed, so the file reaches its full size only
        // here, before the load.
        fclose(file);
    }
    TestProgram program;
    EXPECT_FALSE(load(path, program.state).loaded);
    ASSERT_EQ(capturedMessages().size(), 1u);
    // The refusal is reported like any other read error, and the test goes on running afterwards,
    // so an oversized file ends in a message and not in an abort.
    EXPECT_EQ(capturedMessages()[0].rfind("Failed to read config.txt. Reason: ", 0), 0u) << capturedMessages()[0];
}

}  // namespace
