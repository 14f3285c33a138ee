// Expansion of 100,000 files in 1,000 folders, collected as the worker collects them,
// against `find DIR -type f`; and the expansion's peak memory at two tree sizes, each
// in a fresh process, to show that it grows with the files and nothing else.
#include "bench_util.h"
#include "convert/expand.h"
#include "figures.h"

#include <cstdio>
#include <stdexcept>

namespace velqo::bench {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> expand(const std::vector<std::string>& items) {
    StopFlag never_set;
    std::vector<std::string> files;
    _iter_all_files(items, never_set, [&files](const std::string& file) { files.push_back(file); });
    return files;
}

double expand_ms(const fs::path& root, size_t expected) {
    Clock::time_point t0 = Clock::now();
    size_t found = expand({root.string()}).size();
    double elapsed = ms_since(t0);
    if (found != expected) {
        throw std::runtime_error("the expansion found " + std::to_string(found) + " files, not " +
                                 std::to_string(expected));
    }
    return elapsed;
}

double find_ms(const fs::path& root) {
    Clock::time_point t0 = Clock::now();
    run({"find", root.string(), "-type", "f"});
    return ms_since(t0);
}

// Peak memory of a fresh process that expands root (nothing when root is empty).
long expansion_peak_kb(const fs::path& root) {
    std::vector<std::string> argv = {fs::read_symlink("/proc/self/exe").string(), "--expand-once"};
    if (!root.empty()) {
        argv.push_back(root.string());
    }
    return peak_rss_kb(argv);
}

std::string bytes_per_file(long kb, long base_kb, int files) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f B/file",
                  static_cast<double>(kb - base_kb) * 1024.0 / files);
    return text;
}

}  // namespace

// The body of the fresh process behind expansion_peak_kb.
int expand_once(const std::vector<std::string>& items) {
    std::vector<std::string> files = expand(items);
    return files.size() == static_cast<size_t>(-1) ? 1 : 0;  // keeps `files` alive to here
}

void figure_expand() {
    constexpr int kFolders = 1000;
    ScratchDir scratch;
    const fs::path big = scratch / "100k";
    const fs::path small = scratch / "10k";
    note("making 110,000 files");
    make_tree(big, kFolders, 100);
    make_tree(small, kFolders, 10);

    expand_ms(big, 100000);  // warm the directory caches for both
    find_ms(big);
    std::vector<double> expansion, find;
    const int count = reps(7);
    for (int i = 0; i < count; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((i + turn) % 2 == 0) {
                expansion.push_back(expand_ms(big, 100000));
            } else {
                find.push_back(find_ms(big));
            }
        }
    }
    emit_ratio_row("expansion of 100,000 files in 1,000 folders", expansion, find, 1.5);

    std::vector<double> base, at_small, at_big, find_big;
    for (int i = 0; i < 3; ++i) {
        base.push_back(static_cast<double>(expansion_peak_kb({})));
        at_small.push_back(static_cast<double>(expansion_peak_kb(small)));
        at_big.push_back(static_cast<double>(expansion_peak_kb(big)));
        find_big.push_back(static_cast<double>(peak_rss_kb({"find", big.string(), "-type", "f"})));
    }
    const auto base_kb = static_cast<long>(median(base));
    const auto small_kb = static_cast<long>(median(at_small));
    const auto big_kb = static_cast<long>(median(at_big));
    const double per_file_small = static_cast<double>(small_kb - base_kb) / 10000.0;
    const double per_file_big = static_cast<double>(big_kb - base_kb) / 100000.0;
    // Linear: the cost of a file is the same in a tree ten times the size.
    const bool linear = per_file_big <= per_file_small * 1.25 + 0.05;
    emit(
        {"expansion memory above a bare process: 10,000 → 100,000 files",
         bytes_per_file(small_kb, base_kb, 10000) + " → " + bytes_per_file(big_kb, base_kb, 100000),
         "find: " + format_mb(median(find_big)) + " peak", "—", "linear in the files", linear});
}

}  // namespace velqo::bench
