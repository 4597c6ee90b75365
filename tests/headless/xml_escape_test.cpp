// What the JUnit report does with bytes a ROM's output may hold: markup as
// entities, and whatever XML 1.0 cannot carry as U+FFFD, byte by byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/memory.h"
#include "headless/junit.h"

namespace {

// Runs each table entry through appendXmlEscaped twice, as element text and as an attribute value,
// and compares both results with literals. The helper starts from a null array, copies the bytes
// out and frees the array, so cases share nothing but the replacement string R, which stands once
// for each rejected byte.
std::string escaped(const std::string& text, bool attribute) {
    char* handle = appendXmlEscaped(nullptr, text.data(), (int64_t)text.size(), attribute);
    std::string result(handle, (size_t)arrayCount(handle));
    // The block to free starts at the array's header, not at the handle, and the copy above has to
    // be made first.
    free(arrayHeaderOf(handle));
    return result;
}

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(XmlEscape, MarkupControlsAndBrokenUtf8) {
    // The two expectations differ for double quotes, tabs and newlines: a parser turns raw tabs
    // and newlines in an attribute into spaces, so only there they become references. A carriage
    // return needs one in both.
    struct Case {
        const char* name;
        std::string text;
        std::string inText;
        std::string inAttribute;
    } cases[] = {
        {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"cdata end", "]]>", "]]&gt;", "]]&gt;"},
        {"line ends and tabs", "a\nb\tc\rd", "a\nb\tc&#13;d", "a&#10;b&#9;c&#13;d"},
        {"controls", std::string("\x00\x01\x1b\x7f", 4), R + R + R + "\x7f", R + R + R + "\x7f"},
        {"valid multibyte", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"lone bytes", "\xff\x80x\xfe", R + R + "x" + R, R + R + "x" + R},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", R + R + R + R + R, R + R + R + R + R},
        {"surrogate", "\xed\xa0\x80", R + R + R, R + R + R},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R + R + R + R, R + R + R + R},
        {"noncharacters XML excludes", "\xef\xbf\xbe\xef\xbf\xbf", R + R + R + R + R + R, R + R + R + R + R + R},
        {"cut short at the end", "a\xe2\x82", "a" + R + R, "a" + R + R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaped(c.text, false), c.inText);
        EXPECT_EQ(escaped(c.text, true), c.inAttribute);
    }
}

}  // namespace
