// The program's own file calls on paths past 260 characters, on drive Z: under wine:
// a deep tree as users have one (Chinese names with blanks), made, asked about, listed
// and walked in the user's spelling; and a folder that can't be listed, which is
// nothing, never the current folder's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "convert/expand.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/long_path_windows.h"
#include "platform/path_existence.h"
#include "windows_env.h"

namespace velqo {
namespace {

using Files = std::vector<std::string>;

// The test's own access to a path, independent of the code under test.
std::wstring extended(const std::string& path) {
    return L"\\\\?\\" + test::to_wide(path);
}

DWORD attributes(const std::string& path) {
    return GetFileAttributesW(extended(path).c_str());
}

void write_file(const std::string& path, const std::string& text) {
    HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Removes a tree by the Windows calls themselves: the C runtime below std::filesystem
// can't reach into it.
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_tree(folder + L"\\" + name);
            } else {
                DeleteFileW((folder + L"\\" + name).c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

std::string forward_slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

Files files_of(const platform::FolderListing& listing) {
    Files files;
    for (size_t start = 0, end; start < listing.file_paths.size(); start = end + 1) {
        end = listing.file_paths.find('\0', start);
        files.push_back(listing.file_paths.substr(start, end - start));
    }
    return files;
}

Files expand(const Files& items) {
    Files files;
    StopFlag stop;
    _iter_all_files(items, stop, [&files](const std::string& f) { files.push_back(f); });
    return files;
}

class LongPaths : public ::testing::Test {
  protected:
    LongPaths() {
        // Nine levels, each named as a user names folders, until the folder alone is
        // past 300 characters.
        const char* levels[] = {"音乐 与 视频 收藏", "2024 年 夏天 的 家庭 旅行 录音",
                                "第二 部分 海边 的 几天 原始 素材", "未 整理 的 手机 导出 文件 夹"};
        std::string path = top_;
        for (int level = 0; level < 9 || test::to_wide(path).size() <= 300; ++level) {
            path += "\\" + std::string(levels[level % 4]) + " " + std::to_string(level + 1);
        }
        deep_ = path;
        clip_ = deep_ + "\\我的 旅行 片段 一.mp4";
    }
    ~LongPaths() override {
        SetCurrentDirectoryW(test::test_program_dir().c_str());
        remove_tree(extended(top_));
    }

    const std::string top_ = test::utf8_path(
        test::test_program_dir() / (L"long-scratch-" + std::to_wstring(GetCurrentProcessId())));
    std::string deep_;
    std::string clip_;
};

TEST_F(LongPaths, TheOutputFolderIsMadeWithItsParentsInAnySpelling) {
    ASSERT_GT(test::to_wide(deep_).size(), 300u);
    ASSERT_FALSE(platform::create_folders(deep_)) << deep_;
    EXPECT_NE(attributes(deep_) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(platform::create_folders(deep_)) << "a folder that is there is no failure";

    const std::string other = forward_slashes(deep_) + "/再 一层/输出 目录/";
    EXPECT_FALSE(platform::create_folders(other));
    EXPECT_NE(attributes(deep_ + "\\再 一层\\输出 目录") & FILE_ATTRIBUTE_DIRECTORY, 0u);

    write_file(clip_, "x");
    const std::error_code in_the_way = platform::create_folders(clip_ + "\\输出");
    EXPECT_TRUE(in_the_way);
    EXPECT_FALSE(in_the_way.message().empty());
    EXPECT_TRUE(platform::create_folders("Z:\\out \xED\xA0\x80"))  // a lone surrogate
        << "a name that is not UTF-8 has no folder to make";
}

TEST_F(LongPaths, WhatIsThereIsAnsweredAtAnyLength) {
    ASSERT_FALSE(platform::create_folders(deep_));
    write_file(clip_, "abc");
    const std::string twin = deep_ + "\\另 一个 片段.mp4";
    write_file(twin, "xyz");

    EXPECT_EQ(platform::path_kind(deep_), platform::PathKind::Folder);
    EXPECT_EQ(platform::path_kind(clip_), platform::PathKind::File);
    EXPECT_EQ(platform::path_kind(forward_slashes(clip_)), platform::PathKind::File);
    EXPECT_EQ(platform::path_kind(deep_ + "\\没有 这个.mp4"), platform::PathKind::Nothing);
    EXPECT_EQ(platform::paths_exist({clip_, deep_ + "\\没有 这个.mp4", deep_}),
              (std::vector<bool>{true, false, true}));
    EXPECT_EQ(platform::file_size(clip_), 3u);
    EXPECT_FALSE(platform::file_size(deep_));
    EXPECT_TRUE(platform::same_file(clip_, forward_slashes(deep_) + "/./我的 旅行 片段 一.mp4"));
    EXPECT_FALSE(platform::same_file(clip_, twin));
}

TEST_F(LongPaths, ADeepFolderIsListedAndWalkedInTheUsersSpelling) {
    ASSERT_FALSE(platform::create_folders(deep_ + "\\子 文件夹"));
    write_file(clip_, "x");
    write_file(deep_ + "\\子 文件夹\\更 深 的 片段.mkv", "x");

    const std::optional<platform::FolderListing> listing = platform::list_folder(deep_);
    ASSERT_TRUE(listing);
    EXPECT_EQ(files_of(*listing), Files{clip_});
    EXPECT_EQ(listing->subfolders, Files{deep_ + "\\子 文件夹"});

    // The folder as the user spelled it, each name after one backslash.
    const std::string forward = forward_slashes(deep_);
    const std::optional<platform::FolderListing> spelled = platform::list_folder(forward + "/");
    ASSERT_TRUE(spelled);
    EXPECT_EQ(files_of(*spelled), Files{forward + "/我的 旅行 片段 一.mp4"});

    EXPECT_EQ(expand({top_}), (Files{clip_, deep_ + "\\子 文件夹\\更 深 的 片段.mkv"}));
}

TEST_F(LongPaths, AFolderThatCannotBeListedIsNothingNeverTheCurrentFolder) {
    ASSERT_FALSE(platform::create_folders(deep_));
    write_file(clip_, "x");
    // The current folder holds a file: a listing that fell back on it would show.
    const std::string current = top_ + "\\当前 目录";
    ASSERT_FALSE(platform::create_folders(current));
    write_file(current + "\\当前 目录 的 文件.mp4", "x");
    ASSERT_TRUE(SetCurrentDirectoryW(test::to_wide(current).c_str()));

    const std::string cases[] = {
        clip_,                            // a file
        deep_ + "\\没有 这个 文件夹",     // nothing there
        deep_ + "\\\xED\xA0\x80",         // a lone surrogate: no name Windows holds
        deep_ + std::string(33000, 'x'),  // past the longest path Windows has
    };
    for (const std::string& folder : cases) {
        SCOPED_TRACE(folder.substr(folder.size() - 40));
        EXPECT_FALSE(platform::list_folder(folder));
        EXPECT_EQ(expand({folder}), folder == clip_ ? Files{clip_} : Files{});
    }
}

TEST_F(LongPaths, TheCallFormIsFullAndExtended) {
    ASSERT_FALSE(platform::create_folders(deep_));
    ASSERT_TRUE(SetCurrentDirectoryW(test::to_wide(top_).c_str()));
    const std::wstring top = test::to_wide(top_);
    EXPECT_EQ(platform::long_path_form("相对 路径\\a.mp4"),
              L"\\\\?\\" + top + L"\\相对 路径\\a.mp4");
    EXPECT_EQ(platform::long_path_form(forward_slashes(top_) + "/x/../y/./z.mp4"),
              L"\\\\?\\" + top + L"\\y\\z.mp4");
    EXPECT_EQ(platform::long_path_form(deep_), extended(deep_));
    EXPECT_EQ(platform::long_path_form("\\\\?\\Z:\\a\\..\\b"), L"\\\\?\\Z:\\a\\..\\b");
}

}  // namespace
}  // namespace velqo
