// The program's own questions and changes on the user's paths (UTF-8): what is there,
// a file's size and identity, making a folder with its parents. Every such call goes
// through here, so that on Windows none of them stops at 260 characters.
//
// POSIX side: files_posix.cpp (std::filesystem). Windows side: files_windows.cpp (the
// Windows calls themselves, on the extended-length form of long_path_windows.h; the
// C runtime below std::filesystem keeps the 260 limit there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// The system's lexical rules for path names, which std::filesystem doesn't know:
// two names (components, root names) are the same one: byte for byte on POSIX; on
// Windows without regard to case, either slash as the separator.
bool same_path_name(const std::filesystem::path& a, const std::filesystem::path& b);

// The length of the "\\server\share" that a path (as the system spells it) starts
// with, else 0; always 0 on POSIX, which has no shares. libstdc++ reads such a path
// as "\" followed by "server\share".
std::size_t share_root_length(const std::filesystem::path::string_type& path);

}  // namespace velqo::platform
