#include "convert/expand.h"
#include "platform/folder_listing.h"
#include "posix_helpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace velqo {
namespace {

using test::make_dirs;
using test::ScratchDir;
using test::write_file;
using Files = std::vector<std::string>;

Files expand(const Files& items, const StopFlag& stop = StopFlag()) {
    Files files;
    _iter_all_files(items, stop, [&files](const std::string& f) { files.push_back(f); });
    return files;
}

// The names in a folder in the order the file system lists them, read independently
// of the code under test.
Files listing_order(const std::string& folder) {
    Files names;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

TEST(Expansion, AFoldersOwnFilesComeBeforeItsSubfoldersInListingOrderDepthFirst) {
    ScratchDir tmp;
    const std::string top = tmp / "clips";
    for (const char* sub : {"clips/b_sub/deep", "clips/a_sub"}) {
        make_dirs(tmp / sub);
    }
    for (const char* name : {"z.mp4", "a.txt", "m", ".hidden", "no ext"}) {
        write_file(top + "/" + name, "x");
    }
    write_file(top + "/b_sub/inner.wav", "x");
    write_file(top + "/b_sub/deep/deepest.flac", "x");
    write_file(top + "/a_sub/other.mkv", "x");

    Files expected;
    Files subfolders;
    for (const std::string& name : listing_order(top)) {
        if (std::filesystem::is_directory(top + "/" + name)) {
            subfolders.push_back(name);
        } else {
            expected.push_back(top + "/" + name);
        }
    }
    ASSERT_EQ(expected.size(), 5u);
    for (const std::string& sub : subfolders) {
        if (sub == "b_sub") {
            expected.push_back(top + "/b_sub/inner.wav");
            expected.push_back(top + "/b_sub/deep/deepest.flac");
        } else {
            expected.push_back(top + "/a_sub/other.mkv");
        }
    }
    EXPECT_EQ(expand({top}), expected);
}

TEST(Expansion, ItemsKeepTheirOrderAndTheSameFileMayComeTwice) {
    ScratchDir tmp;
    make_dirs(tmp / "folder");
    write_file(tmp / "folder/inside.mp4", "x");
    write_file(tmp / "single.mp3", "x");
    // The item is yielded as it was added, spelling included.
    const std::string spelled = tmp.path() + "/./folder/inside.mp4";
    EXPECT_EQ(expand({tmp / "single.mp3", tmp / "folder", spelled}),
              (Files{tmp / "single.mp3", tmp / "folder/inside.mp4", spelled}));
}

TEST(Expansion, LinksToFoldersAreNeitherFollowedNorYieldedLinksToFilesAre) {
    ScratchDir tmp;
    make_dirs(tmp / "top");
    make_dirs(tmp / "elsewhere");
    write_file(tmp / "elsewhere/far.mp4", "x");
    write_file(tmp / "top/near.mp4", "x");
    std::filesystem::create_directory_symlink(tmp / "elsewhere", tmp / "top/link_to_folder");
    std::filesystem::create_symlink(tmp / "top/near.mp4", tmp / "top/link_to_file.mp4");
    // A loop would never end if links to folders were followed.
    std::filesystem::create_directory_symlink(tmp / "top", tmp / "top/loop");
    // Whatever is not a folder inside a folder is handed on, including a link whose
    // target cannot be looked up and an entry that is neither file nor folder.
    std::filesystem::create_symlink(tmp / "nowhere.mp4", tmp / "top/dangling.mp4");
    ASSERT_EQ(::mkfifo((tmp / "top/pipe").c_str(), 0600), 0);

    Files files = expand({tmp / "top"});
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Files{tmp / "top/dangling.mp4", tmp / "top/link_to_file.mp4",
                            tmp / "top/near.mp4", tmp / "top/pipe"}));
}

TEST(Expansion, PathsInsideAFolderAreItsSpellingJoinedByOneSlash) {
    ScratchDir tmp;
    make_dirs(tmp / "top/sub");
    write_file(tmp / "top/own.mp4", "x");
    write_file(tmp / "top/sub/inner.mp4", "x");
    struct Case {
        std::string item;
        std::string prefix;  // of every path yielded
    };
    const std::string top = tmp / "top";
    for (const Case& c : {Case{top, top + "/"}, Case{top + "/", top + "/"},
                          Case{top + "/.", top + "/./"}, Case{top + "//", top + "//"}}) {
        EXPECT_EQ(expand({c.item}), (Files{c.prefix + "own.mp4", c.prefix + "sub/inner.mp4"}))
            << c.item;
    }
}

TEST(Expansion, NamesAreHandedOnByteForByte) {
    ScratchDir tmp;
    // Dots that are not "." or "..", a line break, bytes that are not UTF-8, a backslash.
    const Files names = {
        "...", "..x", ".x", "line\nbreak.mp4", "\xff\xfe latin1 \xe9.wav", "back\\slash.mkv"};
    make_dirs(tmp / "top");
    for (const std::string& name : names) {
        write_file(tmp / ("top/" + name), "x");
    }
    make_dirs(tmp / "top/..sub\n");
    write_file(tmp / "top/..sub\n/\x80.flac", "x");

    Files expected;
    for (const std::string& name : names) {
        expected.push_back(tmp / ("top/" + name));
    }
    expected.push_back(tmp / "top/..sub\n/\x80.flac");
    std::sort(expected.begin(), expected.end());
    Files files = expand({tmp / "top"});
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
}

TEST(Expansion, VanishedItemsAndThingsThatAreNeitherFileNorFolderAreSkipped) {
    ScratchDir tmp;
    write_file(tmp / "kept.mp4", "x");
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(expand({tmp / "gone.mp4", tmp / "gone_folder", tmp / "pipe", tmp / "kept.mp4"}),
              Files{tmp / "kept.mp4"});
}

// Runs fn as an unprivileged user when the test runs as root (root reads any folder),
// in a child process; returns what fn returned.
Files as_unprivileged(const std::function<Files()>& fn) {
    if (::geteuid() != 0) {
        return fn();
    }
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        std::string out;
        for (const std::string& file : fn()) {
            out += file + '\n';
        }
        ssize_t written = ::write(ends[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Files files;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        files.push_back(text.substr(start, end - start));
    }
    return files;
}

TEST(Expansion, UnreadableFoldersAreSkippedSilently) {
    ScratchDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    make_dirs(tmp / "top/locked");
    make_dirs(tmp / "top/open");
    write_file(tmp / "top/locked/secret.mp4", "x");
    write_file(tmp / "top/open/visible.mp4", "x");
    write_file(tmp / "top/own.mp4", "x");
    make_dirs(tmp / "locked_item");
    write_file(tmp / "locked_item/hidden.mp4", "x");
    for (const char* dir : {"top", "top/open"}) {
        ::chmod((tmp / dir).c_str(), 0755);
    }
    ::chmod((tmp / "top/locked").c_str(), 0);
    ::chmod((tmp / "locked_item").c_str(), 0);

    Files files = as_unprivileged([&] { return expand({tmp / "locked_item", tmp / "top"}); });
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Files{tmp / "top/open/visible.mp4", tmp / "top/own.mp4"}));
}

// A listing that fails is nothing: never the entries of the current folder, which
// holds a file here so that such a fall-back would show.
TEST(Expansion, AFolderThatCannotBeListedIsNothingNeverTheCurrentFolder) {
    ScratchDir tmp;
    make_dirs(tmp / "current");
    write_file(tmp / "current/here.mp4", "x");
    write_file(tmp / "a_file.mp4", "x");
    const std::string saved = std::filesystem::current_path();
    ASSERT_EQ(::chdir((tmp / "current").c_str()), 0);
    const std::string cases[] = {
        tmp / "a_file.mp4", tmp / "missing",
        tmp / std::string(300, 'x'),                      // a name longer than any file system's
        tmp.path() + std::string(5000, '/') + "current",  // past PATH_MAX
    };
    for (const std::string& folder : cases) {
        SCOPED_TRACE(folder.substr(0, 200));
        EXPECT_FALSE(platform::list_folder(folder));
    }
    EXPECT_TRUE(expand({cases[1], cases[2], cases[3]}).empty());
    ASSERT_EQ(::chdir(saved.c_str()), 0);
}

TEST(Expansion, StopEndsTheExpansionAfterTheCurrentItem) {
    ScratchDir tmp;
    make_dirs(tmp / "big");
    for (int i = 0; i < 5; ++i) {
        write_file(tmp / ("big/f" + std::to_string(i)), "x");
    }
    write_file(tmp / "later.mp4", "x");

    StopFlag stop;
    Files files;
    // Stop arrives while the first folder is being walked.
    _iter_all_files({tmp / "big", tmp / "later.mp4"}, stop, [&](const std::string& file) {
        files.push_back(file);
        stop.set();
    });
    EXPECT_EQ(files.size(), 5u);  // the folder is finished, the next item never read

    EXPECT_TRUE(expand({tmp / "later.mp4"}, stop).empty());
}

}  // namespace
}  // namespace velqo
