#include "posix_helpers.h"

#include "program.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velqo::test {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

void make_dirs(const std::string& path) {
    fs::create_directories(path);
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> read_nul_fields(const std::string& path) {
    std::vector<std::string> fields;
    const std::string text = read_file(path);
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(text.substr(start, end - start));
    }
    return fields;
}

RunResult run(const std::vector<std::string>& argv) {
    Program child(argv, Program::Output{.stderr_file = "/dev/null"});
    RunResult result;
    if (!child.started()) {
        return result;
    }
    result.out = child.read_to_end();
    result.status = child.wait_exit(std::chrono::hours(1)).value_or(-1);
    return result;
}

bool process_running(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return false;
    }
    // A zombie still answers kill(); its state in /proc tells it apart.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= stat.size() ||
           stat[close_paren + 2] != 'Z';
}

void make_clip(const std::string& path) {
    RunResult made =
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "0.3", path});
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg could not make the clip " + path);
    }
}

std::vector<std::string> stream_types(const std::string& path) {
    RunResult probe = run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
    std::vector<std::string> types;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            types.push_back(line);
        }
    }
    return types;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace velqo::test

namespace velqo::test {

namespace {

// clang-format off
constexpr char kFakeFfmpeg[] = R"sh(log="$VELQO_FAKE_LOG"
printf '%s\0' "$@" > "$log/args-$$"
if [ -t 0 ]; then stdin=tty; else stdin=notty; fi
fd0=$(readlink /proc/$$/fd/0)
fd1=$(readlink /proc/$$/fd/1)
printf 'stdin=%s\nfd0=%s\nfd1=%s\n' "$stdin" "$fd0" "$fd1" > "$log/setup-$$"
printf '%s %s\n' "$$" "$3" >> "$log/calls"
for out; do :; done
case "${3##*/}" in
  *silent*) exec sleep 30 ;;
  *quiet-late*) exec 2>&-; sleep 0.3; exit 3 ;;
  *quiet-stays*) exec 2>&-; exec sleep 30 ;;
  *chatty*) while :; do printf 'frame=   1 fps=0.0 q=0.0\r' >&2; sleep 0.02; done ;;
  *fail*) echo "$3: Invalid data found when processing input" >&2; exit 1 ;;
  *badutf8*) printf 'title   : \377\376caf\351\r\n\303(\n' >&2 ;;
  *wait*) while [ ! -e "$log/go" ]; do printf 'frame=   1\r' >&2; sleep 0.02; done ;;
  *flood*) head -c 2000000 /dev/zero | tr '\0' o; head -c 2000000 /dev/zero | tr '\0' e >&2 ;;
  *) printf 'frame=    1\rframe=    2\r\nvideo:1kB audio:1kB\n' >&2 ;;
esac
: > "$out"
)sh";

// clang-format on

}  // namespace

FakeFfmpeg::FakeFfmpeg(const std::string& root) : bin_dir(root + "/bin"), log_dir(root + "/log") {
    make_dirs(bin_dir);
    make_dirs(log_dir);
    write_script(bin_dir + "/ffmpeg", kFakeFfmpeg);
    ::setenv("VELQO_FAKE_LOG", log_dir.c_str(), 1);
}

std::vector<FakeFfmpeg::Call> FakeFfmpeg::calls() const {
    std::vector<Call> calls;
    for (const std::string& line : read_lines(log_dir + "/calls")) {
        const size_t blank = line.find(' ');
        calls.push_back(
            {static_cast<pid_t>(std::stol(line.substr(0, blank))), line.substr(blank + 1)});
    }
    return calls;
}

std::vector<std::string> FakeFfmpeg::args(pid_t pid) const {
    return read_nul_fields(log_dir + "/args-" + std::to_string(pid));
}

std::vector<std::string> FakeFfmpeg::setup(pid_t pid) const {
    return read_lines(log_dir + "/setup-" + std::to_string(pid));
}

void FakeFfmpeg::install_opener() const {
    write_script(bin_dir + "/xdg-open", "printf '%s\\n' \"$*\" >> \"$VELQO_FAKE_LOG/opened\"\n");
}

std::vector<std::string> FakeFfmpeg::opened() const {
    return read_lines(log_dir + "/opened");
}

}  // namespace velqo::test
