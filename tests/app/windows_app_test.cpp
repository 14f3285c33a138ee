// What only Windows has, in the test process: the window's title and fixed size as
// Windows sees them, its fonts, dialog answers and a drop in one list in Windows'
// spelling, names full of Windows' shell syntax, and what a batch hands the converter.
// The app suites shared with Linux (tests/app) run here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "app_fixture.h"
#include "child_io.h"
#include "fake_ffmpeg.h"
#include "scratch_dir.h"
#include "scripted_dialog.h"

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

class WindowsApp : public AppTest {
  protected:
    // The Windows window around the toplevel, once it is mapped.
    HWND mapped_frame() {
        const std::string& w = top->path();
        tcl().call({"wm", "deiconify", w});
        if (!pump_until([&] { return tcl().call({"winfo", "ismapped", w}) == "1"; })) {
            return nullptr;
        }
        pump();
        return reinterpret_cast<HWND>(
            std::strtoull(tcl().call({"wm", "frame", w}).c_str(), nullptr, 16));
    }

    ScratchDir dir;
};

// As Windows sees it: the title, a client area of 760 x 700 and no sizing border.
TEST_F(WindowsApp, TheWindowHasItsTitleAndAFixedSize) {
    make_app();
    const HWND frame = mapped_frame();
    ASSERT_NE(frame, nullptr);
    wchar_t title[256];
    const int len = GetWindowTextW(frame, title, 256);
    EXPECT_EQ(to_utf8(std::wstring(title, static_cast<size_t>(len))), APP_TITLE);
    RECT client{};
    ASSERT_TRUE(GetClientRect(frame, &client));
    EXPECT_EQ(client.right - client.left, 760);
    EXPECT_EQ(client.bottom - client.top, 700);
    const LONG_PTR style = GetWindowLongPtrW(frame, GWL_STYLE);
    EXPECT_EQ(style & WS_THICKFRAME, 0);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
}

TEST_F(WindowsApp, TheFontsAreAChineseFamily) {
    make_app();
    const std::string family = pick_font_family(tcl());
    const Strings chinese = {
        "微软雅黑",           "Microsoft YaHei",   "WenQuanYi Micro Hei", "Noto Sans CJK SC",
        "Source Han Sans SC", "WenQuanYi Zen Hei", "Droid Sans Fallback", "AR PL UMing CN"};
    const auto families = tcl().split_list(tcl().call({"font", "families"})).value();
    EXPECT_NE(std::find(families.begin(), families.end(), family), families.end())
        << family << " is not installed";
    EXPECT_NE(std::find(chinese.begin(), chinese.end(), family), chinese.end()) << family;
    EXPECT_EQ(tcl().call({"font", "actual", cget(top->path() + ".banner", "-font"), "-size"}),
              "22");
}

// Tk's dialogs on Windows answer with forward slashes; their answers are taken in
// Windows' spelling, as Explorer's drops come, so one list holds one spelling.
TEST_F(WindowsApp, DialogAnswersTakeWindowsSpellingAsDropsHaveIt) {
    make_app();
    const std::string a = dir.file("clips\\a b.avi");
    const std::string b = dir.file("clips\\sub\\转换.mov");
    std::string forward_a = a, forward_clips = dir / "clips";
    std::replace(forward_a.begin(), forward_a.end(), '\\', '/');
    std::replace(forward_clips.begin(), forward_clips.end(), '\\', '/');
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    open.answer = drop_text({forward_a});
    app->add_file();
    view().drop_on_list(drop_text({b}));
    choose.answer = forward_clips;
    app->add_dir();
    EXPECT_EQ(rows(), (Strings{a, b, dir / "clips"}));
    EXPECT_EQ(view().output(), dir / "转换输出_mp3");
    app->pick_output_dir();
    EXPECT_EQ(view().output(), dir / "clips");
}

TEST_F(WindowsApp, NamesFullOfSyntaxAreAddedVerbatim) {
    make_app();
    const Strings hostile = {dir.file("[exec calc] {x} $y;.mp4"), dir.file("%PATH% ^& 'q' !x!.mp4"),
                             dir.file("😀 emoji.mp4")};
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    open.answer = drop_text(hostile);
    app->add_file();
    EXPECT_EQ(rows(), hostile);
}

class WindowsBatch : public ButtonTest {
  protected:
    ScratchDir dir;
    FakeFfmpeg fake{dir.path()};
    ScopedEnv path{"PATH", path_with(fake.bin_dir)};
};

// Two of three files fail: one line each on standard output, the count in the status.
// The converter gets the Windows spellings whole, -vn for audio only, and no console
// window.
TEST_F(WindowsBatch, TheCompletionStatusCountsTheFailures) {
    const Strings items = {dir.file("in\\a fail.mp4"), dir.file("in\\视频 二.mov"),
                           dir.file("in\\c fail.mkv")};
    add_paths(items);
    view().choose_format("m4a");
    view().type_output(dir / "out");
    testing::internal::CaptureStdout();
    press(view().btn_start);
    wait_until_idle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ffmpeg 失败：" + items[0] + "\nffmpeg 失败：" + items[2] + "\n");
    EXPECT_EQ(status(), "所有文件已处理完成！（2 个文件失败）");
    EXPECT_DOUBLE_EQ(view().progress(), 100.0);

    Strings second;
    for (const FakeFfmpeg::Call& call : fake.calls()) {
        const FakeFfmpeg::Logged logged = fake.logged(call.pid);
        EXPECT_EQ(logged.console_window, "console window: none");
        if (call.input == items[1]) {
            second = logged.argv;
        }
    }
    EXPECT_EQ(second, (Strings{"ffmpeg", "-y", "-i", items[1], "-vn", dir / "out\\视频 二.m4a"}));
}

}  // namespace
}  // namespace velqo::test
