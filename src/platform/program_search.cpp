/*
 * Turns a bare program name into a full path. It tries the program's own folder first, then each
 * absolute PATH entry in order, and asks the caller's is_file about each candidate.
 */
#include "platform/program_search.h"

#include "platform/windows_path_grammar.h"

#include <algorithm>
#include <vector>

namespace velqo::platform {
namespace {

std::vector<std::wstring> search_folders(std::wstring_view own_folder,
                                         std::wstring_view path_value) {
    std::vector<std::wstring> folders;
    if (!own_folder.empty()) {
        folders.emplace_back(own_folder);
    }
    size_t begin = 0;
    while (begin <= path_value.size()) {
        // Splits on ';', including an empty last piece. For C:\bin;"D:\t";.;x; it keeps C:\bin and
        // D:\t, and drops ".", "x" and the empty entries because they are not absolute.
        const size_t end = std::min(path_value.find(L';', begin), path_value.size());
        std::wstring folder(path_value.substr(begin, end - begin));
        folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
        if (windows_path::is_absolute(std::wstring_view(folder))) {
            folders.push_back(std::move(folder));
        }
        begin = end + 1;
    }
    return folders;
}

}  // namespace

std::wstring find_program(std::wstring_view name, std::wstring_view own_folder,
                          std::wstring_view path_value, const FileQuery& is_file) {
    if (name.find_first_of(L"\\/:") != std::wstring_view::npos) {
        return std::wstring(name);  // a path: used as given
    }
    // As CreateProcessW does: a name without an extension means the .exe.
    std::wstring file(name);
    if (name.find(L'.') == std::wstring_view::npos) {
        file += L".exe";
    }
    for (std::wstring& candidate : search_folders(own_folder, path_value)) {
        // Folders are never empty here: own_folder was checked, and an absolute entry has at least
        // two characters. So back() is defined, and a backslash is added only when one is missing.
        if (!windows_path::is_separator(candidate.back())) {
            candidate += L'\\';
        }
        candidate += file;
        if (is_file(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace velqo::platform
