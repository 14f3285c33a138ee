#include "convert/expand.h"

#include "platform/utf8.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace velqo {
namespace {

namespace fs = std::filesystem;

struct Listing {
    std::vector<fs::path> files;
    std::vector<fs::path> subfolders;
};

// One folder's entries in listing order, or nullopt when it cannot be read (also when
// reading breaks off halfway: a folder is taken whole or not at all).
std::optional<Listing> list_folder(const fs::path& folder) {
    Listing listing;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // An entry whose kind cannot be told counts as a file, so it is still handed on.
        if (!it->is_directory(kind_ec)) {
            listing.files.push_back(it->path());
        } else if (!it->is_symlink(kind_ec)) {
            listing.subfolders.push_back(it->path());
        }
    }
    if (ec) {
        return std::nullopt;
    }
    return listing;
}

void walk_folder(const fs::path& top, const FileSink& yield) {
    // An explicit stack keeps deep trees off the call stack.
    std::vector<fs::path> pending = {top};
    while (!pending.empty()) {
        fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::optional<Listing> listing = list_folder(folder);
        if (!listing) {
            continue;
        }
        for (const fs::path& file : listing->files) {
            yield(platform::path_to_utf8(file));
        }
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
            walk_folder(path, yield);
        } else if (fs::is_regular_file(path, ec)) {
            yield(item);
        }
    }
}

}  // namespace velqo
