#include "convert/expand.h"

#include "platform/files.h"
#include "platform/folder_listing.h"

#include <iterator>
#include <optional>

namespace velqo {
namespace {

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
        const platform::PathKind kind = platform::path_kind(item);
        if (kind == platform::PathKind::Folder) {
            walk_folder(item, yield);
        } else if (kind == platform::PathKind::File) {
            yield(item);
        }
    }
}

}  // namespace velqo
