// Reading one folder's entries for the expansion of folders into files.
//
// POSIX side: folder_listing_posix.cpp (readdir, a path joined per entry, a stat only
// for the entries whose kind the listing leaves open). Windows side:
// folder_listing_windows.cpp (std::filesystem).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velqo::platform {

// A folder's entries as paths (`folder` joined with each name, UTF-8), each kind in the
// order the file system lists them.
struct FolderListing {
    // Everything that is not a folder: files, links to files, dangling links, and any
    // entry whose kind cannot be told. Each path is followed by a NUL byte (no path holds
    // one): a buffer per folder rather than an allocation per file.
    std::string file_paths;
    // Folders proper; links to folders are in neither list.
    std::vector<std::string> subfolders;
};

// The entries of `folder`, or nullopt when it cannot be read, also when reading breaks
// off halfway: a folder is taken whole or not at all.
std::optional<FolderListing> list_folder(const std::string& folder);

}  // namespace velqo::platform
