// The drop text the program's own drop target hands to a drop handler, under wine:
// the paths read from an HDROP, put into one Tcl list by the binding, split back by
// the handler's side as _on_drop does it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inputs/input_sources.h"
#include "platform/dropped_files.h"
#include "shell_drop.h"
#include "tk_env.h"

namespace velqo {
namespace {

using Strings = std::vector<std::string>;

TEST(DropText, AwkwardNamesFromAShellDropSplitBackIntoTheSamePaths) {
    const std::vector<std::wstring> wide = {
        L"Z:\\tmp\\drop\\with some blanks.mp4",
        L"Z:\\tmp\\drop\\中文 视频.mp4",
        L"Z:\\tmp\\drop\\[exec touch pwned] {x} $y;.mp4",
        L"Z:\\tmp\\drop\\unbalanced { brace } }{.mov",
        L"Z:\\tmp\\drop\\a folder\\",
        L"D:\\",
        L"\\\\server\\share\\\U0001F600 clip.mkv",
        L"  leading and trailing blanks  ",
        L"Z:\\tmp\\drop\\back\\slash\\ \\{.wav",
    };
    const Strings expected = {
        "Z:\\tmp\\drop\\with some blanks.mp4",
        "Z:\\tmp\\drop\\中文 视频.mp4",
        "Z:\\tmp\\drop\\[exec touch pwned] {x} $y;.mp4",
        "Z:\\tmp\\drop\\unbalanced { brace } }{.mov",
        "Z:\\tmp\\drop\\a folder\\",
        "D:\\",
        "\\\\server\\share\\😀 clip.mkv",
        "  leading and trailing blanks  ",
        "Z:\\tmp\\drop\\back\\slash\\ \\{.wav",
    };
    test::ShellDrop drop(wide);
    tk::Interp& tcl = test::tk_interp();
    std::string drop_text;
    tcl.define("::drop_text_test_handler", [&](const tk::Args& args) {
        drop_text = args.at(1);
        return std::string();
    });
    tcl.call_with_list("::drop_text_test_handler", platform::dropped_paths(drop.handle()));
    EXPECT_EQ(inputs::paths_of_drop(tcl, drop_text), expected) << drop_text;
}

}  // namespace
}  // namespace velqo
