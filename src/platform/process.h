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

// Creation flags for converter children: CREATE_NO_WINDOW on Windows, 0 elsewhere.
unsigned long hide_console_creationflags();

#ifdef _WIN32
// The program ChildProcess::start runs for a bare name (".exe" added when it has no
// extension): the first match in the running program's own folder, then in the
// absolute folders on PATH; never in the current folder. A name with a folder in it
// is returned as given; "" when nothing matches.
std::wstring find_program(const std::wstring& name);
#endif

class ChildProcess {
  public:
    enum class ReadResult { Data, Timeout, End };

    // Starts argv[0] with arguments argv[1..]. Throws ProcessError.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               unsigned long creation_flags);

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

    // The creation flags the child was started with.
    virtual unsigned long creation_flags() const = 0;
};

}  // namespace velqo::platform
