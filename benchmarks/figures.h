// The figures of the benchmark table. Each runs in a process of its own (see main.cpp)
// and prints its rows with emit().
#pragma once

#include <string>
#include <vector>

namespace velqo::bench {

void figure_startup();
void figure_list();
void figure_ui();
void figure_clips();
void figure_overhead();
void figure_expand();
void figure_stop();
void figure_idle();
void figure_accessibility();

struct AppWindow;
// The UI thread's answer time (p99, ms) with `window` idle and while batches of a fast
// converter run in it (fig_ui.cpp).
struct UiAnswers {
    double idle_p99 = 0;
    double busy_p99 = 0;
};
UiAnswers ui_answer_times(AppWindow& window);

// The fresh process that the expansion figure measures the memory of.
int expand_once(const std::vector<std::string>& items);
// One session's process of the accessibility figure: "none", "bus" or "client".
int accessibility_session(const std::string& kind);

}  // namespace velqo::bench
