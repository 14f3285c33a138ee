// The program's own questions and changes on the user's paths (UTF-8): what is there,
// a file's size and identity, making a folder with its parents. Every such call goes
// through here, so that on Windows none of them stops at 260 characters.
//
// POSIX side: files_posix.cpp (std::filesystem). Windows side: files_windows.cpp (the
// Windows calls themselves, on the extended-length form of long_path_windows.h; the
// C runtime below std::filesystem keeps the 260 limit there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace velqo::platform {

// Links followed: a dangling link is Nothing. Other: neither file nor folder (a device,
// a socket).
enum class PathKind { Nothing, File, Folder, Other };

PathKind path_kind(const std::string& path);

// The size of the file at `path`, links followed; nullopt unless it is a file.
std::optional<std::uintmax_t> file_size(const std::string& path);

// True when both paths lead to one file (links followed, any spelling); false also
// when either is not there.
bool same_file(const std::string& a, const std::string& b);

// Makes the folder `path` with every missing parent; nothing to do when it is there.
// The reason when that fails (a file in the way, no rights, a name the system can't
// hold).
std::error_code create_folders(const std::string& path);

}  // namespace velqo::platform
