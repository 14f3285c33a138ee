// Real XDND drops from another program: a GTK 3 drag source that offers text/uri-list
// as a file manager does, a GTK 4 one that offers a Gdk.FileList and one whose data
// can't be read (drag_source.py), dragged by xdotool onto the window, with Debian's
// tkdnd receiving. The pointer it moves is that of the test's own display. No drop
// may raise an error into the event loop, where Tk would open its error box: every
// error that reaches it is recorded here instead.
#include "app/dnd.h"
#include "app_fixture.h"
#include "desktop.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

class RealDrop : public AppTest {
  protected:
    void SetUp() override {
        make_app(true);
        ASSERT_TRUE(DND_AVAILABLE) << "tkdnd must be installed";
        ASSERT_TRUE(show_window());
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // where `exec touch pwned` would write
        tcl().define("::velqo_test_background_error", [this](const tk::Args& args) {
            background_errors.push_back(args.size() > 1 ? args[1] : "");
            return std::string();
        });
        tcl().call({"interp", "bgerror", "", "::velqo_test_background_error"});
    }

    // Drags `paths` from the drag source at the screen's top left onto the middle of
    // widget; returns once `arrived` holds (or if it never does), with the errors of
    // the drop reported.
    void drag_onto(const std::string& widget, const Strings& paths,
                   const std::function<bool()>& arrived, DragSource kind = DragSource::gtk3) {
        drag_and_drop(paths, {20, 20}, centre_of(tcl(), widget), keep_window_answering, kind);
        pump_until(arrived);
        tcl().call({"update", "idletasks"});  // where Tcl reports background errors
    }

    ScratchDir dir;
    Strings background_errors;
};

TEST_F(RealDrop, ThreeFilesArriveWholeOnTheList) {
    const Strings files = {dir.file("with some blanks.mp4"), dir.file("中文.mp4"),
                           dir.file("[exec touch pwned] {x} $y;\\.mp4")};
    drag_onto(view().file_list, files, [&] { return rows().size() >= files.size(); });
    EXPECT_EQ(rows(), files);
    EXPECT_EQ(view().output(), dir.path() + "/转换输出_mp3");
    EXPECT_FALSE(dir.exists("pwned"));
    EXPECT_EQ(background_errors, Strings{});
}

TEST_F(RealDrop, FilesFromAGtk4FileListArriveWithoutAnErrorBox) {
    // Two drops, each from a GTK 4 program of its own, the second onto a list that
    // already holds the first's files. On Xvfb tkdnd's own read of these drops, without
    // the repair, succeeded every time it was measured: the fault of that read shows in
    // the unreadable source's case below.
    const Strings first = {dir.file("with some blanks.mp4"), dir.file("中文.mp4")};
    const Strings second = {dir.file("[exec touch pwned] {x} $y;\\.mp4")};
    drag_onto(
        view().file_list, first, [&] { return rows().size() >= 2; }, DragSource::gtk4);
    drag_onto(
        view().file_list, second, [&] { return rows().size() >= 3; }, DragSource::gtk4);
    EXPECT_EQ(rows(), (Strings{first[0], first[1], second[0]}));
    EXPECT_FALSE(dir.exists("pwned"));
    EXPECT_EQ(background_errors, Strings{});
}

TEST_F(RealDrop, ADropWhoseDataCantBeReadAddsNothingAndRaisesNothing) {
    const std::string clip = dir.file("片段.mp4");
    drag_onto(
        view().file_list, {clip}, [] { return true; }, DragSource::unreadable);
    drag_onto(
        view().out_entry, {clip}, [] { return true; }, DragSource::unreadable);
    const Strings shown = rows();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), clip), 0);
    EXPECT_TRUE(output_follows_format());
    EXPECT_EQ(background_errors, Strings{});
}

TEST_F(RealDrop, AFileOnTheEntrySetsItsFolderAndTheStatus) {
    const std::string clip = dir.file("目标 文件夹/片段 一.mp4");
    const std::string folder = dir.path() + "/目标 文件夹";
    drag_onto(view().out_entry, {clip}, [&] { return view().output() == folder; });
    EXPECT_EQ(view().output(), folder);
    EXPECT_FALSE(output_follows_format());
    EXPECT_EQ(view().status(), "输出目录已设置：" + folder);
    EXPECT_EQ(rows(), Strings{"将文件或文件夹拖入此处…"});  // the list untouched
}

}  // namespace
}  // namespace velqo::test
