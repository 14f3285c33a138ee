// Windows side of list_folder: FindFirstFileExW on the folder's extended-length form,
// so a folder past 260 characters is listed like any other, and one that can't be
// listed is nothing (the C runtime's own listing, below std::filesystem, lists the
// current folder instead once a path is too long for it). Each entry's path is the
// folder as the user spelled it, a backslash, and the name.
#ifdef _WIN32

#include "platform/folder_listing.h"

#include "platform/long_path_windows.h"
#include "platform/utf8.h"
#include "platform/windows_path_grammar.h"

#include <stdexcept>

#include <windows.h>

namespace velqo::platform {
namespace {

class FindHandle {
  public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (h_ != INVALID_HANDLE_VALUE) {
            FindClose(h_);
        }
    }
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

// `folder` in call form ("\\?\C:\x\"), ending in a separator.
std::wstring folder_for_calls(const std::string& folder) {
    std::wstring call_form = long_path_form(folder);
    if (call_form.empty()) {
        throw std::runtime_error("no folder named");
    }
    if (!windows_path::is_separator(call_form.back())) {
        call_form.push_back(L'\\');
    }
    return call_form;
}

// Nothing matched: an empty folder (only a drive's root has not even "." to list)
// or, as wine answers for some, no folder at all.
std::optional<FolderListing> nothing_found(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FolderListing{};
    }
    return std::nullopt;
}

bool is_dot_or_dot_dot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// A symbolic link or a junction to a folder: in neither list. Other reparse points
// (a synced folder's placeholders) are folders proper.
bool is_link_to_folder(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

std::string joined(const std::string& folder, const wchar_t* name) {
    std::string path = folder;
    if (!path.empty() && !windows_path::is_separator(path.back())) {
        path.push_back('\\');
    }
    return path.append(wide_to_utf8(name));
}

// An entry whose name has no UTF-8 form (an unpaired surrogate) is left out: no path
// the program hands on could name it.
void add_entry(FolderListing& listing, const std::string& folder, const WIN32_FIND_DATAW& entry) {
    if (is_dot_or_dot_dot(entry.cFileName)) {
        return;
    }
    try {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            listing.file_paths.append(joined(folder, entry.cFileName)).push_back('\0');
        } else if (!is_link_to_folder(entry)) {
            listing.subfolders.push_back(joined(folder, entry.cFileName));
        }
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

std::optional<FolderListing> list_folder(const std::string& folder) {
    WIN32_FIND_DATAW entry;
    FolderListing listing;
    try {
        const std::wstring call_form = folder_for_calls(folder);
        const FindHandle find(FindFirstFileExW((call_form + L"*").c_str(), FindExInfoBasic, &entry,
                                               FindExSearchNameMatch, nullptr,
                                               FIND_FIRST_EX_LARGE_FETCH));
        if (find.get() == INVALID_HANDLE_VALUE) {
            return GetLastError() == ERROR_FILE_NOT_FOUND ? nothing_found(call_form) : std::nullopt;
        }
        do {
            add_entry(listing, folder, entry);
        } while (FindNextFileW(find.get(), &entry));
        if (GetLastError() != ERROR_NO_MORE_FILES) {
            return std::nullopt;
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;  // the folder's name is not UTF-8
    }
    return listing;
}

}  // namespace velqo::platform

#endif  // _WIN32
