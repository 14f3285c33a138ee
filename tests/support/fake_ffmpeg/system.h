// What the fake converter asks of the system it runs on; behaviours.cpp holds the
// behaviours, system_posix.cpp and system_windows.cpp answer these.
#pragma once

#include <string>
#include <vector>

namespace velqo::fake_ffmpeg {

// Runs the fake with its arguments (the program name first) as UTF-8 text.
int run(const std::vector<std::string>& argv);

// An environment variable as UTF-8 text; "" when it is not set.
std::string env(const char* name);
long long process_id();
// The full path of this program.
std::string own_path();
// "console window: none" or "console window: shown".
std::string console_window();
// How standard input and output were set up, one line each.
std::vector<std::string> describe_stdio();
// True while a process with this id runs (or has not been reaped).
bool process_alive(long long pid);

// Whole writes to standard error and output; false once the reader has gone.
bool write_stderr(const std::string& bytes);
bool write_stdout(const std::string& bytes);
void close_stderr();

// Replaces this process with `argv` (the program first); returns only on failure.
void exec_program(const std::vector<std::string>& argv);

}  // namespace velqo::fake_ffmpeg
