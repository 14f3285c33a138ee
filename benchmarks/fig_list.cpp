// A long task list: a drop of 10,000 paths (taken, shown, output directory proposed),
// then 5,000 selected rows removed, then the list cleared; each against inserting the
// same 10,000 rows into a bare Tk listbox.
#include "bench_util.h"
#include "figures.h"
#include "tk_harness.h"

#include <sys/stat.h>

#include <numeric>

namespace velqo::bench {
namespace {

constexpr int kRows = 10000;

// One stat per path: what a drop would cost if it asked for each path alone.
double existence_tests_ms(const std::vector<std::string>& paths) {
    Clock::time_point t0 = Clock::now();
    size_t found = 0;
    for (const std::string& path : paths) {
        struct stat info {};
        found += stat(path.c_str(), &info) == 0 ? 1 : 0;
    }
    double elapsed = ms_since(t0);
    return found == paths.size() ? elapsed : -1.0;
}

double drop_ms(AppWindow& window, const std::string& drop_text) {
    Clock::time_point t0 = Clock::now();
    window.view.drop_on_list(drop_text);
    show_now();
    return ms_since(t0);
}

double remove_selected_ms(AppWindow& window) {
    Clock::time_point t0 = Clock::now();
    window.app->remove_selected();
    show_now();
    return ms_since(t0);
}

double clear_ms(AppWindow& window) {
    Clock::time_point t0 = Clock::now();
    window.app->clear_list();
    show_now();
    return ms_since(t0);
}

void select_range(AppWindow& window, int first, int last) {
    interp().call(
        {window.view.file_list, "selection", "set", std::to_string(first), std::to_string(last)});
}

void select_every_other_row(AppWindow& window) {
    for (int row = 0; row < kRows; row += 2) {
        interp().call({window.view.file_list, "selection", "set", std::to_string(row)});
    }
}

size_t row_count(AppWindow& window) {
    return std::stoul(interp().call({window.view.file_list, "size"}));
}

// The list must really hold what the figure claims, or its time means nothing.
bool check_rows(AppWindow& window, size_t expected, const char* after) {
    size_t rows = row_count(window);
    if (rows == expected) {
        return true;
    }
    note(std::string("after ") + after + ": " + std::to_string(rows) + " rows, expected " +
         std::to_string(expected));
    return false;
}

}  // namespace

void figure_list() {
    ScratchDir scratch;
    std::vector<std::string> paths;
    for (const auto& file : make_files(scratch / "dropped clips", kRows)) {
        paths.push_back(file.string());
    }
    std::vector<std::string> list_words = {"list"};
    list_words.insert(list_words.end(), paths.begin(), paths.end());
    const std::string drop_text = interp().call(list_words);

    // Measuring text is most of a listbox's work, so the baseline uses the list's font.
    const std::string font = interp().call({AppWindow().view.file_list, "cget", "-font"});

    std::vector<double> bare, with_stats, drop, remove_range, remove_scattered, clear;
    bool valid = true;
    bare_listbox_ms(paths, font);  // warm-up
    const int count = reps(9);
    for (int i = 0; i < count; ++i) {
        bare.push_back(bare_listbox_ms(paths, font));
        with_stats.push_back(bare.back() + existence_tests_ms(paths));
        {
            AppWindow window;
            drop.push_back(drop_ms(window, drop_text));
            valid &= check_rows(window, kRows, "the drop");
            select_range(window, 2500, 7499);
            remove_range.push_back(remove_selected_ms(window));
            valid &= check_rows(window, kRows - 5000, "removing a range");
            clear.push_back(clear_ms(window));
            valid &= check_rows(window, 0, "clearing");
        }
        // A removal that takes many seconds is known after a few runs.
        if (std::accumulate(remove_scattered.begin(), remove_scattered.end(), 0.0) < 15000.0) {
            AppWindow window;
            drop_ms(window, drop_text);
            select_every_other_row(window);
            remove_scattered.push_back(remove_selected_ms(window));
            valid &= check_rows(window, kRows - 5000, "removing every other row");
        }
    }
    const std::string mark = valid ? "" : " (list not as expected)";
    emit({"bare listbox: insert 10,000 rows (baseline below)", format_ms(median(bare)), "—", "—",
          "—", false, false});
    // For scale: what asking the file system path by path would cost on top of the insert.
    emit({"  for scale: that insert plus one stat per path", format_ms(median(with_stats)),
          format_ms(median(bare)), format_ratio(median(with_stats) / median(bare)), "—", false,
          false});
    emit_ratio_row("drop of 10,000 paths: taken, shown, proposal" + mark, drop, bare, 2.0, valid);
    emit_ratio_row("remove 5,000 selected rows (one range)" + mark, remove_range, bare, 2.0, valid);
    emit_ratio_row("remove 5,000 selected rows (every other row)" + mark, remove_scattered, bare,
                   2.0, valid);
    emit_ratio_row("clear the remaining 5,000 rows" + mark, clear, bare, 2.0, valid);
}

}  // namespace velqo::bench
