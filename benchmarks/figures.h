// The figures of the benchmark table. Each runs in a process of its own (see main.cpp)
// and prints its rows with emit().
#pragma once

namespace velqo::bench {

void figure_startup();
void figure_list();
void figure_ui();
void figure_clips();
void figure_overhead();
void figure_expand();
void figure_stop();

}  // namespace velqo::bench
