/*
 * Tells whether a process id still names a live process. On Windows it opens the process and
 * checks that its handle is not yet signalled. On POSIX it uses kill with signal 0 and then the
 * state letter in /proc/<pid>/stat.
 */
#include "process_state.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "files.h"

#include <signal.h>

#include <string>
#endif

namespace velqo::test {

#ifdef _WIN32

bool process_running(ProcessId pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

#else

bool process_running(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return false;
    }
    // A zombie still answers kill(); its state in /proc tells it apart.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself hold ')', so the last one is used, and the state
    // letter sits two characters after it. An unreadable or short file counts as running.
    const size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= stat.size() ||
           stat[close_paren + 2] != 'Z';
}

#endif

}  // namespace velqo::test
