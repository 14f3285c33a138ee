// UI answer time: a prober thread posts a call to the UI thread every 10 ms, and the
// call notes how long it waited. Measured with an idle window (the baseline) and with
// a batch of a converter that exits at once, which floods the UI thread with status,
// progress and redraw requests.
#include "bench_util.h"
#include "figures.h"
#include "tk/ui_thread.h"
#include "tk_harness.h"

#include <tcl.h>

#include <cstdlib>
#include <thread>

namespace velqo::bench {
namespace {

constexpr std::chrono::milliseconds kPeriod(10);

// Runs the UI thread's event loop while the prober posts; after every event,
// between_events() may act on the window (restart a finished batch).
std::vector<double> probe_answer_times(std::chrono::milliseconds span,
                                       const std::function<void()>& between_events) {
    const tk::UiThread ui;
    const auto samples = static_cast<size_t>(span / kPeriod);
    std::vector<double> delays(samples, 0.0);
    bool done = false;  // set on the UI thread, by the prober's last post
    std::thread prober([&] {
        Clock::time_point next = Clock::now();
        for (size_t i = 0; i < samples; ++i) {
            next += kPeriod;
            std::this_thread::sleep_until(next);
            Clock::time_point posted = Clock::now();
            ui.post([&delays, i, posted] { delays[i] = ms_since(posted); });
        }
        ui.post([&done] { done = true; });
    });
    while (!done) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        between_events();
    }
    prober.join();
    return delays;
}

std::chrono::milliseconds probe_span() {
    return std::chrono::milliseconds(reps(10) * 1000);
}

}  // namespace

UiAnswers ui_answer_times(AppWindow& window) {
    ScratchDir scratch;
    std::vector<std::string> items = {scratch / "clips"};
    make_files(items.front(), 5000);
    const std::string out_dir = scratch / "out";
    prepend_path(helper_dir());
    setenv("VELQO_FAKE_MODE", "noop", 1);

    std::vector<double> idle = probe_answer_times(probe_span(), [] {});

    int batches = 0;
    window.set_batch(items, out_dir);
    auto keep_a_batch_running = [&] {
        if (!window.batch_running()) {
            ++batches;
            window.app->start();
        }
    };
    keep_a_batch_running();
    std::vector<double> busy = probe_answer_times(probe_span(), keep_a_batch_running);
    window.app->stop();
    pump_until([&] { return !window.batch_running(); });
    note("UI probe: " + std::to_string(busy.size()) + " calls during " + std::to_string(batches) +
         " batch(es) of 5,000 files; max " + format_ms(max_of(busy)) + " busy, " +
         format_ms(max_of(idle)) + " idle");
    return {percentile(idle, 99.0), percentile(busy, 99.0)};
}

void figure_ui() {
    AppWindow window;
    const UiAnswers answers = ui_answer_times(window);
    const double p99_busy = answers.busy_p99;
    const double p99_idle = answers.idle_p99;
    emit({"UI answer time (p99) while a batch of a fast converter runs", format_ms(p99_busy),
          format_ms(p99_idle), format_ratio(p99_busy / p99_idle), "p99 ≤ 20 ms", p99_busy <= 20.0});
}

}  // namespace velqo::bench
