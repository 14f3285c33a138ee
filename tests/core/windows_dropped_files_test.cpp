// The paths of a shell file drop, read from an HDROP as Explorer hands it over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dropped_files.h"
#include "shell_drop.h"

namespace velqo {
namespace {

using Strings = std::vector<std::string>;
using test::ShellDrop;

// Each UTF-16 path converts one to one. Blanks, brackets, braces, dollar signs and leading spaces
// pass through untouched, a surrogate pair becomes one four-byte UTF-8 character, and the drop's
// order is kept.
TEST(DroppedFiles, PathsArriveWholeInTheSourcesOrderAsUtf8) {
    const std::vector<std::wstring> wide = {
        L"Z:\\tmp\\drop\\with some blanks.mp4",
        L"Z:\\tmp\\drop\\中文.mp4",
        L"Z:\\tmp\\drop\\[exec touch pwned] {x} $y;.mp4",
        L"Z:\\tmp\\drop\\a folder",
        L"D:\\",
        L"\\\\server\\share\\\U0001F600 clip.mkv",
        L"  leading blanks.wav",
    };
    const Strings utf8 = {
        "Z:\\tmp\\drop\\with some blanks.mp4",
        "Z:\\tmp\\drop\\中文.mp4",
        "Z:\\tmp\\drop\\[exec touch pwned] {x} $y;.mp4",
        "Z:\\tmp\\drop\\a folder",
        "D:\\",
        "\\\\server\\share\\😀 clip.mkv",
        "  leading blanks.wav",
    };
    ShellDrop drop(wide);
    EXPECT_EQ(platform::dropped_paths(drop.handle()), utf8);
}

TEST(DroppedFiles, APathNoUtf8CanNameIsLeftOutAndTheOthersStay) {
    // A lone high surrogate has no UTF-8 form, so only that path is left out, while the paths
    // before and after it still arrive.
    const std::wstring lone_surrogate = std::wstring(L"Z:\\tmp\\bad ") + wchar_t(0xD800) + L".mp4";
    ShellDrop drop({L"Z:\\tmp\\a.mp4", lone_surrogate, L"Z:\\tmp\\b.mp4"});
    EXPECT_EQ(platform::dropped_paths(drop.handle()),
              (Strings{"Z:\\tmp\\a.mp4", "Z:\\tmp\\b.mp4"}));
}

}  // namespace
}  // namespace velqo
