#include "inputs/path_rules.h"

#include "platform/files.h"
#include "platform/path_existence.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cctype>

namespace velqo::inputs {
namespace fs = std::filesystem;

namespace {

// A name the platform can't hold is nothing there (on Windows text that is not UTF-8,
// such as a lone surrogate passed on by Tcl).
class RealFileSystem final : public FileSystemQuery {
  public:
    bool exists(const std::string& path) const override {
        return platform::path_kind(path) != platform::PathKind::Nothing;
    }
    bool is_file(const std::string& path) const override {
        return platform::path_kind(path) == platform::PathKind::File;
    }
    bool is_folder(const std::string& path) const override {
        return platform::path_kind(path) == platform::PathKind::Folder;
    }
    std::vector<bool> exist(const std::vector<std::string>& paths) const override {
        return platform::paths_exist(paths);
    }
};

using Native = fs::path::string_type;

// A path's own spelling with the system's separator (Windows: "/" becomes "\").
Native with_backslashes(const Native& text) {
    return fs::path(text).make_preferred().native();
}

// The root name of `p`: "D:", "\\server\share" (as spelled), or nothing.
fs::path root_name_of(const fs::path& p) {
    if (const size_t unc = platform::share_root_length(p.native()))
        return fs::path(p.native().substr(0, unc));
    return p.root_name();
}

bool is_rooted(const fs::path& p) {
    return platform::share_root_length(p.native()) != 0 || p.has_root_directory();
}

// Calls `visit` with each component after the root, skipping empty and "." ones,
// until it returns false. Walks the path's own components: no copy of the path.
template <typename Visit>
void for_each_component(const fs::path& p, Visit visit) {
    const auto walk = [&visit](fs::path::iterator part, fs::path::iterator end) {
        for (; part != end; ++part) {
            if (!part->empty() && *part != "." && !visit(*part))
                return;
        }
    };
    if (const size_t unc = platform::share_root_length(p.native())) {
        const fs::path rest = fs::path(p.native().substr(unc)).relative_path();
        walk(rest.begin(), rest.end());
        return;
    }
    auto part = p.begin();
    if (p.has_root_name())
        ++part;
    if (p.has_root_directory())
        ++part;
    walk(part, p.end());
}

// True when lexical normalisation would give `p` back unchanged: no empty, "." or
// ".." component, no trailing separator and only the preferred separator. Cheap, so
// that the common case skips normalising (and the file-system question before it).
bool is_plainly_normal(const Native& p) {
    constexpr auto kSeparator = fs::path::preferred_separator;
    if (p.empty() || platform::share_root_length(p) != 0 ||
        (kSeparator != '/' && p.find('/') != Native::npos))
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(p.find_first_of(kSeparator, start), p.size());
        const size_t length = end - start;
        const bool dots = (length == 1 && p[start] == '.') ||
                          (length == 2 && p[start] == '.' && p[start + 1] == '.');
        if (dots || (length == 0 && start != 0))
            return false;  // "x/./y", "x/../y", "x//y" or a trailing separator
        if (end == p.size())
            return true;
        start = end + 1;
    }
}

// By hand, not std::toupper: that follows the locale Tcl has set, and in a Turkish
// single-byte locale, for one, makes "avi" a byte that is no UTF-8.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

fs::path joined(const fs::path& dir, const std::string& name) {
    return dir / platform::path_from_utf8(name);
}

}  // namespace

std::string clean_path(std::string_view text) {
    text = platform::trim_white_space(text);
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> accepted_items(const std::vector<std::string>& paths,
                                        const FileSystemQuery& fs) {
    std::vector<std::string> cleaned;
    cleaned.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string text = clean_path(path);
        if (!text.empty())
            cleaned.push_back(std::move(text));
    }
    const std::vector<bool> there = fs.exist(cleaned);
    std::vector<std::string> accepted;
    accepted.reserve(cleaned.size());
    for (size_t i = 0; i < cleaned.size(); ++i) {
        if (there[i])
            accepted.push_back(std::move(cleaned[i]));
    }
    return accepted;
}

std::vector<bool> FileSystemQuery::exist(const std::vector<std::string>& paths) const {
    std::vector<bool> answers;
    answers.reserve(paths.size());
    for (const std::string& path : paths)
        answers.push_back(exists(path));
    return answers;
}

std::optional<std::string> dropped_output_dir(std::string_view path, const FileSystemQuery& fs) {
    std::string dir = clean_path(path);
    if (dir.empty())
        return std::nullopt;
    if (fs.is_file(dir)) {
        dir = platform::path_to_utf8(platform::path_from_utf8(dir).parent_path());
    }
    if (!fs.is_folder(dir))
        return std::nullopt;
    return dir;
}

const FileSystemQuery& real_file_system() {
    static const RealFileSystem real;
    return real;
}

namespace {

// lexically_normal(), without a trailing separator below the root.
fs::path normal_form(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (out.has_relative_path() && out.filename().empty()) {
        out = out.parent_path();
    }
    if (!out.has_relative_path() && out.has_root_directory()) {
        // lexically_normal() leaves a root of repeated separators ("///") as it is.
        out = out.root_name();
        out += fs::path::preferred_separator;
    }
    return out;
}

}  // namespace

fs::path normalised(const fs::path& path) {
    const Native& text = path.native();
    if (const size_t unc = platform::share_root_length(text)) {
        // Normalised below the root, which ".." can't climb out of.
        const size_t below = text.find_first_not_of(fs::path("\\/").native(), unc);
        const Native rest = below == Native::npos ? Native() : text.substr(below);
        return fs::path(with_backslashes(text.substr(0, unc)) +
                        normal_form(fs::path::preferred_separator + rest).native());
    }
    return normal_form(path);
}

std::optional<fs::path> common_path(const std::vector<fs::path>& paths) {
    if (paths.empty())
        return std::nullopt;
    const fs::path& first = paths.front();
    const fs::path first_root = root_name_of(first);
    std::vector<fs::path> common;
    for_each_component(first, [&common](const fs::path& part) {
        common.push_back(part);
        return true;
    });
    for (const fs::path& p : paths) {
        if (is_rooted(p) != is_rooted(first) ||
            !platform::same_path_name(root_name_of(p), first_root))
            return std::nullopt;
        size_t shared = 0;
        for_each_component(p, [&common, &shared](const fs::path& part) {
            if (shared == common.size() || !platform::same_path_name(part, common[shared]))
                return false;
            ++shared;
            return true;
        });
        common.resize(shared);
    }
    fs::path out(with_backslashes(first_root.native()));
    if (is_rooted(first))
        out += fs::path::preferred_separator;
    for (const fs::path& part : common)
        out /= part;
    return out;
}

std::string propose_output_dir(const std::vector<std::string>& items, std::string_view fmt,
                               const FileSystemQuery& fs) {
    if (items.empty())
        return "";
    const std::string converted = "转换输出_" + std::string(fmt);
    if (items.size() == 1) {
        const fs::path item = platform::path_from_utf8(items.front());
        if (fs.is_folder(items.front())) {
            // A sibling of the folder, not a folder inside it.
            return platform::path_to_utf8(
                joined(normalised(item).parent_path(), upper_ascii(fmt) + "_新建"));
        }
        return platform::path_to_utf8(joined(item.parent_path(), converted));
    }
    // A file contributes its folder, a folder the folder that contains it.
    std::vector<fs::path> parents;
    parents.reserve(items.size());
    for (const std::string& text : items) {
        const fs::path item = platform::path_from_utf8(text);
        // For a path in normal form both give the same folder; no need to ask which.
        parents.push_back(is_plainly_normal(item.native()) || fs.is_file(text)
                              ? item.parent_path()
                              : normalised(item).parent_path());
    }
    const fs::path base = common_path(parents).value_or(parents.front());
    return platform::path_to_utf8(joined(base, converted));
}

}  // namespace velqo::inputs
