// The config.txt grammar: one row per text with the entries it gives, or the
// status, line and marked token of its failure; then the failure messages.
#include <gtest/gtest.h>

#include <string>

#include "config/config_parser.h"
#include "config_test_support.h"
#include "foundation/text.h"

namespace {

using namespace std::string_literals;

// Gives each kind of value its own prefix, so that a number, a word, a button and a key cannot be
// mistaken for one another in an expected text. Whatever is not one of the first three kinds is
// described as a key.
std::string describeValue(const ConfigValue& value) {
    std::string text;
    if (value.kind == ConfigValue_Number) return "num " + std::to_string(value.number);
    // The word is taken by pointer and length and keeps the spelling of the input, so "Hardware"
    // stays capitalised while option names come out in lower case.
    if (value.kind == ConfigValue_Word) return "word " + std::string(value.text, (size_t)value.textLength);
    if (value.kind == ConfigValue_Gamepad) return std::string("pad ") + gamepadButtonNames[(int)value.button];
    text = "key ";
    if (value.hasCtrl) text += "ctrl-";
    // Must come before the byte loop: for a named key keyCode is an index into namedKeyNames,
    // otherwise it holds the bytes of a character.
    if (value.keyIsNamed) return text + "<" + namedKeyNames[value.keyCode] + ">";
    // Unpacks from the lowest byte up and skips zero bytes: 0xA9C3 gives C3, then A9, the UTF-8
    // order of the character.
    for (int i = 0; i < 4; i++) {
        char byte = (char)((uint32_t)value.keyCode >> (8 * i));
        if (byte) text += byte;
    }
    return text;
}

// "option@line:column=value,value;..." on success, "status S line L 'token'" on failure.
std::string describe(const ConfigParseResult& result) {
    // After a failure only the status, the line and the token are described; entries parsed before
    // it are left out.
    if (result.status != ConfigStatus_OK) {
        std::string text = "status " + std::to_string(result.status) + " line " + std::to_string(result.errorLine);
        if (result.errorTokenStart) {
            text += " '" + std::string(result.errorTokenStart, result.errorTokenEnd - result.errorTokenStart) + "'";
        }
        return text;
    }
    std::string text;
    for (int64_t i = 0; i < result.entryCount; i++) {
        const ConfigEntry& entry = result.entries[i];
        if (i) text += ";";
        text += std::string(configOptionNames[(int)entry.option]) + "@" + std::to_string(entry.line) + ":" +
                std::to_string(entry.column) + "=";
        for (int64_t v = 0; v < entry.valueCount; v++) {
            if (v) text += ",";
            text += describeValue(entry.values[v]);
        }
    }
    return text;
}

// Passes the length separately, so NUL bytes inside the text reach the parser. The description is
// a string of its own and is built before freeConfigParse releases the result.
std::string parse(const std::string& text) {
    ConfigParseResult result;
    parseConfigText(&result, text.c_str(), (int64_t)text.size());
    std::string described = describe(result);
    freeConfigParse(&result);
    return described;
}

// Both members are plain C strings, so a row ends at its first NUL. The expected text has the
// format that describe produces.
struct ParserCase {
    const char* text;
    const char* expected;
};

TEST(ConfigParser, LinesGiveEntriesOrTheFailingToken) {
    const ParserCase cases[] = {
        {"Up = Key W, Gamepad Up", "up@1:1=key w,pad up"},
        {"UP = KEY w", "up@1:1=key w"},
        {"Select = Key \\", "select@1:1=key \\"},
        {"A = Key ,", "a@1:1=key ,"},
        {"B = Key =", "b@1:1=key ="},
        {"Mute = Key Command-U", "mute@1:1=key ctrl-u"},
        {"Mute = Key Ctrl-U", "mute@1:1=key ctrl-u"},
        {"mute = key CTRL-u", "mute@1:1=key ctrl-u"},
        {"Up = Key 5", "status 4 line 1 '5'"},
        {"Up = Key W Gamepad Up", "status 10 line 1 'Gamepad'"},
        {"Up =\nDown = Key S", "status 9 line 1"},
        {"Up =", "status 1 line 1 '='"},
        {"Foo = Key W", "status 3 line 1 'Foo'"},
        {"= Key W", "status 2 line 1 '='"},
        {"Up = Keyboard W", "status 7 line 1 'board'"},
        // Named keys, every gamepad button family, numbers.
        {"Start = Key Enter, Key BACKSPACE, Key tab, Key Spacebar",
         "start@1:1=key <enter>,key <backspace>,key <tab>,key <spacebar>"},
        {"Rewind = Key Left, Key Ctrl-Right, Gamepad LeftBumper, Gamepad righttrigger",
         "rewind@1:1=key <left>,key ctrl-<right>,pad leftbumper,pad righttrigger"},
        {"ShowDebugger = Gamepad Guide, Gamepad Back, Gamepad y", "showdebugger@1:1=pad guide,pad back,pad y"},
        {"ScreenScale = 4", "screenscale@1:1=num 4"},
        // A word is a value of Timing's only.
        {"Timing = Hardware", "timing@1:1=word Hardware"},
        {"Timing = specified, Key W", "timing@1:1=word specified,key w"},
        {"ScreenScale = Hardware", "status 1 line 1 'Hardware'"},
        {"ScreenScale = 2147483647", "screenscale@1:1=num 2147483647"},
        {"ScreenScale = 2147483648", "status 11 line 1 '2147483648'"},
        {"ScreenScale = 99999999999999999999999", "status 11 line 1 '99999999999999999999999'"},
        {"Up = Key 99999999999", "status 4 line 1 '99999999999'"},
        // Other failures of the grammar.
        {"Up Key W", "status 5 line 1 'Key'"},
        {"Up = Gamepad Foo", "status 8 line 1 'Foo'"},
        {"Up = Gamepad", "status 8 line 1 'Gamepad'"},
        {"Up = Gamepad ,", "status 8 line 1 ','"},
        {"Up = Key", "status 7 line 1 'Key'"},
        {"Up = Key Foo", "status 7 line 1 'Foo'"},
        {"Up = Key W,", "status 1 line 1 ','"},
        {"Up = Key W,\n", "status 9 line 1"},
        {"Up = Key W,,Key S", "status 1 line 1 ','"},
        {"Up = W", "status 1 line 1 'W'"},
        {"Up\n", "status 9 line 1"},
        {"Up = Key W\nDown = Key 5", "status 4 line 2 '5'"},
        {"_x = Key W", "status 3 line 1 '_x'"},
        {"Up = Key W = Key S", "status 10 line 1 '='"},
        // UTF-8 characters are keys; broken sequences are not.
        {"Up = Key \xC3\xA9", "up@1:1=key \xC3\xA9"},
        {"Up = Key \xE2\x82\xAC", "up@1:1=key \xE2\x82\xAC"},
        {"Up = Key \xF0\x9F\x98\x80", "up@1:1=key \xF0\x9F\x98\x80"},
        {"Up = Key \xC3\xA9, Key \xC3\x89", "up@1:1=key \xC3\xA9,key \xC3\x89"},
        {"Up = Key \xFF", "status 7 line 1 '\xFF'"},
        {"Up = Key \xC3", "status 7 line 1 '\xC3'"},
        {"Up = Key \xED\xA0\x80", "status 7 line 1 '\xED\xA0\x80'"},
        {"Up = Key \xC0\xAF", "status 7 line 1 '\xC0\xAF'"},
        {"\xC3\xA9 = Key W", "status 2 line 1 '\xC3\xA9'"},
        // Comments, blank lines, line breaks of every kind, tabs.
        {"", ""},
        {"\n\r\n  \t\n", ""},
        {"// only a comment", ""},
        {"//See README.md\r\n\r\nUp = Key W // trailing comment\r\n// last", "up@3:1=key w"},
        {"Up = Key W\r\n\r\nDown = Key S\r\n", "up@1:1=key w;down@3:1=key s"},
        {"Up = Key W\rDown = Key S\n\rLeft = Key A", "up@1:1=key w;down@2:1=key s;left@4:1=key a"},
        {"\tUp\t=\tKey\tW", "up@1:2=key w"},
        {"\t\tUp = Key W\n  \tDown = Key S", "up@1:3=key w;down@2:4=key s"},
        {"Up = Key W,\tGamepad Up", "up@1:1=key w,pad up"},
        {"Up = Key/", "up@1:1=key /"},
        {"Up = Key //comment", "status 7 line 1 'Key'"},
        {"Up=Key W,Gamepad A", "up@1:1=key w,pad a"},
    };
    for (const ParserCase& c : cases) {
        // All rows share this line, so the printed text is what identifies a failing one.
        EXPECT_EQ(parse(c.text), c.expected) << "text: " << c.text;
    }
}

// Texts with NUL bytes or a byte-order mark, which the table above cannot hold.
TEST(ConfigParser, PaddingNulsEndTheTextAndANulBeforeMoreTextIsAnError) {
    // The s suffix makes a std::string from the whole literal, including its NULs; without it the
    // string would stop at the first one. One literal is split after \xBF because a hex escape
    // takes every hex digit that follows, and the D of "Down" is one.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        // NULs that only pad the end, as a crash can leave a file.
        {"Up = Key W\0\0\0\0"s, "up@1:1=key w"},
        {"Up = Key W\r\n\0"s, "up@1:1=key w"},
        {"\0"s, ""},
        {"Up =\0\0"s, "status 1 line 1 '='"},
        // Text after a NUL: the file is damaged or cut short, never read as complete.
        {"Up = Key W\0Down = Key S"s, "status 12 line 1 '\0'"s},
        {"Up = Key W\n\0\0x"s, "status 12 line 2 '\0'"s},
        {"Up = \0Key W"s, "status 12 line 1 '\0'"s},
        {"// a comment\0 Up = Key W"s, "status 12 line 1 '\0'"s},
        {"\0\0\0\0\x01"s, "status 12 line 1 '\0'"s},
        // A failure before the NUL is the one reported.
        {"Up = Key 5\0x"s, "status 4 line 1 '5'"},
        {"Up =\n\0x"s, "status 9 line 1"},
        // A UTF-8 byte-order mark at the start is skipped; anywhere else it is text.
        {"\xEF\xBB\xBFUp = Key W", "up@1:1=key w"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFUp = Key W", "status 2 line 1 '\xEF\xBB\xBF'"},
        {"Up = Key W\n\xEF\xBB\xBF" "Down = Key S", "status 2 line 2 '\xEF\xBB\xBF'"},
        {"\xEF\xBB\xBFUp = Key W\0\0"s, "up@1:1=key w"},
    };
    // The marked token in a status 12 row is the NUL byte itself, so those expected texts need the
    // s suffix too.
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.expected) << "text: " << c.text;
    }
}

TEST(ConfigParser, TextAfterANulIsReportedWithTheLineItStandsOn) {
    // Must run before the report, so that the message lands in capturedMessages. Clearing the
    // callback at the end undoes it for later tests.
    startCapturingMessages();
    // The damage is on the second of three lines, so the test shows that the right line is both
    // counted and quoted.
    const std::string text = "Up = Key W\r\nDown = Key S\0\0garbage\r\nLeft = Key A"s;
    ConfigParseResult result;
    parseConfigText(&result, text.c_str(), (int64_t)text.size());
    ASSERT_EQ(result.status, ConfigStatus_TextAfterNul);
    // The report also writes a status line to standard output, which is captured to be compared.
    testing::internal::CaptureStdout();
    reportConfigParseError(configStatusReason(result.status), &result);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ERROR: Parser config status: 12\n", 0), 0u);
    ASSERT_EQ(capturedMessages().size(), 1u);
    // NULs are shown as question marks. Only the first is marked; the second follows as ordinary
    // text, and the lines around the failing one are not quoted.
    EXPECT_EQ(capturedMessages()[0],
              "Invalid value '?' in config.txt on line 2 -- Text after a NUL character (the file may be damaged)."
              "\r\n\r\nDown = Key S<<?>>?garbage\r\n\r\nExiting...");
    freeConfigParse(&result);
    setMessageCallback(nullptr);
}

TEST(ConfigParser, ValueTextsRunFromKeywordToLastToken) {
    // The uneven spacing is deliberate: blanks inside a value must survive in its text, while
    // those around the commas must not.
    const std::string text = "Mute = Key   Ctrl-U ,Gamepad  Up, 12";
    ConfigParseResult result;
    parseConfigText(&result, text.c_str(), (int64_t)text.size());
    ASSERT_EQ(result.status, ConfigStatus_OK);
    // Asserted, not just expected, because the lines below index the entry; the same holds for
    // valueCount.
    ASSERT_EQ(result.entryCount, 1);
    const ConfigEntry& entry = result.entries[0];
    // The name keeps the spelling of the file, unlike the lower-case name that describe takes from
    // configOptionNames.
    EXPECT_EQ(std::string(entry.name, entry.nameLength), "Mute");
    ASSERT_EQ(entry.valueCount, 3);
    EXPECT_EQ(std::string(entry.values[0].text, entry.values[0].textLength), "Key   Ctrl-U");
    EXPECT_EQ(std::string(entry.values[1].text, entry.values[1].textLength), "Gamepad  Up");
    // A bare number is a valid value to the parser even for Mute, which is otherwise mapped to
    // keys and buttons.
    EXPECT_EQ(std::string(entry.values[2].text, entry.values[2].textLength), "12");
    freeConfigParse(&result);
}

TEST(ConfigParser, CharacterKeyCodesArePackedLowestByteFirst) {
    // In "Key ,," the first comma is the key and the second separates the values.
    const std::string text = "A = Key ,, Key \xC3\xA9, Key \\";
    ConfigParseResult result;
    parseConfigText(&result, text.c_str(), (int64_t)text.size());
    ASSERT_EQ(result.status, ConfigStatus_OK);
    const ConfigValue* values = result.entries[0].values;
    EXPECT_EQ(values[0].keyCode, 44);
    // The character's bytes are C3 A9. With the first one lowest, that makes 0xA9C3.
    EXPECT_EQ(values[1].keyCode, 0xA9C3);
    // utf8Decode takes the packed form: the low bits 0x03 of C3, shifted left by six, joined with
    // 0x29 from A9 give 0xE9.
    EXPECT_EQ(utf8Decode((uint32_t)values[1].keyCode), 0xE9u);
    EXPECT_EQ(values[2].keyCode, '\\');
    freeConfigParse(&result);
}

// Pairs a config text with the complete message it must produce, not just a part of it.
struct ReportCase {
    const char* text;
    const char* message;
};

TEST(ConfigParser, FailureMessagesMarkTheToken) {
    startCapturingMessages();
    const ReportCase cases[] = {
        {"Up = Key W Gamepad Up",
         "Invalid value 'Gamepad' in config.txt on line 1 -- Comma expected here.\r\n\r\n"
         "Up = Key W <<Gamepad>> Up\r\n\r\nExiting..."},
        {"// c\r\nUp = Key W\r\nDown = Key 5 // five\r\nLeft = Key A",
         "Invalid value '5' in config.txt on line 3 -- Mapping to a number key is not supported.\r\n\r\n"
         "Down = Key <<5>> // five\r\n\r\nExiting..."},
        {"Up =", "Invalid value '=' in config.txt on line 1 -- Invalid config value.\r\n\r\nUp <<=>>\r\n\r\nExiting..."},
        {"Foo = Key W",
         "Invalid value 'Foo' in config.txt on line 1 -- Unrecognized config option.\r\n\r\n<<Foo>> = Key W\r\n\r\n"
         "Exiting..."},
        {"\t= Key W",
         "Invalid value '=' in config.txt on line 1 -- Invalid config option.\r\n\r\n\t<<=>> Key W\r\n\r\nExiting..."},
        {"Up = Keyboard W",
         "Invalid value 'board' in config.txt on line 1 -- Unrecognized key to map to.\r\n\r\n"
         "Up = Key<<board>> W\r\n\r\nExiting..."},
        {"Up Key W",
         "Invalid value 'Key' in config.txt on line 1 -- Equals sign expected here.\r\n\r\nUp <<Key>> W\r\n\r\n"
         "Exiting..."},
        {"Up = Gamepad Z",
         "Invalid value 'Z' in config.txt on line 1 -- Unrecognized gamepad button to map to.\r\n\r\n"
         "Up = Gamepad <<Z>>\r\n\r\nExiting..."},
        {"ScreenScale = 4294967296",
         "Invalid value '4294967296' in config.txt on line 1 -- Number too large.\r\n\r\n"
         "ScreenScale = <<4294967296>>\r\n\r\nExiting..."},
        {"A = Key x\nUp = \n\n\n  \nDown = Key s",
         "Unexpected new line in config.txt on line 2:\r\n\r\nUp = \r\n\r\nExiting..."},
        {"A = Key x\r\nUp = Key W,\r\n\r\n",
         "Unexpected new line in config.txt on line 2:\r\n\r\nUp = Key W,\r\n\r\nExiting..."},
    };
    for (const ReportCase& c : cases) {
        // Each row starts with an empty list, otherwise the count of one below would fail from the
        // second row on.
        capturedMessages().clear();
        ConfigParseResult result;
        parseConfigText(&result, c.text, (int64_t)strlen(c.text));
        testing::internal::CaptureStdout();
        // This failure has no token to mark, so it has its own report, which quotes the line
        // without marks.
        if (result.status == ConfigStatus_UnexpectedNewLine) {
            reportConfigNewLineError(&result);
        } else {
            reportConfigParseError(configStatusReason(result.status), &result);
        }
        // Ends the capture before any assertion can leave the loop.
        std::string log = testing::internal::GetCapturedStdout();
        ASSERT_EQ(capturedMessages().size(), 1u) << c.text;
        EXPECT_EQ(capturedMessages()[0], c.message) << c.text;
        // The status line is expected only from reportConfigParseError, so the line-break rows
        // skip this comparison.
        if (result.status != ConfigStatus_UnexpectedNewLine) {
            EXPECT_EQ(log.rfind("ERROR: Parser config status: " + std::to_string(result.status) + "\n", 0), 0u)
                << log;
        }
        freeConfigParse(&result);
    }
    setMessageCallback(nullptr);
}

// The message must stay short and printable however long the line is or whatever bytes it holds.
TEST(ConfigParser, HugeLinesAndBinaryBytesGiveAShortReadableMessage) {
    startCapturingMessages();
    // The explicit length 8 keeps the two leading NULs, which would otherwise end the string at
    // once. 1 << 20 makes the bad word 1048576 characters long.
    std::string text = "Up = Key W, " + std::string(1 << 20, 'x') + std::string("\0\0\x01 tail", 8) +
                       std::string(100000, 'y') + "\nDown = Key S";
    ConfigParseResult result;
    parseConfigText(&result, text.c_str(), (int64_t)text.size());
    // The long word fails before the NULs behind it are reached, so the status is not
    // ConfigStatus_TextAfterNul.
    ASSERT_EQ(result.status, ConfigStatus_InvalidValue);
    testing::internal::CaptureStdout();
    reportConfigParseError(configStatusReason(result.status), &result);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(capturedMessages().size(), 1u);
    const std::string& message = capturedMessages()[0];
    // Over a million characters of input must shrink to fewer than 1200.
    EXPECT_LT(message.size(), 1200u);
    EXPECT_EQ(message.find(std::string(1, '\0')), std::string::npos);
    // The short start of the line is kept whole, and the next check shows that the token is cut
    // with dots inside its closing mark.
    EXPECT_NE(message.find("Up = Key W, <<xxxx"), std::string::npos) << message;
    EXPECT_NE(message.find("...>>"), std::string::npos) << message;
    // "Exiting..." is ten characters long. Finding it at the end shows that the cut did not lose
    // the closing words.
    EXPECT_EQ(message.substr(message.size() - 10), "Exiting...");
    freeConfigParse(&result);

    // A line made only of a long option name: the start of the marked line is cut.
    capturedMessages().clear();
    std::string longOption = std::string(300000, 'q') + " = Key W " + "Gamepad Up";
    parseConfigText(&result, longOption.c_str(), (int64_t)longOption.size());
    // The unknown option is reported first; the comma missing before Gamepad is never reached.
    ASSERT_EQ(result.status, ConfigStatus_UnrecognizedOption);
    testing::internal::CaptureStdout();
    reportConfigParseError(configStatusReason(result.status), &result);
    testing::internal::GetCapturedStdout();
    EXPECT_LT(capturedMessages()[0].size(), 1200u);
    freeConfigParse(&result);
    setMessageCallback(nullptr);
}

// Follows one general stack through a missing file, a valid file and an empty one.
TEST(ConfigParser, FileReadsAndTheStackIsReleasedAfterSuccess) {
    ensureTestMemory();
    ConfigTempDir dir;
    std::string path = dir.file("config.txt");
    MemoryStack* general = generalStack();
    // Remembers the top of the stack, so that the test can put it back after each file.
    void* before = general->current;

    ConfigParseResult result;
    // Nothing has been written to the path yet, so this read must fail, and freeing the result
    // must still be allowed.
    parseConfigFile(&result, path.c_str());
    EXPECT_EQ(result.readResult, FileResult_FileNotFound);
    freeConfigParse(&result);

    // Binary mode keeps the "\r\n" exactly as written on every platform.
    FILE* file = fopen(path.c_str(), "wb");
    fputs("Up = Key W\r\nScreenScale = 3", file);
    fclose(file);
    parseConfigFile(&result, path.c_str());
    ASSERT_EQ(result.readResult, FileResult_OK);
    ASSERT_EQ(result.status, ConfigStatus_OK);
    EXPECT_EQ(describe(result), "up@1:1=key w;screenscale@2:1=num 3");
    ASSERT_NE(result.textEnd, nullptr);
    // The text in memory is followed by a terminating zero that textEnd points to.
    EXPECT_EQ(*result.textEnd, 0);
    freeConfigParse(&result);
    // Freeing gives back what was allocated after the text but leaves the text itself on the
    // stack, so the top stands just past its terminator. The test then releases the text by
    // resetting the top.
    EXPECT_EQ(general->current, (uint8_t*)result.textEnd + 1);
    general->current = (uint8_t*)before;

    // Opening for writing and closing at once leaves an empty file, which must parse as a success
    // without entries and not as a read error.
    file = fopen(path.c_str(), "wb");
    fclose(file);
    parseConfigFile(&result, path.c_str());
    EXPECT_EQ(result.readResult, FileResult_OK);
    EXPECT_EQ(result.status, ConfigStatus_OK);
    EXPECT_EQ(result.entryCount, 0);
    freeConfigParse(&result);
    general->current = (uint8_t*)before;
}

}  // namespace
