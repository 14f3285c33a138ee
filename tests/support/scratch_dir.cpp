/*
 * Creates a unique temporary directory for each guard and keeps its path as UTF-8 text. Relative
 * names are joined onto it with the native separator for file, folder and exists. The destructor
 * first gives the owner full rights on every real directory below the root, so that remove_all can
 * enter and empty ones a test made unreadable. It then removes the tree, and any errors land in
 * error_code instead of throwing.
 */
#include "scratch_dir.h"

#include "platform/utf8.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace velqo::test {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';

fs::path make_unique_dir() {
    // The process id keeps names apart between processes, and the counter keeps them apart within
    // one, as in "velqo 测试 1234-2".
    static int counter = 0;
    const fs::path dir =
        fs::temp_directory_path() / (L"velqo 测试 " + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(++counter));
    fs::create_directories(dir);
    return dir;
}
#else
constexpr char kSeparator = '/';

fs::path make_unique_dir() {
    std::string pattern = (fs::temp_directory_path() / "velqo-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern then holds the created
    // directory's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}
#endif

}  // namespace

ScratchDir::ScratchDir() {
    path_ = platform::path_to_utf8(make_unique_dir());
    // Trailing separators are stripped so that operator/ never doubles them. A lone "/" is kept.
    while (path_.size() > 1 && path_.back() == kSeparator) {
        path_.pop_back();
    }
}

ScratchDir::~ScratchDir() {
    const fs::path root = platform::path_from_utf8(path_);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped, so the permissions of targets outside the tree are left alone.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(root, ec);
}

std::string ScratchDir::operator/(const std::string& relative) const {
    std::string spelled = relative;
    // On Windows, "a/b.txt" becomes path_ + "\a\b.txt".
    std::replace(spelled.begin(), spelled.end(), '/', kSeparator);
    return path_ + kSeparator + spelled;
}

std::string ScratchDir::file(const std::string& name) const {
    const std::string path = *this / name;
    const fs::path p = platform::path_from_utf8(path);
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(p) << "x";
    return path;
}

std::string ScratchDir::folder(const std::string& name) const {
    const std::string path = *this / name;
    fs::create_directories(platform::path_from_utf8(path));
    return path;
}

bool ScratchDir::exists(const std::string& name) const {
    return fs::exists(platform::path_from_utf8(*this / name));
}

}  // namespace velqo::test
