// The road of one batch, as a user travels it: a folder of four clips dropped from a
// file-manager-like drag source onto the list, m4a chosen in the drop-down with the
// pointer, the open-folder box ticked, Start clicked; the real ffmpeg converts.
//
// Twice: in a window of this test process, where every status text and progress
// value can be watched as the worker hands it over, and with the real executable,
// which shows what only the program as a whole can: its outputs, the folder it opens,
// what it prints and how it ends when the window is closed.
#include "app_fixture.h"
#include "desktop.h"
#include "platform/utf8.h"
#include "posix_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::path_from_utf8(dir))) {
        names.insert(platform::path_to_utf8(entry.path().filename()));
    }
    return names;
}

class Road : public AppTest {
  protected:
    void SetUp() override {
        make_dirs(clips);
        for (const std::string& name : clip_names) {
            make_clip(clips + "/" + name);
        }
        make_dirs(bin);
        // Stands in for the desktop's opener: records each call's arguments.
        write_script(bin + "/xdg-open", "printf '%s\\n' \"$*\" >> \"$0.calls\"\n");
    }

    // Shows the app in this process at a place clear of the drag source.
    void show_app() {
        make_app(true);
        ASSERT_TRUE(DND_AVAILABLE) << "tkdnd must be installed";
        ASSERT_TRUE(show_window());
    }

    std::vector<std::string> opened() const { return read_lines(bin + "/xdg-open.calls"); }

    // The four outputs are there, nothing else is, and each holds audio only.
    void expect_four_audio_files() {
        std::set<std::string> expected;
        for (const std::string& name : clip_names) {
            expected.insert(name.substr(0, name.rfind('.')) + ".m4a");
        }
        ASSERT_TRUE(std::filesystem::is_directory(out_dir));
        EXPECT_EQ(names_in(out_dir), expected);
        for (const std::string& name : expected) {
            EXPECT_EQ(stream_types(out_dir + "/" + name), Strings{"audio"}) << name;
        }
        // Only proposed while mp3 was chosen: never created.
        EXPECT_FALSE(std::filesystem::exists(tmp / "MP3_新建"));
    }

    // The opener is called after the last status, from the worker: give it a moment,
    // then there must be exactly one call.
    void expect_folder_opened_once() {
        ASSERT_TRUE(wait_until([&] { return !opened().empty(); }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(opened(), Strings{"file://" + tmp.path() + "/M4A_%E6%96%B0%E5%BB%BA"});
    }

    ScratchDir tmp;
    // Every write of the status and the progress, in order, as "status ..." and
    // "progress ...".
    Strings log;
    const std::string clips = tmp / "clips";
    const Strings clip_names = {"片段 一.mp4", "talk.mkv", "scene-3.avi", "final take.mov"};
    const std::string out_dir = tmp / "M4A_新建";
    const std::string bin = tmp / "bin";
    ScopedEnv path{"PATH", bin + ":/usr/bin:/bin"};  // the real ffmpeg, a fake opener
};

TEST_F(Road, OneBatchInTheWindowShowsEachFileAndMovesByAQuarter) {
    ASSERT_NO_FATAL_FAILURE(show_app());
    const VariableWatch status_watch(tcl(), view().status_var,
                                     [&] { log.push_back("status " + view().status()); });
    const VariableWatch progress_watch(tcl(), view().progress_var, [&] {
        log.push_back("progress " + number(view().progress()));
    });
    const WindowPoints at = measure_window(tcl(), top->path(), "m4a");

    ASSERT_NO_FATAL_FAILURE(
        drag_and_drop({clips}, drag_source_corner(tcl()), at.list, keep_window_answering));
    // An item added proposes an output folder.
    ASSERT_TRUE(pump_until([&] { return !view().output().empty(); }));
    EXPECT_EQ(rows(), Strings{clips});
    EXPECT_EQ(view().output(), tmp / "MP3_新建");

    ASSERT_NO_FATAL_FAILURE(
        pick_from_drop_down(at.format_box, at.format_choice, keep_window_answering));
    ASSERT_TRUE(pump_until([&] { return view().format() == "m4a"; }));
    EXPECT_EQ(view().output(), out_dir);

    ASSERT_NO_FATAL_FAILURE(click(at.open_after, keep_window_answering));
    EXPECT_TRUE(view().open_after_ticked());

    testing::internal::CaptureStdout();
    log.clear();
    ASSERT_NO_FATAL_FAILURE(click(at.start, keep_window_answering));
    // Started once the status has been written; ended once Start takes presses again.
    ASSERT_TRUE(pump_until([&] { return !log.empty(); })) << "the click did not start a batch";
    EXPECT_TRUE(wait_for_batch_end());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no file may fail";

    // The order is the file system's; each file shows once, before its quarter.
    Strings converted;
    for (const std::string& entry : log) {
        if (entry.rfind("status 转换中：", 0) == 0) {
            converted.push_back(entry.substr(std::string("status 转换中：").size()));
        }
    }
    Strings expected_files;
    for (const std::string& name : clip_names) {
        expected_files.push_back(clips + "/" + name);
    }
    EXPECT_EQ(std::multiset<std::string>(converted.begin(), converted.end()),
              std::multiset<std::string>(expected_files.begin(), expected_files.end()));
    ASSERT_EQ(converted.size(), 4u);
    Strings expected_log = {"status 准备开始…", "progress 0"};
    for (size_t i = 0; i < converted.size(); ++i) {
        expected_log.push_back("status 转换中：" + converted[i]);
        expected_log.push_back("progress " + number(25.0 * static_cast<double>(i + 1)));
    }
    expected_log.push_back("status 所有文件已处理完成！");
    EXPECT_EQ(log, expected_log);
    EXPECT_EQ(cget(view().btn_stop, "-state"), "disabled");

    expect_four_audio_files();
    expect_folder_opened_once();
}

TEST_F(Road, OneBatchInTheRealProgramThenClosingEndsItWithStatusZero) {
#ifndef VELQO_WM_DELETE_WINDOW
    GTEST_SKIP() << "no Xlib development files: the window-closing tool was not built";
#else
    // The same layout shown here tells where the program's widgets lie in its window.
    ASSERT_NO_FATAL_FAILURE(show_app());
    const Point measured_corner = corner_of(tcl(), top->path());
    const WindowPoints measured = measure_window(tcl(), top->path(), "m4a");
    const Point source = drag_source_corner(tcl());
    app.reset();
    top.reset();
    pump();

    const std::string printed = tmp / "program.out";
    Program program({VELQO_PROGRAM}, {printed, tmp / "program.err"});
    ASSERT_TRUE(program.started());
    const std::string window = wait_for_window("^Velqo");
    ASSERT_FALSE(window.empty()) << "the program's window did not map: "
                                 << read_file(tmp / "program.err");
    ASSERT_TRUE(wait_until([&] { return shows_banner(window); })) << "the window was not drawn";
    const Point corner = window_corner(window);
    ASSERT_GE(corner.x, 0);
    const WindowPoints at = measured.moved(measured_corner, corner);

    ASSERT_NO_FATAL_FAILURE(drag_and_drop({clips}, source, at.list, just_wait));
    ASSERT_NO_FATAL_FAILURE(pick_from_drop_down(at.format_box, at.format_choice, just_wait));
    ASSERT_NO_FATAL_FAILURE(click(at.open_after, just_wait));
    ASSERT_NO_FATAL_FAILURE(click(at.start, just_wait));

    expect_folder_opened_once();
    expect_four_audio_files();

    ASSERT_EQ(run({VELQO_WM_DELETE_WINDOW, window}).status, 0);
    EXPECT_EQ(program.wait_exit(kStuck, just_wait), 0);
    EXPECT_EQ(read_file(printed), "") << "no file may fail";
#endif
}

}  // namespace
}  // namespace velqo::test
