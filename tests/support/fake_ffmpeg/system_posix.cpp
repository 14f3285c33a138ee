/*
 * Answers the fake converter's questions about the system on POSIX. The process id and environment
 * come straight from libc, the program's path and the targets of standard input and output come
 * from /proc symlinks, and liveness is checked with a zero signal. Writes loop until every byte is
 * out, and exec_program replaces the process. main hands every argument to run as a string.
 */
#include "system.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velqo::fake_ffmpeg {
namespace {

std::string link_target(const std::string& link) {
    char target[PATH_MAX];
    // readlink does not add a terminating null, so the returned length is used; a failure (-1) or
    // an empty target gives "".
    const ssize_t len = ::readlink(link.c_str(), target, sizeof target);
    return len > 0 ? std::string(target, static_cast<size_t>(len)) : std::string();
}

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of nothing or any error other than an interruption ends the loop with false.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

long long process_id() {
    return ::getpid();
}

std::string own_path() {
    return link_target("/proc/self/exe");
}

std::string console_window() {
    return "console window: none";
}

std::vector<std::string> describe_stdio() {
    return {::isatty(0) ? "stdin=tty" : "stdin=notty", "fd0=" + link_target("/proc/self/fd/0"),
            "fd1=" + link_target("/proc/self/fd/1")};
}

bool process_alive(long long pid) {
    // Signal 0 only checks existence. A process owned by another user fails with EPERM and is
    // reported as not alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

bool write_stderr(const std::string& bytes) {
    return write_all(2, bytes);
}

bool write_stdout(const std::string& bytes) {
    return write_all(1, bytes);
}

// The null device takes the place of the stream, so that a file opened later can't
// become standard error.
void close_stderr() {
    const int null_device = ::open("/dev/null", O_WRONLY);
    ::dup2(null_device, 2);
    ::close(null_device);
}

void exec_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // execv needs a null-terminated array; the pointers stay valid because `argv` outlives the
    // call.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
}

}  // namespace velqo::fake_ffmpeg

int main(int argc, char** argv) {
    return velqo::fake_ffmpeg::run(std::vector<std::string>(argv, argv + argc));
}
