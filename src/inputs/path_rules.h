// The rules of the inputs, free of any GUI: cleaning a path that enters the program
// and proposing the output directory from the task items and the format.
//
// Paths are UTF-8 text; the lexical operations are std::filesystem's, so they follow
// the platform the program is built for (on Windows: drives, both slashes, no case).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqo::inputs {

// Trims white space from both ends, then double-quote characters from both ends;
// white space inside the quotes stays. `  "a b "  ` gives `a b `.
std::string clean_path(std::string_view text);

class FileSystemQuery;

// The paths that enter the task list, in order: each one cleaned, without those that
// are empty after cleaning or where nothing exists.
std::vector<std::string> accepted_items(const std::vector<std::string>& paths,
                                        const FileSystemQuery& fs);

// The output directory that a path dropped on the output field chooses: the path
// cleaned, a file replaced by its folder; nullopt unless that names an existing folder.
std::optional<std::string> dropped_output_dir(std::string_view path, const FileSystemQuery& fs);

// What the rules ask of the file system. Injectable, so that the rules for paths of
// another machine (D:\clips) can be checked where drive D does not exist.
class FileSystemQuery {
  public:
    virtual ~FileSystemQuery() = default;
    // Something is there, links followed: a dangling link is nothing.
    virtual bool exists(const std::string& path) const = 0;
    virtual bool is_file(const std::string& path) const = 0;
    virtual bool is_folder(const std::string& path) const = 0;
    // exists() for each of `paths`, one answer per path; a drop asks for thousands at
    // once, which the machine's file system answers faster than one by one.
    virtual std::vector<bool> exist(const std::vector<std::string>& paths) const;
};

// The machine's own file system.
const FileSystemQuery& real_file_system();

// Lexical normalisation that also drops a trailing separator: "/a/./b/" gives "/a/b",
// while a root such as "/" or "D:\" stays as it is. On Windows a UNC path keeps its
// root: "\\server\share\a\..\" gives "\\server\share\".
std::filesystem::path normalised(const std::filesystem::path& path);

// The longest leading run of whole components that all paths share, compared as the
// platform compares paths and spelled as in the first path. Fails (nullopt) when the
// paths lie on different drives or shares (Windows) or mix absolute and relative
// paths, or when there are none.
std::optional<std::filesystem::path> common_path(const std::vector<std::filesystem::path>& paths);

// The proposed output directory for the task items and the format (lower case):
// FMT_新建 beside a single folder item, 转换输出_fmt beside the items otherwise.
// Empty when there are no items.
std::string propose_output_dir(const std::vector<std::string>& items, std::string_view fmt,
                               const FileSystemQuery& fs);

}  // namespace velqo::inputs
