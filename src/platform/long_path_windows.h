// Windows only: the form of a user's path that Windows' file calls take at any length.
#pragma once

#include <string>
#include <string_view>

namespace velqo::platform {

// `path` (UTF-8, as the user spelled it) made full against the current drive and folder
// by Windows' own parsing, then in extended-length form (windows_path::extended_length),
// so that no file call stops at 260 characters. For the calls only: what the program
// shows and hands on keeps the user's spelling. Throws std::runtime_error when `path`
// is not UTF-8 (no name Windows holds).
std::wstring long_path_form(std::string_view path);

}  // namespace velqo::platform
