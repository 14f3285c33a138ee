/*
 * Checks the rules that turn typed or dropped paths into inputs and an output folder. clean_path
 * trims white space, Unicode blanks included, and then surrounding quotes. accepted_items keeps
 * the cleaned items that exist. dropped_output_dir, common_path and normalised feed
 * propose_output_dir, which names a new folder beside one input folder, or a results folder under
 * what several items share. Most cases run against FakeFileSystem, whose two sets answer every
 * existence query without touching a disk; only the accepted_items test uses the real file system,
 * through a scratch folder, and POSIX and Windows spellings get separate tests chosen at compile
 * time.
 */
#include "inputs/path_rules.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include "scratch_dir.h"

#ifndef _WIN32
#include "posix_helpers.h"

#include <clocale>
#endif

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace velqo::inputs {
namespace {

namespace fs = std::filesystem;

// A file system that holds exactly the files and folders it is given.
struct FakeFileSystem : FileSystemQuery {
    // Entries are exact strings, not normalised paths: "/v/clips/" and "/v/clips" are separate
    // entries, so a test must list every spelling it passes in.
    std::set<std::string> files;
    std::set<std::string> folders;
    // A path exists only when one of the two sets holds it.
    bool exists(const std::string& p) const override { return is_file(p) || is_folder(p); }
    bool is_file(const std::string& p) const override { return files.count(p) > 0; }
    bool is_folder(const std::string& p) const override { return folders.count(p) > 0; }
};

TEST(CleanPath, TrimsWhiteSpaceThenQuotes) {
    struct Case {
        std::string in, out;
    };
    // The U+3020 row checks that trimming does not match U+00A0 by its last byte alone: E3 80 A0
    // ends in A0, like C2 A0, yet is not white space and stays.
    const std::vector<Case> cases = {
        {"  /v/a b.mp4  ", "/v/a b.mp4"},
        {"\"/v/a b.mp4\"", "/v/a b.mp4"},
        {"  \"  /v/a b.mp4 \"  ", "  /v/a b.mp4 "},  // blanks inside the quotes stay
        {"\"\"/v/x\"\"", "/v/x"},
        {"\t\n/v/x\r\n", "/v/x"},
        {"\xE3\x80\x80/v/中文.mp4\xE3\x80\x80", "/v/中文.mp4"},  // ideographic space
        {"\xC2\xA0/v/x\xC2\xA0", "/v/x"},                        // no-break space
        {"/v/\xE3\x80\xA0", "/v/\xE3\x80\xA0"},                  // U+3020 ends in a byte of U+00A0
        {"/v/\"q\".mp4", "/v/\"q\".mp4"},
        {"\" \"", " "},
        {"   ", ""},
        {"\"\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The brackets in the failure message make leading and trailing blanks visible.
        EXPECT_EQ(clean_path(c.in), c.out) << '[' << c.in << ']';
    }
}

// On the real file system: a dangling link counts as nothing, a link to a file as
// that file, and the same path twice is taken twice.
TEST(AcceptedItems, KeepCleanedPathsWhereSomethingExists) {
    const test::ScratchDir dir;
    const std::string folder = dir.folder("folder");
    const std::string file = dir.file("片段 一.mp4");
    // Five items go in and three come out: the quoted, padded file is cleaned to its path, the
    // missing file and the blank item are dropped, and the file given twice is kept twice, in
    // input order.
    std::vector<std::string> in = {"  \"" + file + "\" ", folder, dir / "missing.mp4", "  ", file};
    std::vector<std::string> expected = {file, folder, file};
#ifndef _WIN32
    const fs::path base = platform::path_from_utf8(dir.path());
    // The dangling link points at a name never created, so it is dropped; the link to the file is
    // kept under the link's own path, not the target's.
    fs::create_symlink(base / "nowhere", base / "dangling");
    fs::create_symlink(platform::path_from_utf8(file), base / "link");
    in.insert(in.end(), {dir / "dangling", dir / "link"});
    expected.push_back(dir / "link");
#endif
    EXPECT_EQ(accepted_items(in, real_file_system()), expected);
    // Not UTF-8 (a lone surrogate, as Tcl passes one on): no name, on Windows none at all.
    EXPECT_EQ(accepted_items({dir / "\xED\xA0\x80.mp4", "\xFF"}, real_file_system()),
              std::vector<std::string>{});
}

TEST(DroppedOutputDir, AFileGivesItsFolderAndOnlyFoldersCount) {
    FakeFileSystem disk;
    disk.folders = {"/v/clips", "/v/my clips"};
    disk.files = {"/v/clips/a.avi"};
    // A file gives its parent folder and a quoted folder is cleaned first; a path that is neither
    // file nor folder, or an item that cleans to empty, gives no folder.
    EXPECT_EQ(dropped_output_dir("/v/clips/a.avi", disk), "/v/clips");
    EXPECT_EQ(dropped_output_dir(" \"/v/my clips\" ", disk), "/v/my clips");
    EXPECT_EQ(dropped_output_dir("/v/gone/a.avi", disk), std::nullopt);
    EXPECT_EQ(dropped_output_dir(" \"\" ", disk), std::nullopt);
}

TEST(CommonPath, TakesWholeComponentsAndFailsAcrossKinds) {
    using Paths = std::vector<fs::path>;
    // Matching goes by whole components, so /v/clip and /v/clips share only /v, not the text
    // /v/clip; dot components and a trailing separator drop out before comparing.
    EXPECT_EQ(common_path(Paths{"/v/a/x", "/v/a/y/z"}), fs::path("/v/a"));
    EXPECT_EQ(common_path(Paths{"/v/clip", "/v/clips"}), fs::path("/v"));
    EXPECT_EQ(common_path(Paths{"/v/./a/", "/v/a"}), fs::path("/v/a"));
    EXPECT_EQ(common_path(Paths{"/a", "/b"}), fs::path("/"));
    EXPECT_EQ(common_path(Paths{"v/a", "v/b"}), fs::path("v"));
    // An absolute and a relative path have no common path, and neither does an empty list; both
    // give nullopt rather than a guess.
    EXPECT_EQ(common_path(Paths{"/v/a", "v/a"}), std::nullopt);
    EXPECT_EQ(common_path(Paths{}), std::nullopt);
}

#ifndef _WIN32
TEST(Normalised, CollapsesSeparatorsDotsAndATrailingSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b/", "/a/b"}, {"//a//b", "/a/b"}, {"/a/b/..", "/a"},
        {"/", "/"},          {"/////", "/"},     {"a/../..", ".."},
    };
    // Runs of separators fold to one, and .. removes the component before it; a .. with nothing
    // left to remove is kept, as a/../.. gives .., and the root stays /.
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normalised(in).native(), out) << in;
    }
}
#endif

// One propose_output_dir call: the items as given, the format and the exact folder string
// expected, with what naming the case in failure output.
struct ProposalCase {
    const char* what;
    std::vector<std::string> items;
    std::string fmt;
    std::string expected;
};

// One fake disk serves every case, so every spelling a case passes must be in its sets.
void expect_proposals(const FakeFileSystem& disk, const std::vector<ProposalCase>& cases) {
    for (const ProposalCase& c : cases) {
        EXPECT_EQ(propose_output_dir(c.items, c.fmt, disk), c.expected) << c.what;
    }
}

#ifndef _WIN32
// POSIX spellings; the Windows counterpart follows.
TEST(ProposeOutputDir, FollowsTheItemsAndTheFormat) {
    FakeFileSystem disk;
    // The spellings "/v/clips/", "///" and the .. forms are listed as entries of their own,
    // because the fake does no normalising.
    disk.folders = {"/",    "/v",   "/v/clips", "/v/clips/", "/v/clips/x", "/v/clips/sub/..",
                    "/v/a", "/v/b", "///",      "/v/a/.."};
    disk.files = {"/v/clips/a.avi",
                  "/v/clips/b.mov",
                  "/v/clips/y/b.mov",
                  "/v/Clips/a.avi",
                  "/v/clips/sub/b.mov",
                  "/c/a.avi",
                  "/d/b.mov",
                  "clip.mp4",
                  "/v/b/x.mp4",
                  "/视频/片段 一.mp4",
                  "/视频/新/片段 二.mkv"};
    // A single folder gives a sibling named after the upper-cased format, as /v/clips with mp3
    // gives /v/MP3_新建. A single file, or a vanished path, gives 转换输出_<fmt> in its parent. With
    // several items, a file contributes its parent and a folder its own parent, and the output
    // goes under their common path: /v/clips and /v/clips/a.avi contribute /v and /v/clips, so the
    // result is under /v. With no common path the first item's parent is used, and no items give
    // an empty string.
    expect_proposals(
        disk,
        {
            {"one folder", {"/v/clips"}, "mp3", "/v/MP3_新建"},
            {"one folder, mp4", {"/v/clips"}, "mp4", "/v/MP4_新建"},
            {"the root folder", {"/"}, "mp3", "/MP3_新建"},
            {"the root in repeated separators", {"///"}, "mp3", "/MP3_新建"},
            {"a trailing separator", {"/v/clips/"}, "mp3", "/v/MP3_新建"},
            {"a folder through ..", {"/v/clips/sub/.."}, "mp3", "/v/MP3_新建"},
            {"one file", {"/v/clips/a.avi"}, "mp3", "/v/clips/转换输出_mp3"},
            {"one file, wav", {"/v/clips/a.avi"}, "wav", "/v/clips/转换输出_wav"},
            {"one vanished path", {"/gone/x.mp4"}, "mp3", "/gone/转换输出_mp3"},
            {"two files", {"/v/clips/a.avi", "/v/clips/b.mov"}, "mp3", "/v/clips/转换输出_mp3"},
            {"a folder beside a file in a subfolder",
             {"/v/clips/x", "/v/clips/y/b.mov"},
             "mp3",
             "/v/clips/转换输出_mp3"},
            {"a folder and a file inside it",
             {"/v/clips", "/v/clips/a.avi"},
             "mp3",
             "/v/转换输出_mp3"},
            {"two folders", {"/v/a", "/v/b"}, "flac", "/v/转换输出_flac"},
            // /v/a/.. is the folder /v, so it contributes the folder that holds /v.
            {"one of several items through ..", {"/v/a/..", "/v/b/x.mp4"}, "mp3", "/转换输出_mp3"},
            // POSIX compares with case, so Clips and clips part at /v.
            {"a different first spelling",
             {"/v/Clips/a.avi", "/v/clips/sub/b.mov"},
             "mp3",
             "/v/转换输出_mp3"},
            {"nothing shared but the root", {"/c/a.avi", "/d/b.mov"}, "mp3", "/转换输出_mp3"},
            {"absolute and relative: the first item's parent",
             {"clip.mp4", "/d/b.mov"},
             "mp3",
             "转换输出_mp3"},
            {"Chinese names",
             {"/视频/片段 一.mp4", "/视频/新/片段 二.mkv"},
             "ogg",
             "/视频/转换输出_ogg"},
            {"no items", {}, "mp3", ""},
        });
}

// Tcl sets the character type from the user's locale. In a Turkish single-byte one,
// toupper('i') is the byte of İ, which would make "AVI_新建" invalid UTF-8.
TEST(ProposeOutputDir, NamesTheFolderTheSameInASingleByteTurkishLocale) {
    test::ScratchDir locales;
    const std::string name = "tr_TR.ISO-8859-9";
    // localedef builds the single-byte Turkish locale in the scratch folder, and LOCPATH points
    // setlocale there, so no system-wide install is needed.
    ASSERT_EQ(test::run({"localedef", "-i", "tr_TR", "-f", "ISO-8859-9", locales / name}).status, 0)
        << "localedef could not build " << name << " (the locales package has its sources)";
    test::ScopedEnv locale_path("LOCPATH", locales.path());
    ASSERT_NE(std::setlocale(LC_CTYPE, name.c_str()), nullptr);
    FakeFileSystem disk;
    disk.folders = {"/v/clips"};
    const std::string proposed = propose_output_dir({"/v/clips"}, "avi", disk);
    // The C character type comes back right after the call and before any check, so later tests
    // run in it whatever this one finds.
    std::setlocale(LC_CTYPE, "C");
    // The expected name has the ASCII capital I, which shows the format is upper-cased without
    // regard to the locale.
    EXPECT_EQ(proposed, "/v/AVI_新建");
}

#else
TEST(ProposeOutputDir, WindowsPathsCompareWithoutCaseAndAcrossSlashes) {
    FakeFileSystem disk;
    disk.folders = {"D:\\clips",
                    "D:\\",
                    "D:\\clips\\x",
                    "D:/clips/",
                    "\\\\server\\share\\clips",
                    "\\\\server\\share",
                    "//server/share/a/../clips/",
                    "D:\\v\\a\\.."};
    disk.files = {"D:\\clips\\a.avi",
                  "D:\\clips\\b.mov",
                  "D:\\clips\\y\\b.mov",
                  "d:\\Clips\\a.avi",
                  "D:\\clips\\sub\\b.mov",
                  "C:\\a.avi",
                  "D:\\b.mov",
                  "D:/clips/a.avi",
                  "D:\\Ärger\\a.avi",
                  "d:\\ärger\\b.mov",
                  "\\\\server\\share\\clips\\a.avi",
                  "//SERVER/Share/clips/b.mov",
                  "\\\\server\\share\\x\\a.avi",
                  "\\\\server\\one\\a.avi",
                  "\\\\server\\two\\b.mov",
                  "\\\\other\\share\\b.mov",
                  "D:\\v\\b\\x.mp4"};
    // Items given in forward slashes come back in backslashes, as D:/clips/ gives D:\MP3_新建.
    expect_proposals(
        disk,
        {
            {"one folder", {"D:\\clips"}, "mp3", "D:\\MP3_新建"},
            {"one folder, mp4", {"D:\\clips"}, "mp4", "D:\\MP4_新建"},
            {"the root of drive D", {"D:\\"}, "mp3", "D:\\MP3_新建"},
            {"one file", {"D:\\clips\\a.avi"}, "mp3", "D:\\clips\\转换输出_mp3"},
            {"one file, wav", {"D:\\clips\\a.avi"}, "wav", "D:\\clips\\转换输出_wav"},
            {"two files",
             {"D:\\clips\\a.avi", "D:\\clips\\b.mov"},
             "mp3",
             "D:\\clips\\转换输出_mp3"},
            {"a folder beside a file in a subfolder",
             {"D:\\clips\\x", "D:\\clips\\y\\b.mov"},
             "mp3",
             "D:\\clips\\转换输出_mp3"},
            {"compared without case, spelled as the first",
             {"d:\\Clips\\a.avi", "D:\\clips\\sub\\b.mov"},
             "mp3",
             "d:\\Clips\\转换输出_mp3"},
            {"different drives: the first item's parent",
             {"C:\\a.avi", "D:\\b.mov"},
             "mp3",
             "C:\\转换输出_mp3"},
            {"case beyond ASCII",
             {"D:\\Ärger\\a.avi", "d:\\ärger\\b.mov"},
             "mp3",
             "D:\\Ärger\\转换输出_mp3"},
            {"one folder in forward slashes, normalised", {"D:/clips/"}, "mp3", "D:\\MP3_新建"},
            {"one of several items through ..",
             {"D:\\v\\a\\..", "D:\\v\\b\\x.mp4"},
             "mp3",
             "D:\\转换输出_mp3"},
            {"forward and backward slashes alike",
             {"D:/clips/a.avi", "D:\\clips\\b.mov"},
             "mp3",
             "D:\\clips\\转换输出_mp3"},
            // A UNC path's root is "\\server\share": ".." stops there, and two shares
            // or two servers have nothing in common.
            {"one UNC folder", {"\\\\server\\share\\clips"}, "mp3", "\\\\server\\share\\MP3_新建"},
            {"the root of a share", {"\\\\server\\share"}, "mp3", "\\\\server\\share\\MP3_新建"},
            {"a UNC folder in forward slashes, through ..",
             {"//server/share/a/../clips/"},
             "mp3",
             "\\\\server\\share\\MP3_新建"},
            {"one UNC file",
             {"\\\\server\\share\\clips\\a.avi"},
             "mp3",
             "\\\\server\\share\\clips\\转换输出_mp3"},
            {"two UNC files, one spelled otherwise",
             {"\\\\server\\share\\clips\\a.avi", "//SERVER/Share/clips/b.mov"},
             "mp3",
             "\\\\server\\share\\clips\\转换输出_mp3"},
            {"a share and a file on it",
             {"\\\\server\\share", "\\\\server\\share\\x\\a.avi"},
             "mp3",
             "\\\\server\\share\\转换输出_mp3"},
            {"two shares: the first item's parent",
             {"\\\\server\\one\\a.avi", "\\\\server\\two\\b.mov"},
             "mp3",
             "\\\\server\\one\\转换输出_mp3"},
            {"two servers: the first item's parent",
             {"\\\\server\\share\\clips\\a.avi", "\\\\other\\share\\b.mov"},
             "mp3",
             "\\\\server\\share\\clips\\转换输出_mp3"},
            {"a share and a drive: the first item's parent",
             {"\\\\server\\share\\clips\\a.avi", "D:\\clips\\b.mov"},
             "mp3",
             "\\\\server\\share\\clips\\转换输出_mp3"},
        });
}

// This mirrors the POSIX file case: a file's parent comes back with the backslashes it was given.
TEST(DroppedOutputDir, AWindowsFileGivesItsFolder) {
    FakeFileSystem disk;
    disk.folders = {"D:\\clips"};
    disk.files = {"D:\\clips\\a.avi"};
    EXPECT_EQ(dropped_output_dir("D:\\clips\\a.avi", disk), "D:\\clips");
}
#endif

}  // namespace
}  // namespace velqo::inputs
