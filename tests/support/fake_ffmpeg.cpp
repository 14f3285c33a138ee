/*
 * Installs the fake converter for a test by copying the built program into <root>/bin under
 * ffmpeg's name. Scoped guards set its log folder, its mode and, for pass-through, the real
 * ffmpeg's path in the environment, and put back the old values when they end. The fake writes
 * plain files into the log folder as it runs, and the readers here parse them back: calls and
 * starts line by line, each call's records file, and the overlaps and opened lists. release and
 * install_opener write files that are read at run time.
 */
#include "fake_ffmpeg.h"

#include "files.h"
#include "platform/utf8.h"
#include "records.h"

#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#endif

namespace velqo::test {
namespace {

namespace fs = std::filesystem;

fs::path path_of(const std::string& utf8) {
    return platform::path_from_utf8(utf8);
}

// Joins in path form and converts back, so the separator is the platform's own.
std::string joined(const std::string& dir, const std::string& name) {
    return platform::path_to_utf8(path_of(dir) / path_of(name));
}

#ifdef _WIN32
constexpr char kProgramName[] = "ffmpeg.exe";

// Built beside the Windows test programs, in fake-bin.
fs::path built_fake() {
    std::wstring self(32768, L'\0');
    // The 32768-character buffer is cut to the length GetModuleFileNameW reports.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / L"fake-bin" / L"ffmpeg.exe";
}
#else
constexpr char kProgramName[] = "ffmpeg";

fs::path built_fake() {
    return VELQO_FAKE_FFMPEG;
}

std::string real_ffmpeg_on_path() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current folder: "/usr/bin::/bin" tries ./ffmpeg second.
        const std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    // Thrown from the constructor, so a pass-through test fails before anything runs.
    throw std::runtime_error("ffmpeg is not on PATH");
}
#endif

std::string installed(const std::string& bin_dir) {
    make_dirs(bin_dir);
    const std::string program = joined(bin_dir, kProgramName);
    // overwrite_existing lets a second install into the same root replace the copy.
    fs::copy_file(built_fake(), path_of(program), fs::copy_options::overwrite_existing);
    return program;
}

}  // namespace

// Members are built in declaration order, so bin_dir exists for installed() and the log variable
// is set before the folder is made. The real ffmpeg is looked up here, before a test puts bin_dir
// ahead of it on PATH.
FakeFfmpeg::FakeFfmpeg(const std::string& root, const std::string& mode)
    : bin_dir(joined(root, "bin")),
      log_dir(joined(root, "log")),
      program(installed(bin_dir)),
      log_env_("VELQO_FAKE_LOG_DIR", log_dir) {
    make_dirs(log_dir);
#ifndef _WIN32
    if (mode == "pass-through") {
        real_env_.emplace("VELQO_FAKE_REAL", real_ffmpeg_on_path());
    }
#endif
    set_mode(mode);
}

void FakeFfmpeg::set_mode(const std::string& mode) {
    mode_env_.reset();  // puts back what was there before, for the next guard to keep
    mode_env_.emplace("VELQO_FAKE_MODE", mode);
}

std::string FakeFfmpeg::log_path(const std::string& name) const {
    return joined(log_dir, name);
}

std::vector<FakeFfmpeg::Call> FakeFfmpeg::calls() const {
    std::vector<Call> calls;
    for (const std::string& line : read_lines(log_path("calls"))) {
        // The pid ends at the first blank and everything after it is the input, blanks included:
        // "1234 /tmp/a b.mkv" gives pid 1234 and "/tmp/a b.mkv"; "1234 " gives an empty input.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            continue;  // a line still being written
        }
        calls.push_back(
            {static_cast<ProcessId>(std::stoul(line.substr(0, blank))), line.substr(blank + 1)});
    }
    return calls;
}

FakeFfmpeg::Logged FakeFfmpeg::logged(ProcessId pid) const {
    const std::vector<std::string> records =
        parse_records(read_file(log_path("call-" + std::to_string(pid) + ".log")));
    // Records are the pid, own path, console window, then argv; fewer than three means the renamed
    // file is not there yet.
    if (records.size() < 3) {
        return {};
    }
    return {records[1], records[2], std::vector<std::string>(records.begin() + 3, records.end())};
}

std::vector<std::string> FakeFfmpeg::args(ProcessId pid) const {
    const std::vector<std::string> argv = logged(pid).argv;
    // Drops argv[0]; an empty log stays empty instead of slicing past its end.
    return argv.empty() ? argv : std::vector<std::string>(argv.begin() + 1, argv.end());
}

std::vector<std::string> FakeFfmpeg::stdio(ProcessId pid) const {
    return read_lines(log_path("stdio-" + std::to_string(pid)));
}

void FakeFfmpeg::release() const {
    // The file's existence alone releases the hold loop, which polls for it.
    write_file(log_path("go"), "");
}

std::vector<std::chrono::system_clock::time_point> FakeFfmpeg::start_times() const {
    std::vector<std::chrono::system_clock::time_point> times;
    for (const std::string& line : read_lines(log_path("starts"))) {
        if (!line.empty()) {
            // Each line is nanoseconds since the epoch; the cast to the clock's own tick truncates
            // when that tick is coarser.
            times.emplace_back(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(std::stoll(line))));
        }
    }
    return times;
}

std::vector<std::string> FakeFfmpeg::overlaps() const {
    return read_lines(log_path("overlaps"));
}

#ifndef _WIN32
void FakeFfmpeg::install_opener() const {
    const std::string opener = bin_dir + "/xdg-open";
    // The script appends its arguments as one line under the folder VELQO_FAKE_LOG_DIR names when
    // it runs; chmod makes it executable so a PATH lookup finds it.
    write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$VELQO_FAKE_LOG_DIR/opened\"\n");
    ::chmod(opener.c_str(), 0755);
}

std::vector<std::string> FakeFfmpeg::opened() const {
    return read_lines(log_path("opened"));
}
#endif

}  // namespace velqo::test
