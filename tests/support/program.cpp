/*
 * Starts a child with posix_spawnp: standard input comes from /dev/null, and standard output goes
 * to a close-on-exec pipe or to a file. running() is the only place that reaps the child. It
 * caches the exit status and sets pid_ to -1, and wait_exit and the destructor rely on that. The
 * destructor kills and reaps a child that is still running and closes the read end.
 */
#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace velqo::test {
namespace {

int status_of(int raw) {
    // A child that exits with 3 gives 3. One killed by SIGKILL (9) gives 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

void just_wait() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Program::Program(const std::vector<std::string>& argv, const Output& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int ends[2] = {-1, -1};
    if (output.stdout_file.empty()) {
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        // The dup2 gives the child a copy on standard output without the close-on-exec flag. Both
        // original ends still close at exec.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.stdout_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (output.stderr_to_stdout) {
        // This is added after standard output is set up, so standard error follows it into the
        // pipe or the file.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (!output.stderr_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // The args pointers point into argv's strings, which only need to live through this call. On
    // failure pid_ is -1, so started() is false.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never see end of file after the child
    // exits.
    if (ends[1] >= 0) {
        ::close(ends[1]);
    }
    // out_ stays -1 when standard output goes to a file, so both readers return at once.
    out_ = ends[0];
}

Program::~Program() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

bool Program::running() {
    if (pid_ <= 0) {
        return false;
    }
    int raw = 0;
    // With WNOHANG this returns 0 while the child still runs.
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        exit_status_ = status_of(raw);
        pid_ = -1;
    }
    return pid_ > 0;
}

bool Program::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_ >= 0 && seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p = {out_, POLLIN, 0};
        // A timeout or a poll error ends the wait as not found.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        // 0 means every writer has closed the pipe, so the text can no longer come.
        if (n <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

std::string Program::read_to_end() {
    std::string seen;
    char buffer[4096];
    while (out_ >= 0) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than taken as the end.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<size_t>(n));
    }
    return seen;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout,
                                      const WhileWaiting& meanwhile) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        meanwhile();
    }
    // exit_status_ was set by running() when it reaped the child.
    return exit_status_;
}

}  // namespace velqo::test
