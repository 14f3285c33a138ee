// What Windows reads from velqo-convert.exe in the portable folder before it runs it:
// the manifest (common controls 6, system DPI awareness), the icon, the version
// information.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_io.h"

namespace velqo::test {
namespace {

class Resources : public ::testing::Test {
  protected:
    void SetUp() override {
        // Loading as a data file and image resource maps the executable's resources without
        // running its code or resolving its imports.
        module_ = LoadLibraryExW(VELQO_PORTABLE_EXE, nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot open the program";
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    // Returns the raw bytes of resource `id` of `type`, or an empty string when it is absent,
    // which the tests then fail on.
    std::string resource(const wchar_t* type, int id) {
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) {
            return {};
        }
        HGLOBAL loaded = LoadResource(module_, found);
        return std::string(static_cast<const char*>(LockResource(loaded)),
                           SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

TEST_F(Resources, TheManifestAsksForCommonControlsSixSystemDpiAwarenessAndLongPaths) {
    const std::string manifest = resource(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
    ASSERT_FALSE(manifest.empty());
    // Each fragment is matched as plain text, so quoting and spacing in the manifest must match
    // these strings exactly.
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", ">true</dpiAware>",
          ">system</dpiAwareness>", ">true</longPathAware>", "level=\"asInvoker\""}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }
}

// One icon in the four sizes Explorer and the task bar ask for.
TEST_F(Resources, TheIconComesInFourSizes) {
    const std::string group = resource(MAKEINTRESOURCEW(14), 1);  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    // The group header is three little-endian 16-bit words (reserved, type, count); bytes 04 00 at
    // offsets 4 and 5 give a count of 4.
    const int count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5])
                                                                 << 8;
    ASSERT_EQ(count, 4);
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) {
        // Each entry after the 6-byte header is 14 bytes long and starts with its width byte,
        // where 0 means 256 pixels.
        const int width = static_cast<unsigned char>(group[6 + 14 * i]);
        widths.push_back(width == 0 ? 256 : width);
    }
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<int>{16, 32, 48, 256}));
}

TEST(Version, NamesTheProductItsVersionAndPublisher) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(VELQO_PORTABLE_EXE, &ignored);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(VELQO_PORTABLE_EXE, 0, size, data.data()));
    auto value = [&](const std::wstring& name) {
        wchar_t* text = nullptr;
        UINT len = 0;
        const std::wstring key = L"\\StringFileInfo\\080404b0\\" + name;
        if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &len)) {
            return std::string("<none>");
        }
        // The reported length is taken to include the terminating null, so one character is
        // dropped; a zero length yields an empty string.
        return to_utf8(std::wstring(text, len > 0 ? len - 1 : 0));
    };
    EXPECT_EQ(value(L"ProductName"), "Velqo音视频格式转换工具");
    EXPECT_EQ(value(L"CompanyName"), "Velqo");
    EXPECT_EQ(value(L"ProductVersion"), VELQO_VERSION_TEXT);
    EXPECT_EQ(value(L"OriginalFilename"), "velqo-convert.exe");
}

}  // namespace
}  // namespace velqo::test
