// Windows side of list_folder: std::filesystem, whose paths keep the native spelling
// (a backslash between folder and name) and carry the kind of each entry.
#ifdef _WIN32

#include "platform/folder_listing.h"

#include "platform/utf8.h"

#include <filesystem>
#include <system_error>

namespace velqo::platform {

std::optional<FolderListing> list_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    FolderListing listing;
    std::error_code ec;
    for (fs::directory_iterator it(path_from_utf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code kind_ec;
        // An entry whose kind cannot be told counts as a file, so it is still handed on.
        if (!it->is_directory(kind_ec)) {
            listing.file_paths.append(path_to_utf8(it->path())).push_back('\0');
        } else if (!it->is_symlink(kind_ec)) {
            listing.subfolders.push_back(path_to_utf8(it->path()));
        }
    }
    if (ec) {
        return std::nullopt;
    }
    return listing;
}

}  // namespace velqo::platform

#endif  // _WIN32
