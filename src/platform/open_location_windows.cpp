// Windows side of open_location: the shell's own handler, ShellExecuteW.
#include "platform/open_location.h"

#include "platform/long_path_windows.h"
#include "platform/utf8.h"
#include "platform/windows_path_grammar.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace velqo::platform {
namespace {

bool is_long(std::string_view path_utf8) {
    return utf8_to_wide(path_utf8).size() >= MAX_PATH;
}

// A long path goes to the shell in extended-length form; a URL as it is.
std::wstring shell_form(const std::string& location) {
    const bool url = location.rfind("file:", 0) == 0;
    return !url && is_long(location) ? long_path_form(location) : utf8_to_wide(location);
}

}  // namespace

// libstdc++ knows no UNC root name: to it \\server\share\x is \server\share\x on the
// current drive. So a UNC path, absolute as it stands, is put in generic form here and
// only the part below its share is normalised.
std::optional<std::string> generic_unc_path(std::string_view path) {
    const std::optional<windows_path::UncRoot> root = windows_path::unc_root(path);
    if (!root || windows_path::is_device_path(path)) {
        return std::nullopt;
    }
    std::string head = "//" + std::string(path.substr(2, root->server_end - 2));
    if (root->server_end + 1 >= path.size()) {
        return head;
    }
    head += "/" +
            std::string(path.substr(root->server_end + 1, root->share_end - root->server_end - 1));
    if (root->share_end >= path.size()) {
        return head;
    }
    const std::u8string rest =
        path_from_utf8(path.substr(root->share_end)).lexically_normal().generic_u8string();
    return head + std::string(rest.begin(), rest.end());
}

std::string folder_location(std::string_view path_utf8) {
    try {
        if (is_long(path_utf8)) {
            return std::string(path_utf8);
        }
    } catch (const std::runtime_error&) {
        // Not UTF-8: the URL percent-encodes it as it stands.
    }
    return file_url(path_utf8);
}

void open_location(const std::string& location) noexcept {
    try {
        const std::wstring wide = shell_form(location);
        // The shell may hand the request to COM-based extensions.
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    } catch (...) {
        // Opening the folder is a convenience.
    }
}

}  // namespace velqo::platform
