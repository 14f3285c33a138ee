// The Windows path grammar and the converter search, as pure rules: the same checks
// run in the native build and in the Windows build.
#include "platform/program_search.h"
#include "platform/windows_path_grammar.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velqo::platform {
namespace {

// Each row holds what the four grammar queries must answer for text; unc_share counts the two
// opening separators and both names, so "\\server\share" gives 2+6+1+5 = 14 and "\\?\C:" gives 6.
struct GrammarCase {
    std::string text;
    bool drive;
    // Going by the table, "\\?", "\\." and even "\\.." open a device path, and unc_share then
    // measures its first two names the same way.
    bool device;
    size_t unc_share;  // the length of "\\server\share", both named; else 0
    bool absolute;
};

// Either separator counts anywhere, even mixed as "\/server/share\"; only an ASCII letter before
// the colon makes a drive; a server with no share, or an empty share, gives unc_share 0 but is
// still absolute.
const GrammarCase kGrammar[] = {
    {"D:\\clips", true, false, 0, true},
    {"d:/clips", true, false, 0, true},
    {"D:", true, false, 0, false},
    {"D:clips", true, false, 0, false},  // relative to drive D's current folder
    {"1:\\clips", false, false, 0, false},
    {"\xE4\xB8\xAD:\\x", false, false, 0, false},  // a Chinese character is no drive
    {"\\\\server\\share\\x", false, false, 14, true},
    {"//server/share", false, false, 14, true},
    {"\\/server/share\\", false, false, 14, true},
    {"\\\\server", false, false, 0, true},
    {"\\\\server\\", false, false, 0, true},
    {"\\\\server\\\\x", false, false, 0, true},  // an empty share
    {"\\\\\\x", false, false, 0, true},
    {"\\\\?\\C:\\x", false, true, 6, true},
    {"\\\\.\\pipe\\x", false, true, 8, true},
    {"\\\\?", false, true, 0, true},
    {"\\\\..\\share", false, true, 10, true},  // no server is named ".."
    {"\\clips", false, false, 0, false},       // the current drive's root
    {"clips\\a", false, false, 0, false},
    {"", false, false, 0, false},
};

// One template for both widths, so a single table pins the narrow and wide forms of each query to
// the same answers.
template <typename Char>
void expect_grammar(const GrammarCase& c, std::basic_string_view<Char> text) {
    EXPECT_EQ(windows_path::starts_with_drive(text), c.drive);
    EXPECT_EQ(windows_path::is_device_path(text), c.device);
    EXPECT_EQ(windows_path::unc_share_length(text), c.unc_share);
    EXPECT_EQ(windows_path::is_absolute(text), c.absolute);
}

TEST(WindowsPathGrammar, DrivesSharesAndDevicePathsInUtf8AndUtf16) {
    for (const GrammarCase& c : kGrammar) {
        SCOPED_TRACE(c.text);
        expect_grammar(c, std::string_view(c.text));
        // Byte for unit: the marks are ASCII, and a non-ASCII unit is no mark either.
        const std::wstring wide(c.text.begin(), c.text.end());
        expect_grammar(c, std::wstring_view(wide));
    }
}

// server_end and share_end are offsets just past each name: in "\\srv\my share\x", "srv" ends at
// 2+3 = 5 and "my share" at 5+1+8 = 14, with a blank inside a name counting like any character.
TEST(WindowsPathGrammar, TheUncRootSaysWhereServerAndShareEnd) {
    const auto root = windows_path::unc_root(std::string_view("\\\\srv\\my share\\x"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->server_end, 5u);
    EXPECT_EQ(root->share_end, 14u);
    const auto bare = windows_path::unc_root(std::string_view("\\\\srv"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->server_end, 5u);
    // A bare server still yields a root, only without a share; three opening separators or a drive
    // yield none.
    EXPECT_FALSE(bare->has_share());
    EXPECT_FALSE(windows_path::unc_root(std::string_view("\\\\\\srv\\share")));
    EXPECT_FALSE(windows_path::unc_root(std::string_view("D:\\srv\\share")));
}

// A path and the text extended_length must return for it.
struct ExtendedCase {
    std::string path;
    std::string extended;
};

// Drive paths take the "\\?\" prefix with every "/" turned into "\"; UNC paths swap their two
// opening separators for "\\?\UNC\"; device forms pass unchanged.
const ExtendedCase kExtended[] = {
    {"C:\\clips\\a.mp4", "\\\\?\\C:\\clips\\a.mp4"},
    {"c:/音乐 库/a b.mp3", "\\\\?\\c:\\音乐 库\\a b.mp3"},  // the form knows no "/"
    {"D:\\", "\\\\?\\D:\\"},
    {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
    {"//server/my share/x", "\\\\?\\UNC\\server\\my share\\x"},
    {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
    // Already in device form.
    {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
    {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
    {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
    // Relative, or naming no share: only Windows' own parsing can make these full.
    {"clips\\a.mp4", "clips\\a.mp4"},
    {"\\clips", "\\clips"},
    {"D:clips", "D:clips"},
    {"D:", "D:"},
    {"\\\\\\x", "\\\\\\x"},
    {"", ""},
};

TEST(WindowsPathGrammar, TheExtendedLengthFormOfDriveAndUncPathsOthersAsTheyAre) {
    for (const ExtendedCase& c : kExtended) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(windows_path::extended_length(std::string_view(c.path)), c.extended);
    }
    // No length is too long for it, and UTF-16 reads alike.
    const std::u16string deep = u"D:\\" + std::u16string(300, u'深') + u"\\x.mp4";
    // A folder of 300 characters puts the path far past 260, yet the answer is still only the
    // prefix before it; the char16_t form is read just as the narrow one is.
    EXPECT_EQ(windows_path::extended_length(std::u16string_view(deep)), u"\\\\?\\" + deep);
}

struct SearchCase {
    const char* what;
    std::wstring name;
    std::wstring own_folder;
    std::wstring path;
    std::set<std::wstring> files;
    std::wstring found;
    std::vector<std::wstring> asked;  // the candidates looked at, in order
};

// The rows fix the order: the program's own folder first, then each absolute PATH entry in turn,
// stopping at the first hit. An empty own folder and entries that lean on the current folder (".",
// "bin", "C:tools", "\tools", an empty one) are never asked about. Quotes are stripped before an
// entry is judged. ".exe" is added only to a name without a dot, and a name holding a separator or
// a drive is returned as given without any check.
TEST(FindProgram, OwnFolderThenAbsolutePathEntriesNeverTheCurrentFolder) {
    const std::vector<SearchCase> cases = {
        {"beside the program first",
         L"ffmpeg",
         L"C:\\app",
         L"C:\\bin",
         {L"C:\\app\\ffmpeg.exe", L"C:\\bin\\ffmpeg.exe"},
         L"C:\\app\\ffmpeg.exe",
         {L"C:\\app\\ffmpeg.exe"}},
        {"then PATH in its order",
         L"ffmpeg",
         L"C:\\app",
         L"C:\\a;C:\\b;C:\\c",
         {L"C:\\b\\ffmpeg.exe", L"C:\\c\\ffmpeg.exe"},
         L"C:\\b\\ffmpeg.exe",
         {L"C:\\app\\ffmpeg.exe", L"C:\\a\\ffmpeg.exe", L"C:\\b\\ffmpeg.exe"}},
        {"relative entries lead to the current folder and are skipped",
         L"ffmpeg",
         L"",
         L".;bin;C:tools;\\tools;;C:\\b",
         {L".\\ffmpeg.exe", L"bin\\ffmpeg.exe", L"C:tools\\ffmpeg.exe", L"\\tools\\ffmpeg.exe",
          L"ffmpeg.exe"},
         L"",
         {L"C:\\b\\ffmpeg.exe"}},
        {"quotes around and inside an entry are removed",
         L"ffmpeg",
         L"",
         L"\"C:\\Program Files\\ff\";C:\\Pro\"gram\" Files\\gg",
         {L"C:\\Program Files\\gg\\ffmpeg.exe"},
         L"C:\\Program Files\\gg\\ffmpeg.exe",
         {L"C:\\Program Files\\ff\\ffmpeg.exe", L"C:\\Program Files\\gg\\ffmpeg.exe"}},
        {"a quoted relative entry is still relative",
         L"ffmpeg",
         L"",
         L"\"bin\";\"\"",
         {L"bin\\ffmpeg.exe"},
         L"",
         {}},
        {"a trailing separator is not doubled",
         L"ffmpeg",
         L"C:\\app\\",
         L"C:\\b\\;D:/c/;E:\\",
         {L"E:\\ffmpeg.exe"},
         L"E:\\ffmpeg.exe",
         {L"C:\\app\\ffmpeg.exe", L"C:\\b\\ffmpeg.exe", L"D:/c/ffmpeg.exe", L"E:\\ffmpeg.exe"}},
        {"shares and forward slashes are absolute",
         L"ffmpeg",
         L"",
         L"//server/tools;\\\\server\\bin",
         {L"\\\\server\\bin\\ffmpeg.exe"},
         L"\\\\server\\bin\\ffmpeg.exe",
         {L"//server/tools\\ffmpeg.exe", L"\\\\server\\bin\\ffmpeg.exe"}},
        {"a name with a dot gets no .exe",
         L"ffmpeg.com",
         L"C:\\app",
         L"",
         {L"C:\\app\\ffmpeg.com", L"C:\\app\\ffmpeg.com.exe"},
         L"C:\\app\\ffmpeg.com",
         {L"C:\\app\\ffmpeg.com"}},
        {"nothing anywhere",
         L"ffmpeg",
         L"C:\\app",
         L"C:\\bin",
         {},
         L"",
         {L"C:\\app\\ffmpeg.exe", L"C:\\bin\\ffmpeg.exe"}},
        {"a path is used as given", L"bin\\ffmpeg", L"C:\\app", L"C:\\bin", {}, L"bin\\ffmpeg", {}},
        {"so is a forward-slashed one", L"bin/ffmpeg", L"", L"C:\\bin", {}, L"bin/ffmpeg", {}},
        {"and one on a drive", L"D:ffmpeg", L"", L"C:\\bin", {}, L"D:ffmpeg", {}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> asked;
        const std::wstring found =
            find_program(c.name, c.own_folder, c.path, [&](const std::wstring& candidate) {
                asked.push_back(candidate);
                return c.files.count(candidate) > 0;
            });
        EXPECT_EQ(found, c.found);
        // Comparing the whole list also shows the search stopped at its first hit and asked
        // nothing more.
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace velqo::platform
