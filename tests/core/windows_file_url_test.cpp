// File URLs of Windows paths: drive letters, backslashes, UNC shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/open_location.h"
#include "platform/utf8.h"
#include "windows_env.h"

namespace velqo::platform {
namespace {

TEST(WindowsFileUrl, BackslashPathsBecomeForwardSlashedAndPercentEncoded) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\clips", "file:///D:/clips"},
        {"D:\\MP3_新建", "file:///D:/MP3_%E6%96%B0%E5%BB%BA"},
        {"d:\\Clips\\a b#%&^", "file:///d:/Clips/a%20b%23%25%26%5E"},
        {"D:/mixed\\slashes/", "file:///D:/mixed/slashes/"},
        {"D:\\a\\..\\b\\.\\c", "file:///D:/b/c"},
        {"\\\\server\\share\\输出", "file://server/share/%E8%BE%93%E5%87%BA"},
        {"\\\\server\\my share\\a\\..\\b\\", "file://server/my%20share/b/"},
        {"//server/share", "file://server/share"},
        {"\\\\server\\share\\", "file://server/share/"},
    };
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(file_url(path), url) << path;
    }
}

TEST(WindowsFileUrl, ARelativePathIsTakenAgainstTheCurrentFolder) {
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(L"C:\\windows");
    EXPECT_EQ(file_url("out"), "file:///C:/windows/out");
    EXPECT_EQ(file_url("a b\\..\\输出"), "file:///C:/windows/%E8%BE%93%E5%87%BA");
    std::filesystem::current_path(saved);
}

// "D:\" and then `count` times `unit`, with a backslash after every 50 units.
std::string long_path(const std::string& unit, int count) {
    std::string path = "D:\\";
    for (int i = 1; i <= count; ++i)
        path += unit + (i % 50 == 0 && i != count ? "\\" : "");
    return path;
}

// What the URL of such a path is: its backslashes as slashes, its units encoded.
std::string long_path_url(const std::string& encoded_unit, int count) {
    std::string url = long_path(encoded_unit, count);
    std::replace(url.begin(), url.end(), '\\', '/');
    return "file:///" + url;
}

// Below MAX_PATH (260 UTF-16 units, the "D:\" and the separators counted) a folder
// goes to the shell as its file URL; from the limit on as the path itself, which
// open_location hands over in extended-length form.
TEST(WindowsFolderLocation, AFileUrlBelowTheLimitThePathItselfFromTheLimitOn) {
    struct Case {
        const char* unit;
        const char* encoded;
        int count;  // of units: the path is 3 + count + (count - 1) / 50 long
        bool url;
    };
    const Case cases[] = {
        {"a", "a", 251, true},           // 259
        {"a", "a", 252, false},          // 260
        {"a", "a", 291, false},          // 299
        {"输", "%E8%BE%93", 251, true},  // 259 units, 755 bytes of UTF-8
        {"输", "%E8%BE%93", 252, false},
    };
    for (const Case& c : cases) {
        const std::string path = long_path(c.unit, c.count);
        SCOPED_TRACE(std::to_string(utf8_to_wide(path).size()) + " units");
        EXPECT_EQ(folder_location(path), c.url ? long_path_url(c.encoded, c.count) : path);
    }
}

}  // namespace
}  // namespace velqo::platform
