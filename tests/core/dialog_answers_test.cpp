/*
 * Checks two helpers for paths coming from file dialogs. path_of_file_uri turns a local file URI
 * into a path and gives nothing for any other string, while in_native_spelling rewrites separators
 * for the platform. One test feeds platform::file_url's output back in to show the two directions
 * agree.
 */
#include "inputs/dialog_answers.h"
#include "platform/open_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velqo::inputs {
namespace {

TEST(PathOfFileUri, TakesLocalFileUrisAndSkipsTheRest) {
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"file:///tmp/a%20b.mp4", "/tmp/a b.mp4"},
        {"file:///tmp/%E5%AA%92%E4%BD%93%20%E5%A4%B9", "/tmp/媒体 夹"},
        {"file:///tmp/%25%2541.mp4", "/tmp/%%41.mp4"},  // decoded once, not twice
        {"file:///tmp/100%.mp3", "/tmp/100%.mp3"},      // a stray "%" stays
        {"file:///tmp/%e4%b8%ad", "/tmp/中"},           // lower-case escapes
        {"file://localhost/srv/x.mp4", "/srv/x.mp4"},
        {"FILE:///srv/x.mp4", "/srv/x.mp4"},
        {"file:///", "/"},
        {"file://server/share/x.mp4", std::nullopt},  // another machine's
        {"https://example.org/x.mp4", std::nullopt},
        {"sftp:///tmp/x.mp4", std::nullopt},
        {"file:/tmp/x.mp4", std::nullopt},
        {"file://", std::nullopt},
        {"/tmp/x.mp4", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
}

#ifndef _WIN32
// What the program itself would send as a file URL comes back as the same path.
TEST(PathOfFileUri, ReadsBackWhatFileUrlWrites) {
    // These names round-trip only if file_url encodes "#", "?", "%" and the four-byte character
    // and path_of_file_uri decodes each exactly once.
    for (const std::string path :
         {"/tmp/a b.mp4", "/tmp/#1?.mp3", "/tmp/100%/x", "/tmp/[exec rm x].mp4", "/tmp/😀.mp4"})
        EXPECT_EQ(path_of_file_uri(platform::file_url(path)), path) << path;
}
#endif

TEST(InNativeSpelling, UsesThePlatformsSeparators) {
#ifdef _WIN32
    // On Windows every "/" becomes "\", so a leading "//" gives a UNC "\\server" prefix, and
    // backslashes already present stay.
    EXPECT_EQ(in_native_spelling("Z:/clips/a b.mp4"), "Z:\\clips\\a b.mp4");
    EXPECT_EQ(in_native_spelling("Z:/clips"), "Z:\\clips");
    EXPECT_EQ(in_native_spelling("//server/share/转换"), "\\\\server\\share\\转换");
    EXPECT_EQ(in_native_spelling("D:\\clips\\a.avi"), "D:\\clips\\a.avi");
#else
    // A backslash is a character of a name here.
    EXPECT_EQ(in_native_spelling("/tmp/a\\b/c.mp4"), "/tmp/a\\b/c.mp4");
#endif
    EXPECT_EQ(in_native_spelling(""), "");
}

}  // namespace
}  // namespace velqo::inputs
