// The expansion of folders on a real Windows file system: under wine, drive Z: is the
// Linux tree, so the folder is made next to the test program and reached through Z:.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "convert/expand.h"
#include "windows_env.h"

namespace velqo {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::string>;

Files expand(const Files& items) {
    Files files;
    StopFlag stop;
    _iter_all_files(items, stop, [&files](const std::string& f) { files.push_back(f); });
    return files;
}

struct Entry {
    std::wstring name;
    bool folder;
};

// A folder's entries in the order FindFirstFileW lists them, read independently of
// the code under test.
std::vector<Entry> listing_order(const fs::path& folder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

// What the expansion must yield for `folder`: its own files in listing order, then
// each subfolder the same way, depth first, in listing order.
void expected_walk(const fs::path& folder, Files& out) {
    const std::vector<Entry> entries = listing_order(folder);
    for (const Entry& e : entries) {
        if (!e.folder) {
            out.push_back(test::utf8_path(folder / e.name));
        }
    }
    for (const Entry& e : entries) {
        if (e.folder) {
            expected_walk(folder / e.name, out);
        }
    }
}

class WindowsExpansion : public ::testing::Test {
  protected:
    WindowsExpansion() {
        for (const wchar_t* sub : {L"0 先来的目录\\更深", L"b_sub", L"Zed"}) {
            fs::create_directories(top_ / sub);
        }
        for (const wchar_t* file : {L"c 视频.mkv", L"A.mp4", L"b&c^d.avi", L"0 先来的目录\\x.mp3",
                                    L"0 先来的目录\\更深\\y.wav", L"b_sub\\z.flac", L"zz.ogg"}) {
            std::ofstream(top_ / file) << "x";
        }
    }
    ~WindowsExpansion() override {
        std::error_code ec;
        fs::remove_all(top_.parent_path(), ec);
    }

    const fs::path top_ = test::test_program_dir() /
                          (L"expand-scratch-" + std::to_wstring(GetCurrentProcessId())) /
                          L"素材 clips";
};

TEST_F(WindowsExpansion, FilesComeBeforeSubfoldersInListingOrderOnDriveZ) {
    const std::string top = test::utf8_path(top_);
    ASSERT_TRUE(top.rfind("Z:\\", 0) == 0 || top.rfind("z:\\", 0) == 0) << top;

    Files expected;
    expected_walk(top_, expected);
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expand({top}), expected);

    // Every folder's own files before any file of its subfolders, however they sort.
    const Files files = expand({top});
    const auto first_nested = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
        return fs::path(test::to_wide(f)).parent_path() != top_;
    });
    EXPECT_EQ(first_nested - files.begin(), 4);
}

TEST_F(WindowsExpansion, ItemsInForwardSlashesAndFileItemsAreTakenAsGiven) {
    std::string top = test::utf8_path(top_);
    std::string forward = top;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const std::string file_item = top + "\\A.mp4";

    const Files files = expand({file_item, forward + "/b_sub", top + "\\missing.mp4"});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], file_item);
    EXPECT_TRUE(fs::equivalent(test::to_wide(files[1]), top_ / L"b_sub" / L"z.flac"));
}

}  // namespace
}  // namespace velqo
