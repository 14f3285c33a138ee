/*
 * Turns a UTF-8 path into the form Windows' file calls take at any length: an empty or device path
 * passes as it is, and any other is made full by GetFullPathNameW and then put in extended-length
 * form.
 */
#include "platform/long_path_windows.h"

#include "platform/utf8.h"
#include "platform/windows_path_grammar.h"

#include <windows.h>

namespace velqo::platform {
namespace {

// GetFullPathNameW takes paths of any length; "" when it fails.
std::wstring full_path(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // A length of size or more means the buffer fell short after all.
    if (length == 0 || length >= size) {
        return {};
    }
    full.resize(length);
    return full;
}

}  // namespace

std::wstring long_path_form(std::string_view path) {
    std::wstring wide = utf8_to_wide(path);
    if (wide.empty() || windows_path::is_device_path(std::wstring_view(wide))) {
        return wide;
    }
    const std::wstring full = full_path(wide);
    return windows_path::extended_length(std::wstring_view(full.empty() ? wide : full));
}

}  // namespace velqo::platform
