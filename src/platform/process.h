// A converter child process: started by argument vector (never through a shell),
// found through the ordinary executable search, with the null device as standard
// input and output and its standard error (the diagnostic stream) on a pipe.
//
// POSIX side: process_posix.cpp. Windows side: process_windows.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velqo::platform {

// A process could not be started or waited for; what() is the system's reason.
class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a child is started.
struct ChildOptions {
    // No console window for the child: a console program run from the desktop program
    // would otherwise open one on Windows. Nothing to hide elsewhere.
    bool hide_console = false;
};

class ChildProcess {
  public:
    enum class ReadResult { Data, Timeout, End };

    // Starts argv[0] with arguments argv[1..]; on Windows a bare name is found by
    // find_program (program_search.h). Throws ProcessError.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               ChildOptions options);

    // Closes this side's pipe; neither kills nor waits for the child, so an abandoned
    // child goes on and ends by itself.
    virtual ~ChildProcess() = default;

    // Waits at most `timeout` for diagnostic output. Appends what arrived (a bounded
    // chunk, at most 64 KiB per call) to `out` and returns Data, or Timeout, or End
    // once the stream is closed for good; after End every call returns End at once.
    virtual ReadResult read_diagnostics(std::string& out, std::chrono::milliseconds timeout) = 0;

    // True once the child has exited (does not reap it).
    virtual bool has_exited() = 0;

    // Waits at most `timeout` for the child to exit; true once it has (does not reap
    // it). Woken by the exit itself, so a child that has just closed its stream is
    // seen to end the moment it does.
    virtual bool wait_for_exit(std::chrono::milliseconds timeout) = 0;

    // Kills the child; failures are ignored, and so is a child already waited for.
    virtual void kill() noexcept = 0;

    // Waits for the child and returns its exit status (non-zero when it was killed;
    // on POSIX 128 + the signal number). A second call returns the same status.
    // Throws ProcessError when the wait fails.
    virtual int wait() = 0;
};

}  // namespace velqo::platform
