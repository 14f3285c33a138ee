/*
 * Answers files.h with std::filesystem's error_code overloads, so a missing or unreadable path is
 * reported rather than thrown: as Nothing, nullopt, false or the returned code.
 */
#ifndef _WIN32

#include "platform/files.h"

#include <filesystem>

namespace velqo::platform {

namespace fs = std::filesystem;

PathKind path_kind(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A status error, a missing target and a dangling link all read as Nothing, because status
    // follows links.
    if (ec || !fs::exists(status)) {
        return PathKind::Nothing;
    }
    if (fs::is_regular_file(status)) {
        return PathKind::File;
    }
    return fs::is_directory(status) ? PathKind::Folder : PathKind::Other;
}

std::optional<std::uintmax_t> file_size(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // fs::file_size fails for folders and other non-files, which gives nullopt here.
    return ec ? std::nullopt : std::optional<std::uintmax_t>(size);
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

std::error_code create_folders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec;
}

bool same_path_name(const fs::path& a, const fs::path& b) {
    return a.native() == b.native();
}

std::size_t share_root_length(const fs::path::string_type& /*path*/) {
    return 0;
}

}  // namespace velqo::platform

#endif  // !_WIN32
