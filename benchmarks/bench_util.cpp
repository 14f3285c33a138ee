/*
 * Helpers shared by the benchmarks. The statistics functions sort their own copy of the samples
 * and return 0 on an empty list. The formatters build short strings through a 64-byte snprintf
 * buffer, and emit prints one tab-separated ROW line per result. The child-process helpers start
 * programs with posix_spawnp using this process's current environ, so a PATH changed by
 * prepend_path affects every later spawn. The scratch helpers create empty files and folder trees
 * for the figures to work on.
 */
#include "bench_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace velqo::bench {
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    // For an even count this averages the two middle values: {1,3,5,7} gives mid 2 and (3+5)/2 =
    // 4. For an odd count it takes the middle value: {2,9,4} sorts to {2,4,9} and gives 4.
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank: p 99 over 10 samples gives ceil(9.9) = 10, the largest. p 0 gives rank 0,
    // which the clamp raises to 1, the smallest.
    auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double max_of(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

namespace {

std::string printf_string(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string format_ms(double ms) {
    // Fewer decimals as the value grows: 412.3 gives "412 ms", 18.26 gives "18.3 ms" and 0.347
    // gives "0.35 ms".
    if (ms >= 100.0) {
        return printf_string("%.0f ms", ms);
    }
    if (ms >= 10.0) {
        return printf_string("%.1f ms", ms);
    }
    return printf_string("%.2f ms", ms);
}

std::string format_mb(double kb) {
    return printf_string("%.1f MB", kb / 1024.0);
}

std::string format_ratio(double ratio) {
    return printf_string("%.2f", ratio);
}

void emit(const Row& row) {
    // The last column is "—" when the row has no goal, and otherwise "yes" or "NO" from met.
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", row.figure.c_str(), row.measured.c_str(),
                row.baseline.c_str(), row.ratio.c_str(), row.goal.c_str(),
                !row.has_goal ? "—"
                : row.met     ? "yes"
                              : "NO");
    // When stdout is a pipe it is fully buffered, so the flush makes each row reach the reader as
    // soon as it is emitted.
    std::fflush(stdout);
}

void emit_ratio_row(const std::string& figure, const std::vector<double>& measured_ms,
                    const std::vector<double>& baseline_ms, double goal_ratio, bool valid) {
    std::vector<double> ratios;
    // Pairs are matched by index up to the shorter list, and pairs whose baseline is not positive
    // are dropped. For example, measured {10,12} against baseline {5,0,7} keeps only 10/5 = 2.0.
    for (size_t i = 0; i < std::min(measured_ms.size(), baseline_ms.size()); ++i) {
        if (baseline_ms[i] > 0.0) {
            ratios.push_back(measured_ms[i] / baseline_ms[i]);
        }
    }
    double ratio = median(ratios);
    // The spread of the pairs shows how much of the ratio is the machine's noise.
    std::string spread =
        ratios.empty() ? ""
                       : " (" + format_ratio(*std::min_element(ratios.begin(), ratios.end())) +
                             "–" + format_ratio(max_of(ratios)) + ")";
    emit({figure, format_ms(median(measured_ms)), format_ms(median(baseline_ms)),
          format_ratio(ratio) + spread, "≤ " + format_ratio(goal_ratio),
          valid && ratio <= goal_ratio});
}

void note(const std::string& text) {
    std::fprintf(stderr, "  %s\n", text.c_str());
}

int reps(int default_count) {
    const char* scale = std::getenv("VELQO_BENCH_REPS_SCALE");
    // atof yields 0 for text it cannot parse, so such a scale falls through to the floor of 3. A
    // default of 20 with scale 0.2 gives 4, and a default of 7 with scale 0.2 rounds to 1 and is
    // raised to 3.
    double factor = scale != nullptr ? std::atof(scale) : 1.0;
    return std::max(3, static_cast<int>(std::lround(default_count * factor)));
}

// --- Child processes --------------------------------------------------------------

namespace {

// The argument vector posix_spawn takes: pointers into argv, then a null pointer.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    // The pointers point into argv's strings, so argv must outlive the returned vector. The
    // const_cast only fits the char* signature that posix_spawn expects.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, bool keep_stderr) {
    std::vector<char*> args = argv_pointers(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These open actions run in the child only, on descriptors 0, 1 and, unless keep_stderr is
    // set, 2.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!keep_stderr) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawnp reports failure as its return value, not through errno, which is why err goes
    // to strerror.
    int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The actions are released before the error check, so they are freed whether the spawn
    // succeeded or threw.
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
    }
    return pid;
}

ChildExit wait_child(pid_t pid) {
    ChildExit exit;
    // Waits that a signal interrupts are retried. Any other waitpid failure throws, and status
    // keeps its -1 default.
    while (waitpid(pid, &exit.status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    return exit;
}

ChildExit run(const std::vector<std::string>& argv) {
    return wait_child(spawn(argv));
}

std::string run_capturing(const std::vector<std::string>& argv, ChildExit* exit) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child. Only the dup2 copy on descriptor 1 survives
    // the exec, because dup2 clears the flag on the new descriptor.
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    std::vector<char*> args = argv_pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end-of-file and the loop below
    // would block forever.
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The loop reads until end-of-file or a real error. A read cut short by a signal (n < 0 with
    // EINTR) appends nothing and retries.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        text.append(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    close(out[0]);
    // Reaping only after all output is read keeps a child that writes more than the pipe holds
    // from blocking on a full pipe.
    ChildExit finished = wait_child(pid);
    if (exit != nullptr) {
        *exit = finished;
    }
    return text;
}

long peak_rss_kb(const std::vector<std::string>& argv) {
    // The helper runs argv as its own child and prints the peak in KB on standard output. stol
    // skips leading blanks and throws on text that is not a number.
    std::vector<std::string> measured = {VELQO_PEAK_RSS_PATH};
    measured.insert(measured.end(), argv.begin(), argv.end());
    ChildExit exit;
    std::string text = run_capturing(measured, &exit);
    // status is the raw waitpid value, so a child killed by a signal fails here just as a non-zero
    // exit does.
    if (exit.status != 0) {
        throw std::runtime_error(argv[0] + " failed under velqo-bench-peak-rss");
    }
    return std::stol(text);
}

long peak_rss_kb(pid_t pid) {
    // The line reads like "VmHWM:   1234 kB". substr(6) leaves the blanks and number, and stol
    // stops at the unit. A process that is gone or has no such line gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::vector<pid_t> child_pids() {
    std::vector<pid_t> out;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return out;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // This skips /proc entries whose names are not entirely digits, such as "self".
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command name, which is in parentheses and may hold blanks.
        size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        // After the ')' come the state and then the parent's pid. A zombie child still has a stat
        // file, so it is listed until it is reaped.
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self) {
            out.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return out;
}

bool reaped(pid_t pid) {
    // Signal 0 only probes whether the process exists. A zombie still exists, so this stays false
    // until waitpid reaps it. EPERM also gives false.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// --- Scratch files ----------------------------------------------------------------

void touch(const fs::path& file) {
    // O_TRUNC empties a file that already exists, so the result is always an empty file.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    }
    close(fd);
}

std::vector<fs::path> make_files(const fs::path& dir, int count) {
    // Stem and extension share the index i % 5, so each stem always takes the same extension, and
    // the number keeps names unique. For example, i = 7 gives "lecture recording 7.mkv".
    static const char* const kStems[] = {"clip", "家庭录像 夏天", "lecture recording", "a",
                                         "interview_with_a_rather_long_name"};
    static const char* const kExtensions[] = {".mp4", ".mov", ".mkv", ".wav", ".flac"};
    fs::create_directories(dir);
    std::vector<fs::path> files;
    files.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string name =
            std::string(kStems[i % 5]) + " " + std::to_string(i) + kExtensions[i % 5];
        files.push_back(dir / name);
        touch(files.back());
    }
    return files;
}

void make_tree(const fs::path& root, int folders, int files_per_folder) {
    // Ten top-level folders with the rest spread below them (depth as well as
    // breadth); every folder holds files.
    for (int f = 0; f < folders; ++f) {
        fs::path group = root / ("group " + std::to_string(f % 10));
        // Folders 0 to 9 are the ten group folders themselves, and later ones nest inside group f
        // % 10. For example, f = 13 gives "group 3/folder 13".
        fs::path folder = f < 10 ? group : group / ("folder " + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files_per_folder; ++i) {
            touch(folder / ("clip " + std::to_string(i) + ".mp4"));
        }
    }
}

fs::path helper_dir() {
    return VELQO_FAKE_FFMPEG_DIR;
}

void prepend_path(const fs::path& dir) {
    const char* old = std::getenv("PATH");
    std::string value = dir.string();
    if (old != nullptr) {
        value.append(":").append(old);
    }
    // The 1 overwrites any existing PATH. Later posix_spawnp lookups search dir first, because
    // they use this process's environ.
    setenv("PATH", value.c_str(), 1);
}

}  // namespace velqo::bench
