// The window and the inputs as they run on Windows, in the test process: the window's
// fresh state and its fixed size as Windows sees it, the task list through scripted
// dialogs and the output directory, with Windows paths throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "app_fixture.h"
#include "child_io.h"
#include "scratch_dir.h"
#include "scripted_dialog.h"

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

class WindowsApp : public AppTest {
  protected:
    // What Tk's dialogs return and a drop delivers: the paths as one Tcl list.
    std::string tcl_list(const Strings& paths) {
        Strings words = {"list"};
        words.insert(words.end(), paths.begin(), paths.end());
        return tcl().call(words);
    }
    void type_in_entry(const std::string& text) {
        tcl().call({app->out_entry, "delete", "0", "end"});
        tcl().call({app->out_entry, "insert", "end", text});
    }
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

TEST_F(WindowsApp, AFreshStartShowsTheDefaults) {
    make_app();
    EXPECT_EQ(app->selected_format.get(), "mp3");
    EXPECT_EQ(app->output_folder.get(), "");
    EXPECT_FALSE(app->open_folder_after.get());
    EXPECT_FALSE(app->user_set_output);
    EXPECT_TRUE(app->task_items.empty());
    EXPECT_EQ(app->status_var->get(), "待机…");
    EXPECT_DOUBLE_EQ(app->progress_var->get(), 0.0);
    EXPECT_EQ(cget(app->btn_stop, "-state"), "disabled");
    EXPECT_EQ(cget(app->btn_start, "-state"), "normal");
    EXPECT_EQ(cget(top->path(), "-background"), "#f7f7f7");
    // No tkdnd here: the program's own drop target takes its place.
    EXPECT_TRUE(DND_AVAILABLE);
    EXPECT_EQ(rows(), Strings{"将文件或文件夹拖入此处…"});
    EXPECT_NE(cget(app->file_list, "-relief"), "groove");
}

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

TEST_F(WindowsApp, DialogsAddFilesAndFoldersInOrderAndTheProposalFollows) {
    make_app();
    const std::string a = dir.file("片段 一.mp4"), b = dir.file("b & c.mkv");
    const std::string clips = dir.folder("clips");
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    app->add_file();  // cancelled: only the hint line goes
    EXPECT_FALSE(app->_placeholder_shown);
    EXPECT_EQ(rows(), Strings{});
    EXPECT_EQ(open.calls.back(), (Strings{"-title", "选择文件", "-multiple", "1"}));

    open.answer = tcl_list({a, b});
    app->add_file();
    EXPECT_EQ(app->output_folder.get(), dir / "转换输出_mp3");
    choose.answer = clips;
    app->add_dir();
    EXPECT_EQ(choose.calls.back(), (Strings{"-title", "选择文件夹"}));
    EXPECT_EQ(app->task_items, (Strings{a, b, clips}));
    EXPECT_EQ(rows(), app->task_items);
    // The folder contributes the folder that holds it: the same as the files'.
    EXPECT_EQ(app->output_folder.get(), dir / "转换输出_mp3");

    app->clear_list();
    app->_add_paths({clips});
    EXPECT_EQ(app->output_folder.get(), dir / "MP3_新建");
    app->selected_format.set("mp4");
    EXPECT_EQ(app->output_folder.get(), dir / "MP4_新建");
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
    open.answer = tcl_list({forward_a});
    app->add_file();
    app->_on_drop(tcl_list({b}));
    choose.answer = forward_clips;
    app->add_dir();
    EXPECT_EQ(app->task_items, (Strings{a, b, dir / "clips"}));
    EXPECT_EQ(rows(), app->task_items);
    EXPECT_EQ(app->output_folder.get(), dir / "转换输出_mp3");
    app->pick_output_dir();
    EXPECT_EQ(app->output_folder.get(), dir / "clips");
}

TEST_F(WindowsApp, TheUsersChoiceByDialogOrDropOutlastsEveryChange) {
    make_app();
    const std::string a = dir.file("clips\\a.avi");
    app->_add_paths({a});
    type_in_entry("E:\\typed");
    EXPECT_EQ(app->output_folder.get(), "E:\\typed");
    app->selected_format.set("wav");  // typed text lasts until the next refresh
    EXPECT_EQ(app->output_folder.get(), dir / "clips\\转换输出_wav");

    // A file dropped on the entry stands for its folder.
    app->_on_drop_output_entry(tcl_list({a}));
    EXPECT_EQ(app->output_folder.get(), dir / "clips");
    EXPECT_TRUE(app->user_set_output);
    EXPECT_EQ(app->status_var->get(), "输出目录已设置：" + (dir / "clips"));

    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    choose.answer = "E:/out";  // Tk's spelling; taken as Windows spells it
    app->pick_output_dir();
    EXPECT_EQ(choose.calls.back(), (Strings{"-title", "选择输出目录"}));
    app->_add_paths({dir.file("b.avi")});
    tcl().call({app->file_list, "selection", "set", "0"});
    app->remove_selected();
    app->selected_format.set("flac");
    app->clear_list();
    EXPECT_EQ(app->output_folder.get(), "E:\\out");
}

TEST_F(WindowsApp, NamesFullOfSyntaxAreAddedVerbatim) {
    make_app();
    const Strings hostile = {dir.file("[exec calc] {x} $y;.mp4"), dir.file("%PATH% ^& 'q' !x!.mp4"),
                             dir.file("😀 emoji.mp4")};
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    open.answer = tcl_list(hostile);
    app->add_file();
    EXPECT_EQ(app->task_items, hostile);
    EXPECT_EQ(rows(), hostile);
}

}  // namespace
}  // namespace velqo::test
