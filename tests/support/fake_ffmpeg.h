// The fake converter (the program built from fake_ffmpeg/, whose modes are listed in
// fake_ffmpeg/behaviours.cpp) installed for a test as <root>/bin/ffmpeg (ffmpeg.exe
// on Windows), logging every call into <root>/log; and what it logged, read back.
// The mode and the log folder reach it through the environment, which the program
// under test passes on to it; the test puts bin_dir on PATH.
#pragma once

#include "process_state.h"
#include "scoped_env.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velqo::test {

class FakeFfmpeg {
  public:
    struct Call {
        ProcessId pid;
        std::string input;  // the argument after -i
    };
    // One call's own log.
    struct Logged {
        std::string own_path;
        std::string console_window;     // "console window: none" or "... shown"
        std::vector<std::string> argv;  // the program name first
    };

    // `mode` is a VELQO_FAKE_MODE value; for "pass-through" the real ffmpeg is found on
    // PATH before anything is put in front of it.
    explicit FakeFfmpeg(const std::string& root, const std::string& mode = "by-name");
    FakeFfmpeg(const FakeFfmpeg&) = delete;
    FakeFfmpeg& operator=(const FakeFfmpeg&) = delete;

    void set_mode(const std::string& mode);

    // Every call so far, in the order the conversions started.
    std::vector<Call> calls() const;
    // The call's log; empty while it has not been written.
    Logged logged(ProcessId pid) const;
    // Its arguments after the program name.
    std::vector<std::string> args(ProcessId pid) const;
    // How its standard input and output were set up: on POSIX "stdin=tty|notty",
    // "fd0=<target>", "fd1=<target>"; on Windows "stdin: end" (or "not at end") and
    // "stdout: writable" (or "not writable").
    std::vector<std::string> stdio(ProcessId pid) const;

    // Lets the *hold* calls go on.
    void release() const;
    // When each call of the exclusive mode started, in order; a call killed at once
    // may have left no entry.
    std::vector<std::chrono::system_clock::time_point> start_times() const;
    // Inputs whose call started while another one was still running (exclusive).
    std::vector<std::string> overlaps() const;

#ifndef _WIN32
    // Also installs <root>/bin/xdg-open, which records each call's arguments.
    void install_opener() const;
    // One line per xdg-open call: its arguments joined by blanks.
    std::vector<std::string> opened() const;
#endif

    const std::string bin_dir;
    const std::string log_dir;
    const std::string program;  // the installed fake

  private:
    std::string log_path(const std::string& name) const;

    ScopedEnv log_env_;
    std::optional<ScopedEnv> real_env_;
    std::optional<ScopedEnv> mode_env_;
};

}  // namespace velqo::test
