// Tcl's own notifier against the binding's (src/tk/poll_notifier.cpp), in one run. A
// process chooses its notifier once, before Tcl starts, so every sample is a fresh
// `velqo-bench --notifier-sample` in one or the other (VELQO_TCL_NOTIFIER=1 keeps
// Tcl's); the two kinds alternate, so the two of a pair see the same load.
#include "bench_util.h"
#include "figures.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velqo::bench {
namespace {

// Every value a sample printed, under its name, in the order printed.
using Samples = std::map<std::string, std::vector<double>>;

void run_sample(bool tcls_notifier, Samples& into) {
    if (tcls_notifier) {
        setenv("VELQO_TCL_NOTIFIER", "1", 1);
    } else {
        unsetenv("VELQO_TCL_NOTIFIER");
    }
    ChildExit exit;
    const std::string text = run_capturing(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--notifier-sample"}, &exit);
    unsetenv("VELQO_TCL_NOTIFIER");
    if (!WIFEXITED(exit.status) || WEXITSTATUS(exit.status) != 0) {
        throw std::runtime_error("a sample failed, see above");
    }
    std::istringstream lines(text);
    std::string tag, name;
    double value = 0.0;
    while (lines >> tag >> name >> value) {
        if (tag == "SAMPLE") {
            into[name].push_back(value);
        }
    }
}

// The median of each run of `per_sample` values: one figure per process, so that the
// two notifiers pair up sample by sample.
std::vector<double> per_process(const std::vector<double>& values, size_t per_sample) {
    std::vector<double> medians;
    for (size_t i = 0; i + per_sample <= values.size(); i += per_sample) {
        medians.push_back(median({values.begin() + static_cast<long>(i),
                                  values.begin() + static_cast<long>(i + per_sample)}));
    }
    return medians;
}

std::string ratio_with_spread(const std::vector<double>& measured,
                              const std::vector<double>& baseline) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(measured.size(), baseline.size()); ++i) {
        if (baseline[i] > 0.0) {
            ratios.push_back(measured[i] / baseline[i]);
        }
    }
    if (ratios.empty()) {
        return "—";
    }
    return format_ratio(median(ratios)) + " (" +
           format_ratio(*std::min_element(ratios.begin(), ratios.end())) + "–" +
           format_ratio(max_of(ratios)) + ")";
}

// Tcl's notifier as the measured column, the binding's as the baseline.
void emit_versus_row(const std::string& figure, const std::vector<double>& tcls,
                     const std::vector<double>& ours, const std::string& goal = "—",
                     bool met = false) {
    emit({figure, format_ms(median(tcls)), format_ms(median(ours)), ratio_with_spread(tcls, ours),
          goal, met, goal != "—"});
}

}  // namespace

void figure_notifier() {
    Samples tcls, ours;
    const int pairs = reps(5);
    for (int i = 0; i < pairs; ++i) {
        const bool tcls_first = i % 2 == 1;
        run_sample(tcls_first, tcls_first ? tcls : ours);
        run_sample(!tcls_first, tcls_first ? ours : tcls);
        note("notifier: " + std::to_string(i + 1) + " of " + std::to_string(pairs) + " pairs");
    }

    emit_ratio_row("per file, no-op converter, Tcl's notifier", tcls["noop_batch"],
                   tcls["noop_loop"], 1.2);
    emit_ratio_row("per file, no-op converter, the binding's notifier", ours["noop_batch"],
                   ours["noop_loop"], 1.2);
    const std::vector<double> tcls_file = per_process(tcls["noop_batch"], 2);
    const std::vector<double> ours_file = per_process(ours["noop_batch"], 2);
    emit_versus_row("  Tcl's against the binding's: per file, no-op", tcls_file, ours_file);
    emit_versus_row("  Tcl's against the binding's: UI thread CPU per file",
                    per_process(tcls["ui_cpu"], 2), per_process(ours["ui_cpu"], 2));
    emit_versus_row("  Tcl's against the binding's: process CPU per file",
                    per_process(tcls["process_cpu"], 2), per_process(ours["process_cpu"], 2));
    emit_versus_row("  Tcl's against the binding's: UI answer p50 in a batch", tcls["ui_p50"],
                    ours["ui_p50"]);
    emit_versus_row("  Tcl's against the binding's: UI answer p99 in a batch", tcls["ui_p99"],
                    ours["ui_p99"], "p99 ≤ 20 ms",
                    max_of(tcls["ui_p99"]) <= 20.0 && max_of(ours["ui_p99"]) <= 20.0);

    emit_ratio_row("per clip, 40 tiny clips (real ffmpeg), Tcl's notifier", tcls["clips_batch"],
                   tcls["clips_shell"], 1.03);
    emit_ratio_row("per clip, 40 tiny clips (real ffmpeg), the binding's notifier",
                   ours["clips_batch"], ours["clips_shell"], 1.03);
    emit_versus_row("  Tcl's against the binding's: per clip", per_process(tcls["clips_batch"], 2),
                    per_process(ours["clips_batch"], 2));

    // What the binding's notifier saves per file, as a share of what a tiny clip takes.
    std::vector<double> saved;
    for (size_t i = 0; i < std::min(tcls_file.size(), ours_file.size()); ++i) {
        saved.push_back(tcls_file[i] - ours_file[i]);
    }
    std::vector<double> clip_ms = tcls["clips_shell"];
    clip_ms.insert(clip_ms.end(), ours["clips_shell"].begin(), ours["clips_shell"].end());
    const double share = 100.0 * median(saved) / median(clip_ms);
    char share_text[32];
    std::snprintf(share_text, sizeof share_text, "%.2f %%", share);
    emit({"  saved per file, as a share of a tiny clip's time", format_ms(median(saved)),
          format_ms(median(clip_ms)), share_text, "well under 1 %", share < 0.5});
}

}  // namespace velqo::bench
