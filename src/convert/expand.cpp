#include "convert/expand.h"

#include "platform/folder_listing.h"
#include "platform/utf8.h"

#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

namespace velqo {
namespace {

namespace fs = std::filesystem;

// Hands on each path of a buffer of NUL-terminated paths, through `path`.
void yield_each(const std::string& paths, std::string& path, const FileSink& yield) {
    for (size_t start = 0, end; start < paths.size(); start = end + 1) {
        end = paths.find('\0', start);
        path.assign(paths, start, end - start);
        yield(path);
    }
}

void walk_folder(const std::string& top, const FileSink& yield) {
    // An explicit stack keeps deep trees off the call stack.
    std::vector<std::string> pending = {top};
    std::string path;  // reused: handing on a file allocates nothing here
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        std::optional<platform::FolderListing> listing = platform::list_folder(folder);
        if (!listing) {
            continue;
        }
        yield_each(listing->file_paths, path, yield);
        // Reversed, so that the first subfolder listed is the next one taken.
        pending.insert(pending.end(), std::make_move_iterator(listing->subfolders.rbegin()),
                       std::make_move_iterator(listing->subfolders.rend()));
    }
}

}  // namespace

void _iter_all_files(const std::vector<std::string>& items, const StopFlag& stop_event,
                     const FileSink& yield) {
    for (const std::string& item : items) {
        if (stop_event.is_set()) {
            return;
        }
        const fs::path path = platform::path_from_utf8(item);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            walk_folder(item, yield);
        } else if (fs::is_regular_file(path, ec)) {
            yield(item);
        }
    }
}

}  // namespace velqo
