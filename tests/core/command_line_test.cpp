/*
 * Checks how an argv is turned into one Windows command line. Arguments are quoted so the C
 * runtime's parser splits them back unchanged. The program name is only wrapped in quotes, never
 * escaped. The pieces are joined with single blanks, and anything no command line can carry throws
 * invalid_argument.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velqo::platform {
namespace {

struct QuoteCase {
    std::string arg;
    std::string quoted;
};

// Quotes are added only for blanks, tabs or empty text; a newline alone needs none. Backslashes
// double only before a quote: `C:\my clips\` becomes `"C:\my clips\\"` so the trailing backslash
// does not escape the closing quote.
TEST(WindowsQuoting, ArgumentsAreQuotedByTheCRuntimeRules) {
    const std::vector<QuoteCase> cases = {
        {"plain", "plain"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {R"(a"b)", R"(a\"b)"},
        {R"(")", R"(\")"},
        {R"(say "hi" now)", R"("say \"hi\" now")"},
        // Backslashes count only before a quote, the closing one included.
        {R"(C:\clips\a.mp4)", R"(C:\clips\a.mp4)"},
        {R"(C:\clips\)", R"(C:\clips\)"},
        {R"(C:\my clips\)", R"("C:\my clips\\")"},
        {R"(C:\my clips\\)", R"("C:\my clips\\\\")"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\"b c)", R"("a\\\\\"b c")"},
        {R"(\\server\share\x y)", R"("\\server\share\x y")"},
        // No shell reads the line, so its metacharacters need nothing.
        {R"(D:\a&b^c|d<e>.mp4)", R"(D:\a&b^c|d<e>.mp4)"},
        {"D:\\新建 文件夹\\视频.mp4", "\"D:\\新建 文件夹\\视频.mp4\""},
        {"line\nbreak", "line\nbreak"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << "argument: " << c.arg;
    }
}

// The program name is read without escapes, so `C:\tools\` keeps its lone trailing backslash, and
// only a blank brings quotes.
TEST(WindowsQuoting, ProgramNameIsOnlyWrappedBecauseItIsReadWithoutEscapes) {
    EXPECT_EQ(quote_windows_program("ffmpeg"), "ffmpeg");
    EXPECT_EQ(quote_windows_program(R"(C:\Program Files\ffmpeg\bin\ffmpeg.exe)"),
              R"("C:\Program Files\ffmpeg\bin\ffmpeg.exe")");
    EXPECT_EQ(quote_windows_program(R"(C:\tools\)"), R"(C:\tools\)");
}

TEST(WindowsQuoting, CommandLineJoinsProgramAndArgumentsWithSingleBlanks) {
    const std::vector<std::string> argv = {
        "ffmpeg", "-y", "-i", R"(D:\clips\talk show.mp4)", "-vn", R"(E:\out\talk show.mp3)"};
    EXPECT_EQ(windows_command_line(argv),
              R"(ffmpeg -y -i "D:\clips\talk show.mp4" -vn "E:\out\talk show.mp3")");
    // An empty argument must become "" or it would vanish when the line is split.
    EXPECT_EQ(windows_command_line({"prog", "", ""}), R"(prog "" "")");
}

// A NUL ends the line early, and a quote inside the program name cannot be escaped. An empty
// program or empty argv leaves nothing to run, so all of these throw.
TEST(WindowsQuoting, TextNoCommandLineCanCarryIsRejected) {
    using namespace std::string_literals;
    EXPECT_THROW(quote_windows_argument("a\0b"s), std::invalid_argument);
    EXPECT_THROW(windows_command_line({"ffmpeg", "-i", "x\0.mp4"s}), std::invalid_argument);
    EXPECT_THROW(windows_command_line({"ff\0mpeg"s}), std::invalid_argument);
    EXPECT_THROW(windows_command_line({R"(C:\a"b.exe)"}), std::invalid_argument);
    EXPECT_THROW(windows_command_line({""}), std::invalid_argument);
    EXPECT_THROW(windows_command_line({}), std::invalid_argument);
}

}  // namespace
}  // namespace velqo::platform
