// Real XDND drops from another program: a GTK 3 drag source that offers text/uri-list
// as a file manager does (drag_source.py), dragged by xdotool onto the window, with
// Debian's tkdnd receiving. The pointer it moves is that of the test's own display.
#include "app/dnd.h"
#include "app_fixture.h"
#include "desktop.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    }

    // Drags `paths` from the drag source at the screen's top left onto the middle of
    // widget; returns once `arrived` holds (or if it never does).
    void drag_onto(const std::string& widget, const Strings& paths,
                   const std::function<bool()>& arrived) {
        drag_and_drop(paths, {20, 20}, centre_of(tcl(), widget), keep_window_answering);
        pump_until(arrived);
    }

    ScratchDir dir;
};

TEST_F(RealDrop, ThreeFilesArriveWholeOnTheList) {
    const Strings files = {dir.file("with some blanks.mp4"), dir.file("中文.mp4"),
                           dir.file("[exec touch pwned] {x} $y;\\.mp4")};
    drag_onto(app->file_list, files, [&] { return app->task_items.size() >= files.size(); });
    EXPECT_EQ(app->task_items, files);
    EXPECT_EQ(rows(), files);
    EXPECT_EQ(app->output_folder.get(), dir.path() + "/转换输出_mp3");
    EXPECT_FALSE(dir.exists("pwned"));
}

TEST_F(RealDrop, AFileOnTheEntrySetsItsFolderAndTheStatus) {
    const std::string clip = dir.file("目标 文件夹/片段 一.mp4");
    const std::string folder = dir.path() + "/目标 文件夹";
    drag_onto(app->out_entry, {clip}, [&] { return app->user_set_output; });
    EXPECT_EQ(app->output_folder.get(), folder);
    EXPECT_TRUE(app->user_set_output);
    EXPECT_EQ(app->status_var->get(), "输出目录已设置：" + folder);
    EXPECT_TRUE(app->task_items.empty());
}

}  // namespace
}  // namespace velqo::test
