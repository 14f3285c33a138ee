// A program started by argument vector (searched on PATH, no shell), as the tests
// start the converter's executable and the desktop's helpers. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqo::test {

// Run again and again while a test waits for something outside: a window of the test
// process must keep answering the X server meanwhile.
using WhileWaiting = std::function<void()>;

// Only naps a millisecond: nothing of this process needs to keep answering.
void just_wait();

struct ProgramOutput {
    std::string stdout_file;        // "" : a pipe
    std::string stderr_file;        // "" : inherited, unless stderr_to_stdout
    bool stderr_to_stdout = false;  // both streams into stdout_file, in order
};

// Its standard input is the null device; its standard output goes to a pipe that
// wait_for_output reads, or into a file; standard error into a file, after standard
// output, or where the test's goes. Killed and reaped if still running at the end.
class Program {
  public:
    using Output = ProgramOutput;
    explicit Program(const std::vector<std::string>& argv, const Output& output = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0 || exit_status_.has_value(); }
    // The process id while it runs; -1 once it has been reaped.
    pid_t pid() const { return pid_; }
    bool running();
    // Reads the pipe until `text` has come.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout);
    // Reads the pipe until every writer has closed it; returns what came.
    std::string read_to_end();
    // The exit status (128 + signal for a killed program), or nullopt on timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout,
                                 const WhileWaiting& meanwhile = just_wait);

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::optional<int> exit_status_;
};

}  // namespace velqo::test
