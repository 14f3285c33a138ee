// Joining an argument vector into one Windows command line, quoted so that the
// Microsoft C runtime (and CommandLineToArgvW) split it back into the same arguments.
// Pure text work on UTF-8: the rules only concern blanks, tabs, quotes and
// backslashes, all ASCII, so multi-byte characters pass through untouched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velqo::platform {

// One argument after the program name. Quoted when empty or containing a blank or a
// tab; a `"` is escaped with a backslash, and the backslashes before it (or before the
// closing quote) are doubled. Backslashes anywhere else stay as they are.
// Throws std::invalid_argument when `arg` contains a NUL.
std::string quote_windows_argument(std::string_view arg);

// The program name is read by other rules (up to the next quote, no escapes), so it is
// only wrapped in quotes when needed. Throws std::invalid_argument when it is empty or
// contains a NUL or a `"`, which no Windows file name can hold.
std::string quote_windows_program(std::string_view program);

// argv[0] as the program, then every further argument, separated by single blanks.
// Throws std::invalid_argument as above, or when argv is empty.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace velqo::platform
