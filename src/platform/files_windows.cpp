// Windows side of files.h: the Windows calls on each path's extended-length form, so
// that a path past 260 characters is answered like any other.
#ifdef _WIN32

#include "platform/files.h"

#include "platform/long_path_windows.h"
#include "platform/windows_path_grammar.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <windows.h>

namespace velqo::platform {
namespace {

// The call form of `path`; "" when it is not UTF-8 (a lone surrogate from Tcl).
std::wstring call_form(const std::string& path) {
    try {
        return long_path_form(path);
    } catch (const std::runtime_error&) {
        return {};
    }
}

// What the file system says of what `path` leads to, links followed.
std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const std::wstring& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // Backup semantics: folders open too; no access asked beyond the attributes.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok ? std::optional(info) : std::nullopt;
}

// The attributes of what `path` leads to; INVALID_FILE_ATTRIBUTES when nothing is.
DWORD attributes_followed(const std::wstring& path) {
    if (path.empty()) {
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return attributes;
    }
    // A link's own attributes: ask what it leads to.
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = file_information(path);
    return info ? info->dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool is_folder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::error_code system_error(DWORD code) {
    return {static_cast<int>(code), std::system_category()};
}

// The length of the root of a path in call form, which is never made: "\\?\C:\" or
// "\\?\UNC\server\share".
std::size_t root_length(const std::wstring& path) {
    constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
    if (path.rfind(unc, 0) == 0) {
        const std::size_t share =
            windows_path::unc_share_length(std::wstring_view(L"\\\\" + path.substr(unc.size())));
        return share == 0 ? path.size() : unc.size() - 2 + share;
    }
    constexpr std::size_t drive_root = 7;
    return std::min(path.size(), drive_root);
}

// Where the parent of `folder` ends; npos when the parent is the root.
std::size_t parent_end(const std::wstring& folder, std::size_t root) {
    const std::size_t separator = folder.find_last_of(L'\\');
    return separator == std::wstring::npos || separator < root ? std::wstring::npos : separator;
}

// Makes `folder` unless a folder is there (made by someone else meanwhile, or there
// all along: a share's root may answer "access denied"); the system's error code.
DWORD make_folder(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    return is_folder(attributes_followed(folder)) ? ERROR_SUCCESS : error;
}

// Up from `path` to the first folder that is there or can be made, then down again
// making the ones that were missing: a loop, as a long path may have thousands.
std::error_code create_with_parents(const std::wstring& path) {
    const std::size_t root = root_length(path);
    std::vector<std::size_t> missing;  // where each folder still to make ends, deepest first
    for (std::size_t end = path.size();;) {
        const std::wstring folder = path.substr(0, end);
        const DWORD error = make_folder(folder);
        if (error == ERROR_SUCCESS) {
            break;
        }
        const std::size_t parent =
            error == ERROR_PATH_NOT_FOUND ? parent_end(folder, root) : std::wstring::npos;
        if (parent == std::wstring::npos) {
            return system_error(error);
        }
        missing.push_back(end);
        end = parent;
    }
    for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
        if (const DWORD error = make_folder(path.substr(0, *end)); error != ERROR_SUCCESS) {
            return system_error(error);
        }
    }
    return {};
}

}  // namespace

PathKind path_kind(const std::string& path) {
    const DWORD attributes = attributes_followed(call_form(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Nothing;
    }
    if (is_folder(attributes)) {
        return PathKind::Folder;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::Other : PathKind::File;
}

std::optional<std::uintmax_t> file_size(const std::string& path) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = file_information(call_form(path));
    if (!info || is_folder(info->dwFileAttributes)) {
        return std::nullopt;
    }
    return (std::uintmax_t{info->nFileSizeHigh} << 32) | info->nFileSizeLow;
}

bool same_file(const std::string& a, const std::string& b) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> first = file_information(call_form(a));
    const std::optional<BY_HANDLE_FILE_INFORMATION> second = file_information(call_form(b));
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh &&
           first->nFileIndexLow == second->nFileIndexLow;
}

std::error_code create_folders(const std::string& path) {
    std::wstring target = call_form(path);
    if (target.empty()) {
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    while (target.size() > root_length(target) && target.back() == L'\\') {
        target.pop_back();  // "D:\out\" names the folder "D:\out"
    }
    return create_with_parents(target);
}

bool same_path_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring x = std::filesystem::path(a).make_preferred().native();
    const std::wstring y = std::filesystem::path(b).make_preferred().native();
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

std::size_t share_root_length(const std::wstring& path) {
    return windows_path::unc_share_length(std::wstring_view(path));
}

}  // namespace velqo::platform

#endif  // _WIN32
