// POSIX side of ChildProcess: posix_spawnp with the null device as standard input and
// output and standard error on a close-on-exec pipe, read through poll so that a
// silent child never holds the caller longer than the timeout it asked for.
#ifndef _WIN32

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace velqo::platform {
namespace {

constexpr size_t kReadChunk = size_t{64} * 1024;
constexpr std::chrono::microseconds kLongestExitPoll{2000};
constexpr char kNullDevice[] = "/dev/null";

std::string system_message(int error) {
    return std::system_category().message(error);
}

// A posix_spawn settings object, initialised and destroyed with its owner.
template <typename Settings, int (*init)(Settings*), int (*destroy)(Settings*)>
class SpawnSettings {
  public:
    SpawnSettings() { init(&settings_); }
    ~SpawnSettings() { destroy(&settings_); }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    Settings* get() { return &settings_; }

  private:
    Settings settings_;
};

using SpawnFileActions = SpawnSettings<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                       posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSettings<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The child starts with every signal at its default and none blocked, whatever the
// spawning thread (or the toolkit) did to its own.
void reset_signals(SpawnAttributes& attr) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(attr.get(), &none);
    posix_spawnattr_setsigdefault(attr.get(), &all);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void close_fd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A descriptor that becomes readable when the child exits (Linux 5.3 and later), or
// -1 where there is none; it is close-on-exec.
int open_exit_watch(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// A pipe end must not sit on 0, 1 or 2 (possible when the program was started with
// those closed), or the redirections of the child would clobber it.
int move_above_standard_fds(int fd) {
    if (fd > 2) {
        return fd;
    }
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    ::close(fd);
    if (moved < 0) {
        throw ProcessError(system_message(error));
    }
    return moved;
}

class PosixChild final : public ChildProcess {
  public:
    PosixChild(pid_t pid, int diagnostics_fd)
        : pid_(pid), fd_(diagnostics_fd), exit_watch_(open_exit_watch(pid)) {}
    ~PosixChild() override {
        close_fd(fd_);
        close_fd(exit_watch_);
    }

    ReadResult read_diagnostics(std::string& out, std::chrono::milliseconds timeout) override {
        if (fd_ < 0) {
            return ReadResult::End;
        }
        pollfd watched{fd_, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            return ReadResult::Timeout;
        }
        if (ready < 0) {
            return end_of_stream();
        }
        const size_t old_size = out.size();
        out.resize(old_size + kReadChunk);
        ssize_t n = ::read(fd_, out.data() + old_size, kReadChunk);
        int error = errno;
        out.resize(old_size + static_cast<size_t>(n > 0 ? n : 0));
        if (n > 0) {
            return ReadResult::Data;
        }
        if (n < 0 && (error == EINTR || error == EAGAIN)) {
            return ReadResult::Timeout;
        }
        // End of file, or a read error after which nothing more can come.
        return end_of_stream();
    }

    bool has_exited() override {
        if (reaped_) {
            return true;
        }
        // WNOWAIT leaves the child a zombie until wait(), so its pid cannot be reused
        // by another process before kill() is done with it.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return errno != EINTR;  // ECHILD: gone already; wait() reports it
        }
        return info.si_pid == pid_;
    }

    bool wait_for_exit(std::chrono::milliseconds timeout) override {
        if (has_exited()) {
            return true;
        }
        if (exit_watch_ >= 0) {
            pollfd watched{exit_watch_, POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(timeout.count()));  // EINTR: asked below
            return has_exited();
        }
        // Without an exit descriptor: look again at doubling intervals.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (std::chrono::microseconds step{50};; step = std::min(step * 2, kLongestExitPoll)) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) {
                return has_exited();
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, left));
            if (has_exited()) {
                return true;
            }
        }
    }

    void kill() noexcept override {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
        }
    }

    int wait() override {
        if (reaped_) {
            return status_;
        }
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0) {
            if (errno != EINTR) {
                throw ProcessError(system_message(errno));
            }
        }
        reaped_ = true;
        if (WIFEXITED(raw)) {
            status_ = WEXITSTATUS(raw);
        } else if (WIFSIGNALED(raw)) {
            status_ = 128 + WTERMSIG(raw);
        } else {
            status_ = 1;
        }
        return status_;
    }

  private:
    ReadResult end_of_stream() {
        close_fd(fd_);
        return ReadResult::End;
    }

    pid_t pid_;
    int fd_;
    int exit_watch_;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  ChildOptions /*options*/) {
    // hide_console: a POSIX child opens no window of its own.
    if (argv.empty()) {
        throw ProcessError("empty argument vector");
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw ProcessError(system_message(errno));
    }
    int read_end = ends[0];
    int write_end = ends[1];
    try {
        read_end = move_above_standard_fds(read_end);
        write_end = move_above_standard_fds(write_end);
    } catch (...) {
        close_fd(read_end);
        close_fd(write_end);
        throw;
    }

    // Standard input from the null device: with the terminal inherited the converter
    // reads it for keys, and a batch started from a background shell job would be
    // stopped by the terminal. Standard output to the null device: nothing reads it,
    // and an unread pipe could block a child that writes to it.
    SpawnFileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, kNullDevice, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, kNullDevice, O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end, 2);
    SpawnAttributes attributes;
    reset_signals(attributes);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
    close_fd(write_end);
    if (rc != 0) {
        close_fd(read_end);
        throw ProcessError(argv[0] + ": " + system_message(rc));
    }
    return std::make_unique<PosixChild>(pid, read_end);
}

}  // namespace velqo::platform

#endif  // _WIN32
