// Batches that meet faults while they run, driven through the window's buttons: a
// converter killed from outside, the output folder removed, inputs that vanish after
// the expansion, and Stop and Start pressed as fast as a user (or a bouncing mouse)
// can. Every batch must go on, end, and leave the window ready for the next.
#include "window_batch.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kStarting = "准备开始…";
const std::string kStopping = "请求停止…";
const std::string kStopped = "已停止。";
const std::string kCompleted = "所有文件已处理完成！";
const std::string kNothingFound = "未发现可处理的文件";

std::string failed_line(const std::string& input) {
    return "ffmpeg 失败：" + input + "\n";
}

std::string completed_with_failures(int failed) {
    return kCompleted + "（" + std::to_string(failed) + " 个文件失败）";
}

// --- The real ffmpeg, with faults from outside -------------------------------------

using RealFfmpegUnderFaults = WindowBatch<kPassThrough>;

TEST_F(RealFfmpegUnderFaults, AConverterKilledFromOutsideFailsItsFileAndTheBatchGoesOn) {
    make_dirs(tmp / "clips");
    const Strings clips = {tmp / "clips/1.mp4", tmp / "clips/2 slow.mp4", tmp / "clips/3.mp4"};
    make_clip(clips[0]);
    make_clip(clips[1], 4.0);
    make_clip(clips[2]);

    // SIGKILL leaves a status by signal; SIGTERM lets ffmpeg finish and exit with 255.
    for (int signal_number : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string out_dir = tmp / ("out-" + std::to_string(signal_number));
        app->clear_list();
        add_paths(clips);
        view().type_output(out_dir);
        const size_t calls_before = ffmpeg.calls().size();
        testing::internal::CaptureStdout();
        press(view().btn_start);
        ASSERT_TRUE(pump_until([&] { return ffmpeg.calls().size() >= calls_before + 2; }));
        const FakeFfmpeg::Call slow_call = ffmpeg.calls()[calls_before + 1];
        ASSERT_EQ(slow_call.input, clips[1]);
        const pid_t victim = slow_call.pid;
        // Well inside the file: ffmpeg has opened its output and keeps writing it.
        ASSERT_TRUE(pump_until([&] { return fs::exists(out_dir + "/2 slow.mp3"); }));
        pump_until([] { return false; }, 300ms);
        ASSERT_TRUE(process_running(victim)) << "the slow clip ended before it was killed";
        ASSERT_EQ(::kill(victim, signal_number), 0);
        wait_until_idle();

        EXPECT_EQ(testing::internal::GetCapturedStdout(), failed_line(clips[1]));
        EXPECT_EQ(status(), completed_with_failures(1));
        EXPECT_DOUBLE_EQ(progress(), 100.0);
        EXPECT_EQ(stream_types(out_dir + "/1.mp3"), Strings{"audio"});
        EXPECT_EQ(stream_types(out_dir + "/3.mp3"), Strings{"audio"});
    }
}

TEST_F(RealFfmpegUnderFaults, TheOutputFolderRemovedMidBatchFailsTheRestAndStartRecovers) {
    make_dirs(tmp / "clips");
    const Strings clips = {tmp / "clips/1.mp4", tmp / "clips/2 hold.mp4", tmp / "clips/3.mp4",
                           tmp / "clips/4.mp4"};
    for (const std::string& clip : clips) {
        make_clip(clip);
    }
    const std::string out_dir = tmp / "out";
    add_paths(clips);
    view().type_output(out_dir);
    const size_t calls_before = ffmpeg.calls().size();
    testing::internal::CaptureStdout();
    press(view().btn_start);
    wait_for_status("转换中：" + clips[1]);
    ASSERT_TRUE(fs::exists(out_dir + "/1.mp3"));
    fs::remove_all(out_dir);
    ffmpeg.release();
    wait_until_idle();

    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              failed_line(clips[1]) + failed_line(clips[2]) + failed_line(clips[3]));
    EXPECT_EQ(status(), completed_with_failures(3));
    EXPECT_DOUBLE_EQ(progress(), 100.0);
    EXPECT_EQ(ffmpeg.calls().size(), calls_before + 4);

    // The next Start creates the folder again and converts everything.
    testing::internal::CaptureStdout();
    press(view().btn_start);
    wait_until_idle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status(), kCompleted);
    for (const char* name : {"1.mp3", "2 hold.mp3", "3.mp3", "4.mp3"}) {
        EXPECT_EQ(stream_types(out_dir + "/" + name), Strings{"audio"}) << name;
    }
}

TEST_F(RealFfmpegUnderFaults, FilesThatVanishBeforeTheirTurnFailAndTheBatchGoesOn) {
    make_dirs(tmp / "clips/sub");
    const std::string first = tmp / "0 hold.mp4";
    const std::string kept = tmp / "clips/kept.mp4";
    const std::string gone = tmp / "clips/gone.mp4";
    const std::string in_gone_folder = tmp / "clips/sub/deeper.mp4";
    for (const std::string& clip : {first, kept, gone, in_gone_folder}) {
        make_clip(clip);
    }
    add_paths({first, tmp / "clips"});
    view().type_output(tmp / "out");
    const size_t calls_before = ffmpeg.calls().size();
    testing::internal::CaptureStdout();
    press(view().btn_start);
    // The expansion is complete before the first conversion: all four are in the batch.
    wait_for_status("转换中：" + first);
    fs::remove(gone);
    fs::remove_all(tmp / "clips/sub");
    ffmpeg.release();
    wait_until_idle();

    // The folder's own files come before its subfolder's.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              failed_line(gone) + failed_line(in_gone_folder));
    EXPECT_EQ(status(), completed_with_failures(2));
    EXPECT_DOUBLE_EQ(progress(), 100.0);
    EXPECT_EQ(ffmpeg.calls().size(), calls_before + 4);
    EXPECT_EQ(stream_types(tmp / "out/0 hold.mp3"), Strings{"audio"});
    EXPECT_EQ(stream_types(tmp / "out/kept.mp3"), Strings{"audio"});
}

// --- Stop and Start, hammered --------------------------------------------------------

using WallClock = std::chrono::system_clock;

// One batch as the window saw it, from its "准备开始…" to its last status.
struct BatchRecord {
    std::vector<Write> writes;
    int stops_pressed = 0;  // presses of an enabled Stop
    std::optional<WallClock::time_point> first_stop;
    WallClock::time_point ended;  // when the last status was shown
    Strings outputs;              // the output folder's files at that moment, sorted
};

bool shows_conversion(const Write& w) {
    return w.is_status && w.status.starts_with("转换中：");
}

// What a batch must have shown, Stop or no Stop: the start, then for each file that
// began its status and, once it was done, its progress step, and one final status
// that fits how the batch ended; and "请求停止…" at once for every press of Stop,
// wherever it fell. (The window may show a file's start a little after the worker
// began it, so where "请求停止…" falls among the others is not fixed.)
void expect_consistent_batch(const BatchRecord& batch, const Strings& files) {
    const std::vector<Write>& w = batch.writes;
    ASSERT_GE(w.size(), 3u);
    ASSERT_TRUE(w.back().is_status);
    const std::string final_status = w.back().status;

    std::vector<Write> without_stops;
    std::copy_if(w.begin(), w.end(), std::back_inserter(without_stops),
                 [](const Write& x) { return !(x.is_status && x.status == kStopping); });
    const int stops = static_cast<int>(w.size() - without_stops.size());
    EXPECT_EQ(stops, batch.stops_pressed) << "a press of Stop was not shown";

    const size_t begun = std::count_if(w.begin(), w.end(), shows_conversion);
    std::vector<Write> expected = {status_write(kStarting), progress_write(0.0)};
    for (size_t i = 0; i < begun && i < files.size(); ++i) {
        expected.push_back(status_write("转换中：" + files[i]));
        expected.push_back(
            progress_write(static_cast<double>(i + 1) * 100.0 / static_cast<double>(files.size())));
    }
    expected.push_back(status_write(final_status));
    EXPECT_EQ(without_stops, expected);

    if (final_status == kCompleted) {
        EXPECT_EQ(begun, files.size());
    } else if (final_status == kStopped) {
        EXPECT_GE(stops, 1);
    } else {
        EXPECT_EQ(final_status, kNothingFound);
        EXPECT_GE(stops, 1);
        EXPECT_EQ(begun, 0u);
    }

    // The stand-in writes its output as it ends, so only a conversion cut off by Stop
    // leaves none, and after it no file may begin: every file shown but the last
    // one has its output, and no other file has.
    Strings expected_outputs;
    for (size_t i = 0; i < begun && i < files.size(); ++i) {
        expected_outputs.push_back(fs::path(files[i]).stem().string() + ".mp3");
    }
    Strings all_but_last(expected_outputs.begin(),
                         expected_outputs.end() - (expected_outputs.empty() ? 0 : 1));
    std::sort(expected_outputs.begin(), expected_outputs.end());
    std::sort(all_but_last.begin(), all_but_last.end());
    if (batch.outputs != expected_outputs) {
        EXPECT_EQ(batch.outputs, all_but_last) << "files were begun after Stop cut one off";
    }
}

class StopAndStart : public WindowBatch<kExclusive> {
  protected:
    void TearDown() override {
        batches_wanted = 0;  // no more presses of Start from the observer
        WindowBatch::TearDown();
    }

    // Members, not locals: the observers that use them live as long as the window.
    std::vector<BatchRecord> batches;
    int batches_wanted = 0;
};

TEST_F(StopAndStart, HammeredNeverRunTwoConversionsAtOnceNorLoseAStatus) {
    const Strings files = {tmp / "a.mp4", tmp / "b slow.mp4", tmp / "c.mp4", tmp / "d slow.mp4"};
    for (const std::string& file : files) {
        write_file(file, "x");
    }
    add_paths(files);
    view().type_output(tmp / "out");
    batches_wanted = 40;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // A new batch record opens at each "准备开始…"; at each final status Start is
    // pressed again by a call posted from that very write, so it runs right after
    // _on_finish has re-enabled the button, before any other event.
    const tk::UiThread ui;
    const VariableWatch restart_watch(tcl(), view().status_var, [this, ui] {
        const std::string text = status();
        if (text == kStarting) {
            // Start has created the folder and the worker does not exist yet.
            for (const auto& entry : fs::directory_iterator(tmp / "out")) {
                fs::remove(entry.path());
            }
            batches.emplace_back();
        }
        if (text == kStopped || text == kCompleted || text == kNothingFound) {
            batches.back().ended = WallClock::now();
            for (const auto& entry : fs::directory_iterator(tmp / "out")) {
                batches.back().outputs.push_back(entry.path().filename().string());
            }
            std::sort(batches.back().outputs.begin(), batches.back().outputs.end());
            if (static_cast<int>(batches.size()) < batches_wanted) {
                ui.post([this] { press(view().btn_start); });
            }
        }
    });

    // Each batch gets Stop at 0 to 3 random moments after its start (several may fall
    // together), from before the expansion to after the last file.
    size_t planned_for = 0;
    std::vector<std::chrono::steady_clock::time_point> stop_times;  // latest first
    auto plan_stops = [&] {
        stop_times.clear();
        const auto now = std::chrono::steady_clock::now();
        const int presses = std::uniform_int_distribution<int>(0, 3)(random);
        for (int i = 0; i < presses; ++i) {
            stop_times.push_back(now + std::chrono::milliseconds(
                                           std::uniform_int_distribution<int>(0, 150)(random)));
        }
        std::sort(stop_times.begin(), stop_times.end(), std::greater<>());
    };
    auto press_stop = [&] {
        BatchRecord& batch = batches.back();
        if (enabled(view().btn_stop)) {
            ++batch.stops_pressed;
            if (!batch.first_stop) {
                batch.first_stop = WallClock::now();
            }
        }
        press(view().btn_stop);  // does nothing while disabled
    };

    const size_t writes_before = writes.size();
    // However slow the machine, the window is written to while the batches go on.
    size_t writes_seen = writes.size();
    auto last_write = std::chrono::steady_clock::now();
    press(view().btn_start);
    while (static_cast<int>(batches.size()) < batches_wanted || !idle()) {
        if (writes.size() != writes_seen) {
            writes_seen = writes.size();
            last_write = std::chrono::steady_clock::now();
        }
        ASSERT_LT(std::chrono::steady_clock::now() - last_write, kStuck)
            << "stuck after " << batches.size() << " batches";
        if (planned_for < batches.size()) {
            planned_for = batches.size();
            plan_stops();
        }
        while (!stop_times.empty() && stop_times.back() <= std::chrono::steady_clock::now()) {
            stop_times.pop_back();
            press_stop();
        }
        if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // Hand each batch its writes.
    size_t batch_index = 0;
    for (size_t i = writes_before; i < writes.size(); ++i) {
        if (writes[i] == status_write(kStarting) && !batches[batch_index].writes.empty()) {
            ++batch_index;
        }
        batches[batch_index].writes.push_back(writes[i]);
    }

    EXPECT_EQ(ffmpeg.overlaps(), Strings{}) << "conversions ran at the same time";
    const std::vector<WallClock::time_point> starts = ffmpeg.start_times();
    for (size_t i = 0; i < batches.size(); ++i) {
        SCOPED_TRACE("batch " + std::to_string(i + 1) + ": " +
                     testing::PrintToString(batches[i].writes));
        expect_consistent_batch(batches[i], files);
        // The worker may have been on its way to the next file when Stop came; no
        // other file may start after it.
        if (batches[i].first_stop) {
            EXPECT_LE(std::count_if(starts.begin(), starts.end(),
                                    [&](WallClock::time_point t) {
                                        return t > *batches[i].first_stop && t <= batches[i].ended;
                                    }),
                      1)
                << "conversions went on after Stop";
        }
    }
    // Both usual endings came up (missing one has odds of about 1 in 100,000).
    const auto ended_with = [&](const std::string& text) {
        return std::count_if(batches.begin(), batches.end(),
                             [&](const BatchRecord& b) { return b.writes.back().status == text; });
    };
    EXPECT_GT(ended_with(kStopped), 0);
    EXPECT_GT(ended_with(kCompleted), 0);
}

}  // namespace
}  // namespace velqo::test
