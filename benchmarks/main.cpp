// velqo-bench: runs the benchmark figures and prints one table.
//
//   velqo-bench [FIGURE...]     run the named figures (default: all) and print the table
//   velqo-bench --figure NAME   run one figure in this process and print its raw rows
//   velqo-bench --expand-once [DIR...]  expand DIRs once (the memory probe of "expand")
//   velqo-bench --accessibility-session KIND  one session of "accessibility"
//
// Each figure runs in a child process of its own, so one figure's memory, threads and
// Tk state never weigh on the next. VELQO_BENCH_REPS_SCALE scales the repetitions.
#include "bench_util.h"
#include "figures.h"

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velqo::bench {
namespace {
namespace fs = std::filesystem;

// Each entry ties three things together. The name is matched against command-line words and
// against "--figure". The what text appears in the usage list, in the stderr header and in the
// failure row. run is called only inside the child process.
struct Figure {
    const char* name;
    const char* what;
    void (*run)();
};

// This order is the default run order and therefore the order of the table's rows when no figure
// is named.
const Figure kFigures[] = {
    {"startup", "start-up and memory vs wish", figure_startup},
    {"list", "drop / remove / clear vs a bare listbox", figure_list},
    {"ui", "UI answer time with and without a batch", figure_ui},
    {"clips", "200 tiny clips vs a shell loop", figure_clips},
    {"overhead", "per-file overhead vs spawn+wait", figure_overhead},
    {"expand", "expansion of 100,000 files vs find", figure_expand},
    {"stop", "Stop to child reaped", figure_stop},
    {"idle", "idle wake-ups with and without an accessibility bus", figure_idle},
    {"accessibility", "a long list with no bus, a bus, a listening client", figure_accessibility},
};

// Looks for an exact name match and returns a pointer into kFigures, or nullptr. Both callers in
// main turn nullptr into the usage text and exit code 2.
const Figure* find_figure(const std::string& name) {
    for (const Figure& figure : kFigures) {
        if (name == figure.name) {
            return &figure;
        }
    }
    return nullptr;
}

// An empty field between two tabs is kept, but getline drops a trailing empty field. For example,
// "a\tb\t" gives two fields, not three.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

// Runs one figure in a child process and returns its ROW lines, split into fields.
std::vector<std::vector<std::string>> run_figure_process(const Figure& figure) {
    // The child is this same executable run with "--figure NAME". Its rows therefore come from
    // main's single-figure branch below.
    ChildExit exit;
    const std::string text = run_capturing(
        {fs::read_symlink("/proc/self/exe").string(), "--figure", figure.name}, &exit);
    const int status = exit.status;

    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto fields = split_tabs(line);
        // A line counts only if it has exactly seven tab-separated fields and the first is "ROW".
        // Dropping that tag leaves six cells, matching the six header columns; notes and any other
        // output are ignored.
        if (fields.size() == 7 && fields[0] == "ROW") {
            rows.emplace_back(fields.begin() + 1, fields.end());
        }
    }
    // If the child crashed or exited nonzero, the rows it printed before failing are kept. One
    // more row is added that names the figure as failed, with "NO" under met.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        rows.push_back(
            {std::string(figure.what) + ": failed, see above", "—", "—", "—", "—", "NO"});
    }
    return rows;
}

// Display width of UTF-8 text, counting each code point as one column.
size_t columns(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "→" is
        // three bytes but counts as one column, so rows containing "≤" or "—" still line up.
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

void print_table(const std::vector<std::vector<std::string>>& rows) {
    const std::vector<std::string> header = {"figure", "measured", "baseline (same run)",
                                             "ratio",  "goal",     "met"};
    std::vector<size_t> widths;
    for (const std::string& title : header) {
        widths.push_back(columns(title));
    }
    for (const auto& row : rows) {
        // Cells past the sixth are never measured or printed. Shorter rows get empty cells from
        // print_row.
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], columns(row[i]));
        }
    }
    auto print_row = [&](const std::vector<std::string>& cells) {
        std::string line = "|";
        for (size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < cells.size() ? cells[i] : "";
            // widths[i] was grown to cover every cell of every row, so this subtraction never goes
            // below zero.
            line += " " + cell + std::string(widths[i] - columns(cell), ' ') + " |";
        }
        std::puts(line.c_str());
    };
    print_row(header);
    std::string rule = "|";
    for (size_t width : widths) {
        rule += std::string(width + 2, '-') + "|";
    }
    std::puts(rule.c_str());
    for (const auto& row : rows) {
        print_row(row);
    }
}

// Gives the 1, 5 and 15 minute load averages as text. It is printed at the start and again at the
// end, so a busy machine shows beside the figures.
std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void print_machine() {
    utsname host{};
    uname(&host);
    std::printf("machine: %s %s, %ld cores; load average %s\n", host.sysname, host.machine,
                sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());
}

int usage() {
    std::fprintf(stderr, "usage: velqo-bench [FIGURE...] | --figure NAME\nfigures:\n");
    for (const Figure& figure : kFigures) {
        std::fprintf(stderr, "  %-9s %s\n", figure.name, figure.what);
    }
    // Exit code 2 marks a bad argument, which keeps it apart from 1 for a failed figure.
    return 2;
}

}  // namespace
}  // namespace velqo::bench

int main(int argc, char** argv) {
    using namespace velqo::bench;
    std::vector<std::string> args(argv + 1, argv + argc);
    // These two modes are the fresh processes that the accessibility and expansion figures spawn.
    // They return their own exit codes and print no table. "--expand-once" with no directories
    // expands an empty list, which is the bare baseline.
    if (args.size() == 2 && args[0] == "--accessibility-session") {
        return accessibility_session(args[1]);
    }
    if (!args.empty() && args[0] == "--expand-once") {
        return expand_once({args.begin() + 1, args.end()});
    }
    // Here an exception becomes a line on stderr and exit code 1, and run_figure_process reports
    // that as a failed figure.
    if (args.size() == 2 && args[0] == "--figure") {
        const Figure* figure = find_figure(args[1]);
        if (figure == nullptr) {
            return usage();
        }
        try {
            figure->run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velqo-bench %s: %s\n", figure->name, e.what());
            return 1;
        }
        return 0;
    }

    std::vector<const Figure*> chosen;
    for (const std::string& name : args) {
        const Figure* figure = find_figure(name);
        if (figure == nullptr) {
            return usage();
        }
        chosen.push_back(figure);
    }
    // Naming no figures runs all of them. One unknown name stops the program before any figure has
    // run.
    if (chosen.empty()) {
        for (const Figure& figure : kFigures) {
            chosen.push_back(&figure);
        }
    }

    print_machine();
    // Flushed before the first child starts, so the machine line is already written out.
    std::fflush(stdout);
    std::vector<std::vector<std::string>> rows;
    for (const Figure* figure : chosen) {
        // Progress goes to stderr, so stdout carries only the machine line, the table and the
        // final load average.
        std::fprintf(stderr, "== %s: %s\n", figure->name, figure->what);
        auto figure_rows = run_figure_process(*figure);
        rows.insert(rows.end(), figure_rows.begin(), figure_rows.end());
    }
    std::puts("");
    print_table(rows);
    std::printf("\nload average at the end: %s\n", load_average().c_str());
    return 0;
}
