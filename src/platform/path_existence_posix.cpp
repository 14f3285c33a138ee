// Each stat walks the whole path again and is a system call; for many paths in one
// folder, reading that folder once answers most of them at a fraction of the cost.
// The folder's listing only ever confirms an entry: whatever it can't vouch for (a
// link, an entry of unknown kind, a name it doesn't hold, as on a file system that
// ignores case) is still asked with stat, so the answers are stat's.
#include "platform/path_existence.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velqo::platform {
namespace {

// Below this many paths in one folder, asking each is as cheap as a listing.
constexpr size_t kSmallestGroup = 16;
// A listing stops being worth it once the folder holds many more entries than the
// paths asked about in it.
constexpr size_t kEntriesPerPath = 8;

bool stat_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

struct Split {
    std::string_view folder;
    std::string_view name;
};

// The folder and the last name of `path`, or an empty name when the path ends in a
// separator, ".", or ".." (those go to stat).
Split split_path(std::string_view path) {
    const size_t slash = path.rfind('/');
    Split split;
    if (slash == std::string_view::npos) {
        split = {".", path};
    } else {
        split = {slash == 0 ? std::string_view("/") : path.substr(0, slash),
                 path.substr(slash + 1)};
    }
    if (split.name == "." || split.name == "..")
        split.name = {};
    return split;
}

// Looks names up by string_view, without a string for each question.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in `folder` whose entries are plainly there (not links, kind known);
// nullopt when the folder can't be read whole, can't be searched, or holds more
// than `most` entries.
std::optional<NameSet> plain_entries(const std::string& folder, size_t most) {
    // stat needs to search the folder, a listing only to read it.
    if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0)
        return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return std::nullopt;
    NameSet names;
    size_t seen = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr)
            return errno == 0 ? std::optional(std::move(names)) : std::nullopt;
        if (++seen > most)
            return std::nullopt;
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            names.emplace(entry->d_name);
    }
}

}  // namespace

std::vector<bool> paths_exist(const std::vector<std::string>& paths) {
    std::vector<bool> answers(paths.size(), false);
    std::unordered_map<std::string_view, std::vector<size_t>> by_folder;
    std::vector<size_t> alone;
    for (size_t i = 0; i < paths.size(); ++i) {
        const Split split = split_path(paths[i]);
        if (split.name.empty())
            alone.push_back(i);
        else
            by_folder[split.folder].push_back(i);
    }
    for (const auto& [folder, members] : by_folder) {
        std::optional<NameSet> names;
        if (members.size() >= kSmallestGroup)
            names = plain_entries(std::string(folder), members.size() * kEntriesPerPath);
        for (size_t i : members) {
            const bool listed = names && names->contains(split_path(paths[i]).name);
            answers[i] = listed || stat_exists(paths[i]);
        }
    }
    for (size_t i : alone)
        answers[i] = stat_exists(paths[i]);
    return answers;
}

}  // namespace velqo::platform
