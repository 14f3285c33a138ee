// Asking for many paths at once must give exactly what asking for each alone gives,
// however the folders they lie in look: large, small, unreadable, full of links.
#include "platform/path_existence.h"
#include "posix_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velqo::platform {
namespace {

using test::make_dirs;
using test::ScratchDir;
using test::write_file;

bool stat_says(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> numbered(const std::string& folder, int count, const std::string& stem) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(folder + "/" + stem + std::to_string(i) + ".mp4");
    return paths;
}

void create(const std::vector<std::string>& files) {
    for (const std::string& file : files)
        write_file(file, "x");
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST(PathsExist, GiveStatsAnswersForEveryKindOfPath) {
    ScratchDir tmp;
    const std::string clips = tmp / "clips";
    make_dirs(clips + "/sub");
    const std::vector<std::string> files = numbered(clips, 40, "clip ");
    create(files);
    write_file(clips + "/odd \n\xff name", "x");
    ASSERT_EQ(::symlink("nowhere", (clips + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink(files[0].c_str(), (clips + "/to a file").c_str()), 0);
    ASSERT_EQ(::symlink((clips + "/sub").c_str(), (clips + "/to a folder").c_str()), 0);

    // A folder much larger than what is asked of it.
    const std::string big = tmp / "big";
    make_dirs(big);
    create(numbered(big, 1000, "f"));

    // A folder that may be read but not searched (stat is refused in it unless root).
    const std::string closed = tmp / "closed";
    make_dirs(closed);
    const std::vector<std::string> closed_files = numbered(closed, 20, "c");
    create(closed_files);
    ::chmod(closed.c_str(), 0400);

    std::vector<std::string> paths = files;
    append(paths, numbered(clips, 10, "missing "));
    append(paths,
           {clips + "/CLIP 1.MP4", clips + "/odd \n\xff name", clips + "/dangling",
            clips + "/to a file", clips + "/to a folder", clips + "/sub", clips + "/sub/",
            clips + "/.", clips + "/..", clips + "//clip 2.mp4", files[0] + "/x", files[3], clips});
    append(paths, numbered(big, 20, "f"));
    append(paths, numbered(big, 20, "g"));
    append(paths, closed_files);
    append(paths, numbered(tmp / "gone", 20, "x"));

    std::vector<bool> expected;
    for (const std::string& path : paths)
        expected.push_back(stat_says(path));
    const std::vector<bool> answers = paths_exist(paths);
    ::chmod(closed.c_str(), 0700);

    ASSERT_EQ(answers.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(answers[i], expected[i]) << paths[i];
    // The fixture is what it claims to be.
    EXPECT_TRUE(expected[0]);
    EXPECT_FALSE(expected[40]);                 // missing 0
    EXPECT_FALSE(expected[files.size() + 12]);  // dangling
}

TEST(PathsExist, AnswersNothingForNothing) {
    EXPECT_TRUE(paths_exist({}).empty());
}

}  // namespace
}  // namespace velqo::platform
