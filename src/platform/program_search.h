// Where a child started by bare name is found on Windows, as a pure function of what
// the search reads: the program's name, the running program's own folder, the value
// of PATH and a question whether a file is there. process_windows.cpp asks Windows
// for the three; the rules themselves are portable and tested on any machine.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velqo::platform {

// Whether a regular file is at a path (Windows spelling, UTF-16).
using FileQuery = std::function<bool(const std::wstring& path)>;

// The program to run for `name`: a name with a folder or drive in it ("\", "/" or
// ":") is returned as given. Otherwise the name, with ".exe" added when it has no
// dot, is looked for in `own_folder` (skipped when empty) and then in the folders of
// `path_value` (separated by ";", double quotes removed) in their order; the first
// candidate `is_file` confirms is returned, "" when there is none. The current folder
// is never searched, and neither are relative PATH entries, which lead back to it: a
// folder the user happens to work in could otherwise plant a program there.
std::wstring find_program(std::wstring_view name, std::wstring_view own_folder,
                          std::wstring_view path_value, const FileQuery& is_file);

}  // namespace velqo::platform
