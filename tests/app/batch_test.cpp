// The batch run through the window's own buttons: Start's checks and error boxes,
// the worker's progress and status, Stop, failures, and opening the output folder.
// Built for Windows too, where the paths are Windows' own (ScratchDir spells them).
#include "app_fixture.h"
#include "fake_ffmpeg.h"
#include "files.h"
#include "platform/utf8.h"
#include "process_state.h"
#include "scratch_dir.h"
#ifndef _WIN32
#include "posix_helpers.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

class Batch : public ButtonTest {
  protected:
    double progress() { return view().progress(); }

    // Writes small files named `names` into the scratch folder; returns their paths.
    Strings files(const Strings& names) {
        Strings paths;
        for (const std::string& name : names) {
            paths.push_back(tmp / name);
            write_file(paths.back(), "x");
        }
        return paths;
    }

    // Members are built in declaration order: fake needs tmp.path() and path needs fake.bin_dir,
    // so moving these lines would read members not yet built.
    ScratchDir tmp;
    FakeFfmpeg fake{tmp.path()};
    ScopedEnv path{"PATH", path_with(fake.bin_dir)};
};

TEST_F(Batch, StartRefusesWithAnErrorBoxAndChangesNothingElse) {
    // A regular file, so the third case's "a_file/out" cannot be made beneath it; on POSIX that
    // reason is checked below the loop.
    write_file(tmp / "a_file", "x");
    struct Case {
        Strings items;
        std::string out_dir;
        std::string message;
    };
    // The last rows end in the system's reason, checked below.
    const std::string cannot_create = "无法创建输出目录：";
    const Case cases[] = {
        {{}, tmp / "out", "请先添加文件或文件夹"},
        {{tmp / "a_file"}, " \t\xE3\x80\x80 ", "输出目录为空"},
        {{tmp / "a_file"}, tmp / "a_file/out", cannot_create},
#ifdef _WIN32
        // A lone surrogate, as Tcl hands one on from a dialog: a Windows name can hold
        // it, UTF-8 can't, so there is no such folder to make.
        {{tmp / "a_file"}, tmp / "out \xED\xA0\x80", cannot_create},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Reset per case: otherwise a box or a list row left by the previous case would be counted
        // here.
        boxes.clear();
        app->clear_list();
        add_paths(c.items);
        view().type_output(c.out_dir);
        // Starting from a nonzero value lets the check at the end of the case prove that a refusal
        // leaves progress alone rather than resetting it to 0.
        tcl().call({"set", view().progress_var, "40.0"});  // what an earlier batch left
        press(view().btn_start);
        pump();
        ASSERT_EQ(boxes.size(), 1u);
        // Seven fixed option words, then the message last; the comparison below takes all but that
        // last element.
        ASSERT_EQ(boxes[0].size(), 8u);
        EXPECT_EQ(
            Strings(boxes[0].begin(), boxes[0].end() - 1),
            (Strings{"-parent", top->path(), "-title", "错误", "-icon", "error", "-message"}));
        const std::string& message = boxes[0].back();
        if (c.message == cannot_create) {
            // rfind(prefix, 0) == 0 is a starts-with test; the reason after the prefix is the
            // system's own wording, so only its presence is checked.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_GT(message.size(), c.message.size()) << "no reason given";
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(status(), "待机…");
        EXPECT_DOUBLE_EQ(progress(), 40.0);
        EXPECT_TRUE(enabled(view().btn_start));
        EXPECT_EQ(cget(view().btn_stop, "-state"), "disabled");
    }
#ifndef _WIN32
    // boxes still holds the last case's box after the loop; off Windows that is the folder under a
    // file, whose system reason is the not-a-directory text.
    EXPECT_EQ(boxes[0].back(), cannot_create + "Not a directory");
#endif
    // No case may have made the output folder, not even the first, whose out_dir is tmp/out.
    EXPECT_FALSE(tmp.exists("out"));
    // Gives a worker started by mistake time to call the fake before the check that no call
    // happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Batch, StartCreatesTheFolderSwapsTheButtonsAndStopCutsTheFileOff) {
    const Strings items = files({"chatty.mp4"});
    add_paths(items);
    // The leading spaces and the trailing tab must be trimmed, and the missing parents "new" and
    // "deeper" made too, for the check below to pass.
    view().type_output("  " + (tmp / "new/deeper/out") + "\t");
    press(view().btn_start);
    // Checked right after the press, with no pumping, so the folder must be made within Start
    // itself.
    EXPECT_TRUE(std::filesystem::is_directory(platform::path_from_utf8(tmp / "new/deeper/out")));
    EXPECT_EQ(status(), "准备开始…");
    EXPECT_DOUBLE_EQ(progress(), 0.0);
    EXPECT_EQ(cget(view().btn_start, "-state"), "disabled");
    EXPECT_TRUE(enabled(view().btn_stop));
    EXPECT_TRUE(boxes.empty());

    // The fake's argv: overwrite flag, the input, -vn, and an output named after the input with
    // .mp3, in the output folder.
    ASSERT_TRUE(pump_until([&] { return fake.calls().size() == 1; }));
    EXPECT_EQ(fake.args(fake.calls()[0].pid),
              (Strings{"-y", "-i", items[0], "-vn", tmp / "new/deeper/out/chatty.mp3"}));
    ASSERT_TRUE(pump_until([&] { return status() == "转换中：" + items[0]; }));
    press(view().btn_stop);
    // This status is set at the press; the final "已停止。" only comes once the worker has ended.
    EXPECT_EQ(status(), "请求停止…");
    wait_until_idle();
    EXPECT_EQ(status(), "已停止。");
    EXPECT_EQ(cget(view().btn_stop, "-state"), "disabled");
}

// Start converts what the list shows, in its order: added in several steps, the same
// file twice, scattered rows and a run of rows removed.
TEST_F(Batch, StartConvertsTheRowsTheListShows) {
    // Worked trace, rows counted from 0: after the three adds the list is 1,2,3,4,5,6,1; removing
    // rows 1 and 3 leaves 1,3,5,6,1; removing rows 2 and 3 leaves 1,3,1.
    const Strings items = files({"1.mp4", "2.mp4", "3.mp4", "4.mp4", "5.mp4", "6.mp4"});
    add_paths({items[0], items[1]});
    add_paths({items[2], items[3], items[4]});
    add_paths({items[5], items[0]});
    const auto remove_rows = [&](const Strings& rows) {
        for (const std::string& row : rows)
            tcl().call({view().file_list, "selection", "set", row});
        press(view().widget(".buttons.remove_selected"));
    };
    remove_rows({"1", "3"});
    remove_rows({"2", "3"});
    ASSERT_EQ(rows(), (Strings{items[0], items[2], items[0]}));
    view().type_output(tmp / "out");
    press(view().btn_start);
    wait_until_idle();
    Strings converted;
    for (const FakeFfmpeg::Call& call : fake.calls())
        converted.push_back(call.input);
    // The duplicate row is converted twice, and the calls follow the list's order.
    EXPECT_EQ(converted, rows());
}

TEST_F(Batch, StopDuringTheThirdOfFiveFiles) {
#ifndef _WIN32
    // Lets the test see any folder opening: open_after is ticked below, yet a stopped batch must
    // open nothing.
    fake.install_opener();
#endif
    const Strings items = files({"1.mp4", "2.mp4", "3 chatty.mp4", "4.mp4", "5.mp4"});
    add_paths(items);
    view().type_output(tmp / "out");
    view().tick_open_after(true);
    // Captured so the test can check that a stopped file prints no failure line.
    testing::internal::CaptureStdout();
    press(view().btn_start);
    ASSERT_TRUE(pump_until([&] { return fake.calls().size() == 3; }));
    const ProcessId third = fake.calls()[2].pid;
    ASSERT_TRUE(pump_until([&] { return status() == "转换中：" + items[2]; }));
    // Lets the third converter be running, not just started, when Stop comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    press(view().btn_stop);
    wait_until_idle();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status(), "已停止。");
    // 3 of 5 files times 100 gives 60: the file cut off by Stop still counts as processed.
    EXPECT_DOUBLE_EQ(progress(), 60.0);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(fake.calls().size(), 3u);
    // The third converter's process must be gone: Stop ends it rather than waiting for it.
    EXPECT_FALSE(process_running(third));
#ifndef _WIN32
    EXPECT_TRUE(fake.opened().empty());
#endif
}

#ifndef _WIN32  // Windows opens the folder through the shell, which no test can watch

TEST_F(Batch, ACompletedBatchOpensTheFolderOnceAlsoWhenTickedMeanwhile) {
    fake.install_opener();
    const Strings items = files({"first hold.mp4", "second.mp4"});
    add_paths(items);
    // The space, '#' and '%' must be percent-encoded in the opened URL (%20, %23, %25 in the
    // expected value).
    const std::string out_dir = tmp / "输出 #1 50%";
    view().type_output(out_dir);
    press(view().btn_start);
    ASSERT_TRUE(pump_until([&] { return fake.calls().size() == 1; }));
    // Ticking the box while the batch runs counts.
    press(top->path() + ".options.open_after");
    EXPECT_TRUE(view().open_after_ticked());
    fake.release();
    wait_until_idle();

    EXPECT_EQ(status(), "所有文件已处理完成！");
    EXPECT_DOUBLE_EQ(progress(), 100.0);
    // Waits for the first opening, then gives time for a second one, so the equality below proves
    // there was exactly one.
    ASSERT_TRUE(wait_until([&] { return !fake.opened().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fake.opened(),
              Strings{"file://" + tmp.path() + "/%E8%BE%93%E5%87%BA%20%231%2050%25"});
}

#endif

TEST_F(Batch, WithoutFfmpegEveryFileFailsAndTheStatusCountsThem) {
    // A folder holding no ffmpeg replaces the fixture's PATH for this test, so every start of the
    // converter fails.
    ScopedEnv no_ffmpeg("PATH", tmp.folder("nothing"));
    const Strings items = files({"a.mp4", "b.mkv"});
    add_paths(items);
    view().type_output(tmp / "out");
    testing::internal::CaptureStdout();
    press(view().btn_start);
    wait_until_idle();
    const std::string printed = testing::internal::GetCapturedStdout();
#ifdef _WIN32
    // Windows words why it can't start the program.
    EXPECT_EQ(printed.rfind("处理出错：" + items[0] + " -> cannot start ffmpeg: ", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("\n处理出错：" + items[1] + " -> "), std::string::npos) << printed;
#else
    EXPECT_EQ(printed, "处理出错：" + items[0] +
                           " -> ffmpeg: No such file or directory\n"
                           "处理出错：" +
                           items[1] + " -> ffmpeg: No such file or directory\n");
#endif
    // Failed files still count as processed, so progress reaches 100 and the status gives the
    // count: 2 here.
    EXPECT_EQ(status(), "所有文件已处理完成！（2 个文件失败）");
    EXPECT_DOUBLE_EQ(progress(), 100.0);
}

// Every status text and progress value reaches the window, one by one and in order,
// also for files refused before their converter starts (here: outputs that would
// overwrite inputs), and the last progress comes before the closing status.
TEST_F(Batch, TheWindowIsToldEveryFileAndItsProgressInOrder) {
    // Output goes to tmp itself: a.mp4 would become the input a.mp3, and a.mp3 would overwrite
    // itself, so both are refused and only b.mp4 reaches the converter.
    const Strings items = files({"b.mp4", "a.mp4", "a.mp3"});
    add_paths(items);
    view().type_output(tmp.path());
    // Shared between the recorder held by the interpreter and this test, so both see the same
    // list.
    auto shown = std::make_shared<Strings>();
    tcl().define("::velqo_test_record", [this, shown](const tk::Args& args) {
        // A Tcl variable trace appends the variable's name, the element name and the operation;
        // at(1) is the variable's name.
        if (args.at(1) == view().status_var) {
            shown->push_back(view().status());
        } else {
            char text[32];
            // One decimal, as the expected list: 100/3 prints "33.3" and 200/3 prints "66.7".
            std::snprintf(text, sizeof text, "%.1f", view().progress());
            shown->push_back(text);
        }
        return std::string();
    });
    // Removed however the test ends: the recorder refers to this fixture.
    struct Recording {
        tk::Interp& tcl;
        Strings vars;
        Recording(tk::Interp& interp, Strings names) : tcl(interp), vars(std::move(names)) {
            for (const std::string& var : vars) {
                tcl.call({"trace", "add", "variable", var, "write", "::velqo_test_record"});
            }
        }
        // try_call keeps cleanup from throwing during a failing test; the traces go before the
        // command they call.
        ~Recording() {
            for (const std::string& var : vars) {
                tcl.try_call({"trace", "remove", "variable", var, "write", "::velqo_test_record"});
            }
            // Renaming a Tcl command to "" deletes it.
            tcl.try_call({"rename", "::velqo_test_record", ""});
        }
    } recording(tcl(), {view().status_var, view().progress_var});
    testing::internal::CaptureStdout();
    press(view().btn_start);
    wait_until_idle();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(*shown, (Strings{"准备开始…", "0.0", "转换中：" + items[0], "33.3",
                               "转换中：" + items[1], "66.7", "转换中：" + items[2], "100.0",
                               "所有文件已处理完成！（2 个文件失败）"}));
    // Only b.mp4 reaches the converter; its record comes before 33.3 in the list above.
    EXPECT_EQ(fake.calls().size(), 1u);
    EXPECT_NE(printed.find("会覆盖输入文件"), std::string::npos) << printed;
}

TEST_F(Batch, NothingToConvertEndsAtOnce) {
    // An empty folder holding only an empty folder yields no files to convert.
    tmp.folder("empty/also_empty");
    write_file(tmp / "vanished.mp4", "x");
    add_paths({tmp / "empty", tmp / "vanished.mp4"});
    // Removed after adding, so the row is still listed but the file is gone when Start runs.
    std::filesystem::remove(platform::path_from_utf8(tmp / "vanished.mp4"));
    view().type_output(tmp / "out");
    press(view().btn_start);
    wait_until_idle();
    EXPECT_EQ(status(), "未发现可处理的文件");
    // Progress stays at 0 and Stop is disabled again: the batch ends without converting any file.
    EXPECT_DOUBLE_EQ(progress(), 0.0);
    EXPECT_EQ(cget(view().btn_stop, "-state"), "disabled");
    EXPECT_TRUE(fake.calls().empty());
}

#ifndef _WIN32  // the real ffmpeg of Windows: packaging/windows_bundled_ffmpeg_test.py
TEST_F(Batch, TheRealFfmpegConvertsAFolderAndReportsTheFileItCannotRead) {
    ScopedEnv real_ffmpeg("PATH", "/usr/bin:/bin");
    make_dirs(tmp / "clips");
    make_clip(tmp / "clips/视频 1.mp4");
    write_file(tmp / "clips/notes.txt", "not media\n");
    // M4A makes the output name end in .m4a, as checked at the end of the test.
    view().choose_format("M4A");
    add_paths({tmp / "clips"});
    view().type_output(tmp / "out");
    testing::internal::CaptureStdout();
    press(view().btn_start);
    wait_until_idle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ffmpeg 失败：" + (tmp / "clips/notes.txt") + "\n");
    EXPECT_EQ(status(), "所有文件已处理完成！（1 个文件失败）");
    EXPECT_DOUBLE_EQ(progress(), 100.0);
    // The converted file must hold exactly one stream, an audio one.
    EXPECT_EQ(stream_types(tmp / "out/视频 1.m4a"), Strings{"audio"});
}
#endif

}  // namespace
}  // namespace velqo::test
