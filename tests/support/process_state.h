// Whether a process the test started, or that the program under test started, runs.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace velqo::test {

#ifdef _WIN32
using ProcessId = unsigned long;
#else
using ProcessId = pid_t;
#endif

// True while a process with this id exists and has not ended (on POSIX: and is not a
// zombie).
bool process_running(ProcessId pid);

}  // namespace velqo::test
