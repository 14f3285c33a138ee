// UI answer time: a prober thread posts a call to the UI thread every 10 ms, and the
// call notes how long it waited. Measured with an idle window (the baseline) and with
// a batch of a converter that exits at once, which floods the UI thread with status,
// progress and redraw requests.
#include "bench_util.h"
#include "figures.h"
#include "tk_harness.h"

#include <cstdlib>

namespace velqo::bench {
namespace {

std::chrono::milliseconds probe_span() {
    return std::chrono::milliseconds(reps(10) * 1000);
}

}  // namespace

void figure_ui() {
    ScratchDir scratch("ui");
    std::vector<std::string> items = {(scratch.path() / "clips").string()};
    make_files(items.front(), 5000);
    const std::string out_dir = (scratch.path() / "out").string();
    prepend_path(helper_dir());
    setenv("VELQO_BENCH_CONVERTER", "noop", 1);

    AppWindow window;
    std::vector<double> idle = probe_answer_times(probe_span(), [] {});

    int batches = 0;
    std::vector<double> busy =
        answer_times_during_batches(window, items, out_dir, probe_span(), &batches);
    note("UI probe: " + std::to_string(busy.size()) + " calls during " + std::to_string(batches) +
         " batch(es) of 5,000 files; max " + format_ms(max_of(busy)) + " busy, " +
         format_ms(max_of(idle)) + " idle");

    double p99_busy = percentile(busy, 99.0);
    double p99_idle = percentile(idle, 99.0);
    emit({"UI answer time (p99) while a batch of a fast converter runs", format_ms(p99_busy),
          format_ms(p99_idle), format_ratio(p99_busy / p99_idle), "p99 ≤ 20 ms", p99_busy <= 20.0});
}

}  // namespace velqo::bench
