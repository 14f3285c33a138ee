// Opening a folder in the desktop's file manager, as a file URL handed to the
// desktop's default handler (xdg-open on Linux, the shell on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velqo::platform {

// The "file://" URL of a path, made absolute against the current directory first.
// Every byte outside the unreserved characters and "/" is percent-encoded, so names
// with blanks, "#", "%" or Chinese characters name the folder they should.
std::string file_url(std::string_view path_utf8);

// The same for a path already in generic form and absolute: "/home/a b",
// "D:/clips" or "//server/share/x" (a Windows UNC path).
std::string file_url_from_generic(std::string_view generic_absolute_path);

// A Windows UNC path ("\\server\share\x", either slash) in generic form, only the
// part below its share normalised: "//server/share/x". nullopt for any other path, a
// device path (\\?\, \\.\) among them, and always on POSIX, where such a path is a
// folder under the root (open_location_posix.cpp, open_location_windows.cpp).
std::optional<std::string> generic_unc_path(std::string_view path_utf8);

// What open_location takes to open the folder `path`: its file URL; on Windows past
// 260 characters the path itself, which open_location hands the shell in
// extended-length form.
std::string folder_location(std::string_view path_utf8);

// Asks the desktop to open `location` with its default handler. Never throws; a
// failure (no handler installed, for instance) is ignored. Returns once the handler
// has been started, without waiting for it (POSIX: open_location_posix.cpp; Windows:
// open_location_windows.cpp).
void open_location(const std::string& location) noexcept;

}  // namespace velqo::platform
