// The batch run on Windows through the window's own buttons, in the test process,
// with the fake ffmpeg.exe found on PATH: Start's three error boxes, Stop in the middle
// of a batch, and the completion status with its count of failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "scratch_dir.h"
#include "windows_env.h"

namespace velqo::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

class WindowsBatch : public ButtonTest {
  protected:
    void SetUp() override {
        fs::create_directories(fs::path(to_wide(log_dir)));
        ButtonTest::SetUp();
    }

    // The calls of the fake converter so far, each as it logged itself: process id,
    // its own path, its console window, then its arguments.
    std::vector<Strings> calls() {
        std::vector<Strings> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::path(to_wide(log_dir)), ec)) {
            if (entry.path().extension() == L".log") {
                out.push_back(parse_records(read_file(entry.path())));
            }
        }
        return out;
    }

    ScratchDir dir;
    const std::string log_dir = dir / "calls";
    ScopedEnv path{"PATH", path_with(utf8_path(fake_bin_dir()))};
    ScopedEnv mode{L"VELQO_FAKE_MODE", L"by-name"};
    ScopedEnv log{L"VELQO_FAKE_LOG_DIR", to_wide(log_dir)};
};

TEST_F(WindowsBatch, StartRefusesWithAnErrorBoxAndChangesNothingElse) {
    const std::string a_file = dir.file("a_file.mp4");
    struct Case {
        Strings items;
        std::string out_dir;
        std::string message_start;
    };
    const Case cases[] = {
        {{}, dir / "out", "请先添加文件或文件夹"},
        {{a_file}, " \t\xE3\x80\x80 ", "输出目录为空"},
        {{a_file}, a_file + "\\out", "无法创建输出目录："},
        // A lone surrogate, as Tcl hands one on from a dialog: a Windows name can hold
        // it, UTF-8 can't, so there is no such folder to make.
        {{a_file}, dir / "out \xED\xA0\x80", "无法创建输出目录："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message_start);
        boxes.clear();
        app->task_items = c.items;
        app->output_folder.set(c.out_dir);
        press(app->btn_start);
        pump();
        ASSERT_EQ(boxes.size(), 1u);
        ASSERT_EQ(boxes[0].size(), 8u);
        EXPECT_EQ(
            Strings(boxes[0].begin(), boxes[0].end() - 1),
            (Strings{"-parent", top->path(), "-title", "错误", "-icon", "error", "-message"}));
        EXPECT_EQ(boxes[0].back().rfind(c.message_start, 0), 0u) << boxes[0].back();
        EXPECT_EQ(status(), "待机…");
        EXPECT_EQ(cget(app->btn_start, "-state"), "normal");
        EXPECT_EQ(cget(app->btn_stop, "-state"), "disabled");
    }
    // The reason Windows gives follows the prefix.
    EXPECT_GT(boxes[0].back().size(), std::string("无法创建输出目录：").size());
    EXPECT_FALSE(dir.exists("out"));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(calls().empty());
}

TEST_F(WindowsBatch, StopDuringTheThirdOfFiveFiles) {
    const Strings items = {dir.file("in\\1.mp4"), dir.file("in\\2.mp4"),
                           dir.file("in\\3 chatty.mp4"), dir.file("in\\4.mp4"),
                           dir.file("in\\5.mp4")};
    app->task_items = items;
    app->output_folder.set(dir / "新 输出\\deeper");
    testing::internal::CaptureStdout();
    press(app->btn_start);
    EXPECT_TRUE(fs::is_directory(fs::path(to_wide(dir / "新 输出\\deeper"))));
    EXPECT_EQ(cget(app->btn_start, "-state"), "disabled");
    EXPECT_EQ(cget(app->btn_stop, "-state"), "normal");
    ASSERT_TRUE(pump_until([&] { return status() == "转换中：" + items[2]; }));
    ASSERT_TRUE(pump_until([&] { return calls().size() == 3; }));
    std::this_thread::sleep_for(100ms);
    press(app->btn_stop);
    EXPECT_EQ(status(), "请求停止…");
    wait_until_idle();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status(), "已停止。");
    EXPECT_DOUBLE_EQ(app->progress_var->get(), 60.0);
    EXPECT_EQ(printed, "");
    const auto logged = calls();
    ASSERT_EQ(logged.size(), 3u);
    for (const Strings& call : logged) {
        EXPECT_TRUE(process_is_gone(std::stoul(call.at(0))));
    }
}

// Two of three files fail: one line each on standard output, the count in the status.
// The converter gets the Windows spellings whole, -vn for audio only, and no console
// window.
TEST_F(WindowsBatch, TheCompletionStatusCountsTheFailures) {
    const Strings items = {dir.file("in\\a fail.mp4"), dir.file("in\\视频 二.mov"),
                           dir.file("in\\c fail.mkv")};
    app->task_items = items;
    app->selected_format.set("m4a");
    app->output_folder.set(dir / "out");
    testing::internal::CaptureStdout();
    press(app->btn_start);
    wait_until_idle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ffmpeg 失败：" + items[0] + "\nffmpeg 失败：" + items[2] + "\n");
    EXPECT_EQ(status(), "所有文件已处理完成！（2 个文件失败）");
    EXPECT_DOUBLE_EQ(app->progress_var->get(), 100.0);

    Strings second;
    for (const Strings& call : calls()) {
        EXPECT_EQ(call.at(2), "console window: none");
        if (call.at(6) == items[1]) {
            second = Strings(call.begin() + 3, call.end());
        }
    }
    EXPECT_EQ(second, (Strings{"ffmpeg", "-y", "-i", items[1], "-vn", dir / "out\\视频 二.m4a"}));
}

TEST_F(WindowsBatch, WithoutFfmpegEveryFileIsAnErrorLine) {
    ScopedEnv no_ffmpeg(L"PATH", L"C:\\velqo-nowhere");
    const Strings items = {dir.file("a.mp4"), dir.file("b.mkv")};
    app->task_items = items;
    app->output_folder.set(dir / "out");
    testing::internal::CaptureStdout();
    press(app->btn_start);
    wait_until_idle();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("处理出错：" + items[0] + " -> cannot start ffmpeg: ", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("\n处理出错：" + items[1] + " -> "), std::string::npos) << printed;
    EXPECT_EQ(status(), "所有文件已处理完成！（2 个文件失败）");
}

}  // namespace
}  // namespace velqo::test
