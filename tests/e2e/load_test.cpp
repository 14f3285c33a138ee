// A batch of 2,000 small files through a converter that finishes at once: the
// window must show every file and every progress step, keep answering the calls
// posted to it while the worker floods it, and not grow in memory per file. How long
// the calls waited is printed; the benchmarks (fig_ui) measure it against a baseline.
#include "window_batch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELQO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELQO_SANITIZED 1
#endif
#endif

namespace velqo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Resident set size of this process, in bytes.
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

class Load : public WindowBatch<kQuick> {
  protected:
    // Posts a probe to the UI thread every few milliseconds until told to stop; each
    // probe records how long it waited in the queue and how far the batch had got.
    void start_probing() {
        const tk::UiThread ui;  // made here, on the UI thread
        prober = std::thread([this, ui] {
            while (!stop_probing.load()) {
                const Clock::time_point posted = Clock::now();
                ui.post([this, posted] {
                    tcl().call({"winfo", "exists", view().btn_stop});
                    probe_waits.push_back(Clock::now() - posted);
                    probe_writes.push_back(writes.size());
                });
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    void finish_probing() {
        stop_probing = true;
        if (prober.joinable()) {
            prober.join();
        }
        pump();  // the last probes still queued
    }
    void TearDown() override {
        finish_probing();
        WindowBatch::TearDown();
    }

    std::thread prober;
    std::atomic<bool> stop_probing{false};
    std::vector<Clock::duration> probe_waits;  // UI thread only
    std::vector<size_t> probe_writes;          // the window's writes so far, likewise
    long rss_at_10 = 0;
    long rss_at_100 = 0;
};

TEST_F(Load, TwoThousandFilesShowEveryStepKeepTheWindowAnsweringAndMemoryFlat) {
    constexpr int kFiles = 2000;
    make_dirs(tmp / "many");
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/clip %04d.mp4", i);
        write_file(tmp / name, "x");
    }
    add_paths({tmp / "many"});
    view().type_output(tmp / "out");
    const VariableWatch memory_watch(tcl(), view().progress_var, [this] {
        if (rss_at_10 == 0 && progress() >= 10.0) {
            rss_at_10 = resident_bytes();
        }
        if (progress() >= 100.0) {
            rss_at_100 = resident_bytes();
        }
    });

    const Clock::time_point started = Clock::now();
    start_probing();
    press(view().btn_start);
    // The program's own kind of event loop (Tk_MainLoop): waiting for events, woken by
    // the worker's calls and the probes.
    // Given up only once the progress has stood still for long: a loaded machine slows
    // the batch down, it doesn't stop it.
    double progress_seen = progress();
    Clock::time_point moved = started;
    while (!idle() && Clock::now() - moved < kStuck) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        if (progress() != progress_seen) {
            progress_seen = progress();
            moved = Clock::now();
        }
    }
    const bool ended = idle();
    const Clock::duration took = Clock::now() - started;
    finish_probing();
    ASSERT_TRUE(ended) << "the batch did not end";

    EXPECT_EQ(status(), "所有文件已处理完成！");
    EXPECT_DOUBLE_EQ(progress(), 100.0);

    // Every file shown once, in the order converted, each followed by its step.
    const std::vector<FakeFfmpeg::Call> calls = ffmpeg.calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(kFiles));
    ASSERT_EQ(writes.size(), 3u + 2u * kFiles);
    EXPECT_EQ(writes.front(), status_write("准备开始…"));
    EXPECT_EQ(writes[1], progress_write(0.0));
    for (int i = 0; i < kFiles; ++i) {
        const Write& shown = writes[2 + 2 * i];
        const Write& step = writes[3 + 2 * i];
        ASSERT_EQ(shown, status_write("转换中：" + calls[i].input)) << "file " << i;
        ASSERT_FALSE(step.is_status) << "file " << i;
        ASSERT_NEAR(step.progress, (i + 1) * 100.0 / kFiles, 1e-9) << "file " << i;
    }
    EXPECT_EQ(writes.back(), status_write("所有文件已处理完成！"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "out"),
                            std::filesystem::directory_iterator()),
              kFiles);

    // The window answered throughout: probes ran in every fifth of the batch, between
    // the worker's writes, not only once it had ended. (How long they waited depends
    // on what else the machine runs, so it is reported, not judged.)
    ASSERT_GE(probe_waits.size(), 10u) << "the probes did not run during the batch";
    for (size_t fifth = 0; fifth < 5; ++fifth) {
        const size_t from = writes.size() * fifth / 5, to = writes.size() * (fifth + 1) / 5;
        EXPECT_TRUE(std::any_of(probe_writes.begin(), probe_writes.end(),
                                [&](size_t seen) { return seen >= from && seen < to; }))
            << "no probe ran between the window's writes " << from << " and " << to;
    }
    std::vector<Clock::duration> waits = probe_waits;
    std::sort(waits.begin(), waits.end());
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto late =
        std::count_if(waits.begin(), waits.end(), [](Clock::duration d) { return d >= 100ms; });
    std::printf(
        "batch of %d files: %.1f s; %zu probes, wait median %.2f ms, max %.2f ms, "
        "%ld of 100 ms or more\n",
        kFiles, std::chrono::duration<double>(took).count(), waits.size(),
        ms(waits[waits.size() / 2]), ms(waits.back()), static_cast<long>(late));

    // Memory stays flat from 10% to 100%.
    std::printf("resident: %.1f MB at 10%%, %.1f MB at 100%%\n", rss_at_10 / 1e6, rss_at_100 / 1e6);
    ASSERT_GT(rss_at_10, 0);
    ASSERT_GT(rss_at_100, 0);
#ifdef VELQO_SANITIZED
    // The sanitizers keep freed memory in quarantine on purpose; leaks are theirs to find.
#else
    EXPECT_LT(rss_at_100 - rss_at_10, 4L << 20) << "memory grew with the files converted";
#endif
}

}  // namespace
}  // namespace velqo::test
