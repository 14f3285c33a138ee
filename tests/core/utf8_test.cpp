#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace velqo::platform {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// One row per text: what trimming keeps, what replacement gives, and the UTF-16
// form (none where the text is not valid UTF-8, so the conversion throws).
struct Utf8Case {
    std::string text;
    std::string trimmed;
    std::string replaced;
    std::optional<std::u16string> utf16;
};

const Utf8Case kCases[] = {
    {"", "", "", u""},
    {" \t/out dir\n", "/out dir", " \t/out dir\n", u" \t/out dir\n"},
    {"\xE3\x80\x80/输出\xC2\xA0", "/输出", "\xE3\x80\x80/输出\xC2\xA0",  // U+3000, U+00A0
     u"\u3000/输出\u00A0"},
    {" \xE3\x80\x80 ", "", " \xE3\x80\x80 ", u" \u3000 "},
    {"\xE2\x80\xAF"
     "a\xE2\x80\xA8",
     "a",
     "\xE2\x80\xAF"
     "a\xE2\x80\xA8",
     u"\u202Fa\u2028"},
    {"\"/q\" ", "\"/q\"", "\"/q\" ", u"\"/q\" "},  // quotes are not white space
    {"/v/\xE3\x80\xA0", "/v/\xE3\x80\xA0", "/v/\xE3\x80\xA0", u"/v/\u3020"},  // ends in A0
    {"\xF0\x9F\x98\x80 ok ", "\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok ", u"\U0001F600 ok "},
    // Not valid UTF-8: never white space, so trimming keeps it; each invalid run is
    // one replacement.
    {"\xC0\xA0/out", "\xC0\xA0/out", kFffd + kFffd + "/out", std::nullopt},  // overlong blank
    {"/out\xC0\xA0", "/out\xC0\xA0", "/out" + kFffd + kFffd, std::nullopt},
    {"\xE0\x80\xA0 x", "\xE0\x80\xA0 x", kFffd + kFffd + kFffd + " x", std::nullopt},
    {"caf\xE9 ", "caf\xE9", "caf" + kFffd + " ", std::nullopt},              // Latin-1
    {"\xFF\xFE", "\xFF\xFE", kFffd + kFffd, std::nullopt},                   // never a lead byte
    {"\xC3(", "\xC3(", kFffd + "(", std::nullopt},                           // broken pair
    {" \xE4\xB8", "\xE4\xB8", " " + kFffd, std::nullopt},                    // cut off: one run
    {"\xED\xA0\xBD", "\xED\xA0\xBD", kFffd + kFffd + kFffd, std::nullopt},   // surrogate
    {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd,  // > U+10FFFF
     std::nullopt},
    {"\xA0 ", "\xA0", kFffd + " ", std::nullopt},  // a stray continuation byte
    // Overlong four-byte forms (F0 80 to F0 8F): "\xF0\x80\x80\xA0" would be a blank.
    {"\xF0\x80\x80\xA0/out", "\xF0\x80\x80\xA0/out", kFffd + kFffd + kFffd + kFffd + "/out",
     std::nullopt},
    {"/out\xF0\x80\x80\xA0", "/out\xF0\x80\x80\xA0", "/out" + kFffd + kFffd + kFffd + kFffd,
     std::nullopt},
    {"\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd, std::nullopt},
    // A stray continuation byte after a trailing blank ends the text: nothing to trim.
    {"a \x80", "a \x80", "a " + kFffd, std::nullopt},
    {"a\xE3\x80\x80\x80", "a\xE3\x80\x80\x80", "a\xE3\x80\x80" + kFffd, std::nullopt},
};

TEST(Utf8, OneRuleForTrimmingReplacingAndConverting) {
    for (const Utf8Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
        EXPECT_EQ(replace_invalid_utf8(c.text), c.replaced);
        if (c.utf16) {
            EXPECT_EQ(utf8_to_utf16(c.text), *c.utf16);
            EXPECT_EQ(utf16_to_utf8(*c.utf16), c.text);
#ifdef _WIN32
            EXPECT_EQ(wide_to_utf8(utf8_to_wide(c.text)), c.text);
#endif
        } else {
            EXPECT_THROW(utf8_to_utf16(c.text), std::runtime_error);
        }
    }
}

TEST(Utf8, UnpairedSurrogatesAreNotUtf16) {
    for (const std::u16string& units : {std::u16string(u"a\xD800"), std::u16string(u"\xDC00z"),
                                        std::u16string(u"\xDBFF\xDBFF\xDC00")}) {
        EXPECT_THROW(utf16_to_utf8(units), std::runtime_error);
    }
}

}  // namespace
}  // namespace velqo::platform
