// File URLs of Windows paths: drive letters, backslashes, UNC shares.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/open_location.h"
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
    const std::string cwd = test::utf8_path(std::filesystem::current_path());
    EXPECT_EQ(file_url("out"), file_url(cwd + "\\out"));
    EXPECT_EQ(file_url("out").rfind("file:///", 0), 0u) << file_url("out");
}

}  // namespace
}  // namespace velqo::platform
