/*
 * Checks the conversion's fixed rules through GoogleTest tables of inputs and expected results,
 * each looped with EXPECT_EQ that streams the input so a failure names its case. Covered are: how
 * an input path becomes an output name and an ffmpeg argument vector, and how paths ffmpeg could
 * misread get a "./" prefix. It also covers how the diagnostic stream is cut into lines, how batch
 * progress and the closing status are worded, and how folders become file URLs and are opened.
 * Only the open_location test touches the process: it puts a script named xdg-open on PATH for its
 * scope and runs the call on its own thread.
 */
#include "convert/batch_rules.h"
#include "convert/conversion.h"
#include "convert/diagnostic_lines.h"
#include "platform/open_location.h"

#include "files.h"
#include "scoped_env.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include "waits.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>

namespace velqo {
namespace {

using Strings = std::vector<std::string>;

TEST(ConversionRules, BaseNameDropsOnlyARealExtension) {
    // The cases show that a dot counts as an extension only with something other than dots before
    // it. So ".hidden", "..double" and "..." keep every dot, "..x.mp4" loses ".mp4", a trailing
    // dot alone is dropped, and a dot in a folder name such as "dir.v2" is no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/clips/a.b.c.mp4", "a.b.c"},
        {"/clips/clip", "clip"},
        {"/clips/.hidden", ".hidden"},
        {"..double", "..double"},
        {"...", "..."},
        {"name.", "name"},
        {"..x.mp4", "..x"},
        {"/d/视频 一.mkv", "视频 一"},
        {"rel/dir.v2/file", "file"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(base_name(path), expected) << path;
    }
}

#ifdef _WIN32
// kOutDirSlash is kOutDir with the native separator added, so both spellings of the folder must
// give the same output path.
constexpr const char* kTalk = "D:\\clips\\talk.mp4";
constexpr const char* kOutDir = "E:\\out";
constexpr const char* kOutDirSlash = "E:\\out\\";
#else
constexpr const char* kTalk = "/d/clips/talk.mp4";
constexpr const char* kOutDir = "/e/out";
constexpr const char* kOutDirSlash = "/e/out/";
#endif

TEST(ConversionRules, TheArgumentVectorAddsNoVideoForAudioFormatsOnly) {
    for (std::string_view fmt : {"mp3", "wav", "m4a", "aac", "flac", "ogg"}) {
        // The first loop passes kOutDir and the second kOutDirSlash, yet both expect kOutDirSlash
        // plus "talk.fmt": output_path_for joins with exactly one separator.
        const std::string out = output_path_for(kTalk, fmt, kOutDir);
        EXPECT_EQ(out, kOutDirSlash + std::string("talk.") + std::string(fmt));
        // For audio formats "-vn" sits just before the output path; video formats get the same
        // vector without it.
        EXPECT_EQ(ffmpeg_arguments(kTalk, fmt, out),
                  (Strings{"ffmpeg", "-y", "-i", kTalk, "-vn", out}));
    }
    for (std::string_view fmt : {"mp4", "avi", "mov", "mkv", "flv", "webm"}) {
        const std::string out = output_path_for(kTalk, fmt, kOutDirSlash);
        EXPECT_EQ(out, kOutDirSlash + std::string("talk.") + std::string(fmt));
        EXPECT_EQ(ffmpeg_arguments(kTalk, fmt, out), (Strings{"ffmpeg", "-y", "-i", kTalk, out}));
    }
}

// A relative path gets "./" with the native separator when ffmpeg would read it as an option, as
// "-" for standard input or output, or as a protocol name before ":". A "/" or non-ASCII text
// before the colon, or an absolute path, leaves it unchanged, and the empty string stays empty.
TEST(ConversionRules, ARelativePathTheConverterWouldMisreadStartsFromHere) {
    const std::string here =
        std::string(".") + static_cast<char>(std::filesystem::path::preferred_separator);
    const std::pair<std::string, std::string> cases[] = {
        {"-x.mp4", here + "-x.mp4"},  // an option
        {"-", here + "-"},            // standard input or output
        {"-out/x.mp3", here + "-out/x.mp3"},
        {"ab:c.mp4", here + "ab:c.mp4"},  // protocol "ab"
#ifdef _WIN32
        {"D:x.mp4", "D:x.mp4"},         // drive-relative, which ffmpeg on Windows reads as a file
        {"-:x.mp4", here + "-:x.mp4"},  // parses as rooted, yet reads as an option
#else
        {"D:x.mp4", here + "D:x.mp4"},
#endif
        {":x.mp4", here + ":x.mp4"},  // protocol ""
        {"x+y.z-1:w/a.mp3", here + "x+y.z-1:w/a.mp3"},
        {"dir/a:b.mp4", "dir/a:b.mp4"},     // "/" ends a protocol name
        {"subfile,:", here + "subfile,:"},  // ffmpeg's subfile protocol: "," ends its name
        {"subfile,,0,0,:x.mp4", here + "subfile,,0,0,:x.mp4"},
        {"subfile,x.mp4", "subfile,x.mp4"},  // without a ":" a file after all
        {"中文:x.mp4", "中文:x.mp4"},
        {"out/x.mp3", "out/x.mp3"},
        {"/d/-x.mp4", "/d/-x.mp4"},
        {"/d/a:b.mp4", "/d/a:b.mp4"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(unmistakable_path(path), expected) << path;
    }
    // Both the input and the output are prefixed, so neither "-in.mp4" nor "-out/..." reaches
    // ffmpeg as an option.
    EXPECT_EQ(ffmpeg_arguments("-in.mp4", "mp3", "-out/-in.mp3"),
              (Strings{"ffmpeg", "-y", "-i", here + "-in.mp4", "-vn", here + "-out/-in.mp3"}));
}

// Feeds the chunks to one splitter in order and collects every line its callback receives; with
// finish false a trailing partial line is never flushed.
Strings split(const Strings& chunks, bool finish = true) {
    Strings lines;
    DiagnosticLines splitter([&lines](const std::string& line) { lines.push_back(line); });
    for (const std::string& chunk : chunks) {
        splitter.feed(chunk);
    }
    if (finish) {
        splitter.finish();
    }
    return lines;
}

TEST(DiagnosticStream, CarriageReturnLineFeedAndThePairEachEndALine) {
    struct Case {
        Strings chunks;
        Strings lines;
    };
    // Traced: "x\r\r\ny\n\n" ends "x" at the lone \r, an empty line at the \r\n pair, "y" at \n
    // and another empty line at the last \n, giving four lines.
    const Case cases[] = {
        {{"a\rb\nc\r\nd"}, {"a", "b", "c", "d"}},
        {{"frame=1\r", "\nframe=2\r"}, {"frame=1", "frame=2"}},  // CRLF across chunks
        {{"x\r\r\ny\n\n"}, {"x", "", "y", ""}},
        {{"par", "tial"}, {"partial"}},
        {{"caf\xE9\n"}, {"caf\xEF\xBF\xBD"}},  // Latin-1 becomes U+FFFD
        {{""}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.chunks), c.lines) << testing::PrintToString(c.chunks);
    }
    EXPECT_EQ(split({"done\nhalf"}, false), Strings{"done"});
}

TEST(DiagnosticStream, AnEndlessLineIsHandedOnInBoundedPieces) {
    // An unended line is cut every kMaxLine bytes: 2*kMaxLine+5 bytes give two full pieces, and
    // finish hands on the five-byte rest.
    const Strings lines = split({std::string(DiagnosticLines::kMaxLine * 2 + 5, 'x')});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), DiagnosticLines::kMaxLine);
    EXPECT_EQ(lines[2].size(), 5u);
}

TEST(BatchRules, ProgressAndTheCompletionStatus) {
    EXPECT_DOUBLE_EQ(progress_percent(3, 5), 60.0);
    EXPECT_DOUBLE_EQ(progress_percent(1, 3), 100.0 / 3.0);
    EXPECT_DOUBLE_EQ(progress_percent(3, 3), 100.0);
    // progress_percent is done/total times 100, so 1 of 3 gives 33.33...; a total of zero gives 0
    // rather than a division by zero.
    EXPECT_DOUBLE_EQ(progress_percent(0, 0), 0.0);
    // The failure count is appended in parentheses only when it is above zero.
    EXPECT_EQ(completion_message(0), "所有文件已处理完成！");
    EXPECT_EQ(completion_message(1), "所有文件已处理完成！（1 个文件失败）");
    EXPECT_EQ(completion_message(2), "所有文件已处理完成！（2 个文件失败）");
    EXPECT_EQ(ascii_lower("MP3"), "mp3");
}

TEST(FileUrl, EverythingButUnreservedCharactersIsPercentEncoded) {
    // Letters, digits, "-", ".", "_", "~" and "/" stay as they are. Every other byte, each UTF-8
    // byte of a non-ASCII name included, becomes %XX in upper-case hex, and ":" is kept only after
    // a leading drive letter.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/out", "file:///home/u/out"},
        {"/tmp/a b#1 50%", "file:///tmp/a%20b%231%2050%25"},
        {"/tmp/输出", "file:///tmp/%E8%BE%93%E5%87%BA"},
        {"/tmp/x?y&z=[1];'\"", "file:///tmp/x%3Fy%26z%3D%5B1%5D%3B%27%22"},
        {"/a:b~c_d-e.f", "file:///a%3Ab~c_d-e.f"},
        {"D:/M4A_新建", "file:///D:/M4A_%E6%96%B0%E5%BB%BA"},
        {"//server/share/a b", "file://server/share/a%20b"},
        // One slash, then backslashes: a folder under the root, no share and no host.
        {"/\\server\\share/a", "file:///%5Cserver%5Cshare/a"},
        {"/\\server\\share", "file:///%5Cserver%5Cshare"},
    };
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(platform::file_url_from_generic(path), url) << path;
    }
}

#ifndef _WIN32
TEST(FileUrl, RelativeAndUnnormalisedPathsBecomeAbsolute) {
    // file_url makes the path absolute against the current directory and resolves "." and "..";
    // the test switches to /tmp and restores the saved directory afterwards.
    EXPECT_EQ(platform::file_url("/tmp/a/../b/./c"), "file:///tmp/b/c");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path("/tmp");
    EXPECT_EQ(platform::file_url("out"), "file:///tmp/out");
    EXPECT_EQ(platform::file_url("a b/../c"), "file:///tmp/c");
    std::filesystem::current_path(saved);
}

// xdg-open waits for a handler that stays in the foreground, a file manager for one:
// the caller (the batch's worker) must not wait with it.
TEST(OpenLocation, ReturnsWhileTheOpenerStillRuns) {
    const test::ScratchDir tmp;
    const std::string bin = tmp.folder("bin");
    // The script writes its arguments to xdg-open.called and a warning to stderr, then polls for
    // xdg-open.go every 0.1 s for up to 1200 rounds, so it keeps running until the test creates
    // that file.
    test::write_file(bin + "/xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$0.called\"\n"
                     "echo 'opener: a warning' >&2\n"
                     "for i in $(seq 1200); do [ -e \"$0.go\" ] && exit 0; sleep 0.1; done\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    const test::ScopedEnv path("PATH", test::path_with(bin));

    auto opening =
        std::async(std::launch::async, [] { platform::open_location("file:///tmp/a%20b"); });
    // returned is true only if open_location finished within test::kStuck while the script was
    // still polling.
    const bool returned = opening.wait_for(test::kStuck) == std::future_status::ready;
    EXPECT_TRUE(test::wait_for([&] { return tmp.exists("bin/xdg-open.called"); },
                               [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }));
    // Creating the go file lets the script exit so it does not outlive the test.
    test::write_file(bin + "/xdg-open.go", "");
    EXPECT_TRUE(returned) << "open_location waited for the opener";
    // The URL reaches the opener as its only argument, unchanged.
    EXPECT_EQ(test::read_lines(bin + "/xdg-open.called"), Strings{"file:///tmp/a%20b"});
}
#endif

}  // namespace
}  // namespace velqo
