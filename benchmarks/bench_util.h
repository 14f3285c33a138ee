// Shared pieces of the benchmarks: clocks and statistics, the rows of the result
// table, child processes started by argument vector, and scratch file trees.
#pragma once

#include "scratch_dir.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqo::bench {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start);
double median(std::vector<double> values);
// p in [0, 100]; nearest-rank percentile.
double percentile(std::vector<double> values, double p);
double max_of(const std::vector<double>& values);

// "412 ms", "1.8 ms", "0.35 ms": enough digits to compare, no more.
std::string format_ms(double ms);
std::string format_mb(double kb);
std::string format_ratio(double ratio);

// One line of the result table. A figure process prints its rows on standard output
// as tab-separated lines that start with "ROW"; the driver collects and aligns them.
struct Row {
    std::string figure;
    std::string measured;
    std::string baseline;
    std::string ratio;
    std::string goal;
    bool met = false;
    bool has_goal = true;  // false for rows that only show a baseline
};
void emit(const Row& row);

// A ratio row: measured and baseline are medians, ratio the median of the ratios of
// back-to-back pairs (the machine is shared, so a pair sees the same load), followed by
// the lowest and highest pair.
void emit_ratio_row(const std::string& figure, const std::vector<double>& measured_ms,
                    const std::vector<double>& baseline_ms, double goal_ratio, bool valid = true);

// Progress notes go to standard error so they never mix with the rows.
void note(const std::string& text);

// Repetitions: a figure's default scaled by VELQO_BENCH_REPS_SCALE (0.2 for a quick look).
int reps(int default_count);

// --- Child processes --------------------------------------------------------------

struct ChildExit {
    int status = -1;  // as from waitpid
};

// Starts argv (looked up on PATH) with standard input, output and error on the null
// device unless told otherwise. Throws std::runtime_error when it can't start.
pid_t spawn(const std::vector<std::string>& argv, bool keep_stderr = false);
ChildExit wait_child(pid_t pid);
// spawn + wait.
ChildExit run(const std::vector<std::string>& argv);
// spawn + wait, returning what the child wrote to standard output; its standard
// error stays this process's.
std::string run_capturing(const std::vector<std::string>& argv, ChildExit* exit = nullptr);

// The peak memory of a program run to its end, measured from a tiny parent
// (velqo-bench-peak-rss); ru_maxrss from this process would never read below our own.
long peak_rss_kb(const std::vector<std::string>& argv);
// The peak memory so far of a running process, from /proc (VmHWM).
long peak_rss_kb(pid_t pid);

// Children of this process that are alive or not yet reaped, read from /proc.
std::vector<pid_t> child_pids();
// True once pid is gone for good: exited and reaped.
bool reaped(pid_t pid);

// --- Scratch files ----------------------------------------------------------------

// A fresh directory, removed with everything in it (tests/support).
using test::ScratchDir;

void touch(const std::filesystem::path& file);
// `count` empty files directly in dir; names vary in length and carry blanks and
// non-ASCII text, as real clip names do. Returns their paths in creation order.
std::vector<std::filesystem::path> make_files(const std::filesystem::path& dir, int count);
// `folders` folders (in a two-level tree) holding `files_per_folder` empty files each.
void make_tree(const std::filesystem::path& root, int folders, int files_per_folder);

// The folder of the fake converter (tests/support/fake_ffmpeg), built as ffmpeg.
std::filesystem::path helper_dir();
// Prepends dir to PATH for this process and its children.
void prepend_path(const std::filesystem::path& dir);

}  // namespace velqo::bench
