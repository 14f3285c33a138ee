// Helpers for tests that work with real files and processes on POSIX: files and
// executable scripts, running a program and capturing what it prints, and the short
// clips the conversion tests feed to the real ffmpeg.
#pragma once

#include "scoped_env.h"
#include "scratch_dir.h"
#include "waits.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqo::test {

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// Writes a /bin/sh script and makes it executable.
void write_script(const std::string& path, const std::string& body);
void make_dirs(const std::string& path);

// Lines of a text file; empty when the file does not exist.
std::vector<std::string> read_lines(const std::string& path);
// Fields of a file of NUL-terminated strings.
std::vector<std::string> read_nul_fields(const std::string& path);

struct RunResult {
    int status = -1;
    std::string out;
};
// Runs argv (searched on PATH) with standard output captured; standard error is
// dropped. No shell is involved.
RunResult run(const std::vector<std::string>& argv);

// True while a process with this id exists and is not a zombie.
bool process_running(pid_t pid);

// A 0.3 s clip with a test picture and a sine tone, made by the real ffmpeg.
void make_clip(const std::string& path);
// The stream types ("video", "audio") of a media file, as ffprobe reports them.
std::vector<std::string> stream_types(const std::string& path);

// Polls pred every millisecond until it holds or the timeout passes (waits.h).
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kStuck);

}  // namespace velqo::test

namespace velqo::test {

// A stand-in for ffmpeg, installed as <root>/bin/ffmpeg. Each call records its
// arguments and how its standard input and output were set up, then behaves as the
// base name of its input says:
//   *silent*   prints nothing and runs for 30 s        *chatty*  prints progress forever
//   *fail*     exits with status 1                     *badutf8* prints invalid UTF-8, exits 0
//   *flood*    writes 2 MB to stdout and to stderr     *wait*    prints progress until
//                                                      <log_dir>/go exists, exits 0
// otherwise prints some progress and exits 0.
// Successful calls create the output file (empty). Tests put bin_dir on PATH.
struct FakeFfmpeg {
    struct Call {
        pid_t pid;
        std::string input;
    };
    explicit FakeFfmpeg(const std::string& root);
    std::string bin_dir;
    std::string log_dir;

    std::vector<Call> calls() const;
    // Arguments after the program name, as received.
    std::vector<std::string> args(pid_t pid) const;
    // Lines "stdin=tty|notty", "fd0=<target>", "fd1=<target>".
    std::vector<std::string> setup(pid_t pid) const;

    // Also installs <root>/bin/xdg-open, which records each call's arguments.
    void install_opener() const;
    // One line per xdg-open call: its arguments joined by blanks.
    std::vector<std::string> opened() const;
};

}  // namespace velqo::test
