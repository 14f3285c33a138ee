#include "platform/open_location.h"

#include "platform/utf8.h"
#include "platform/windows_path_grammar.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include "platform/long_path_windows.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>
extern char** environ;
#endif

namespace velqo::platform {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

#ifdef _WIN32
// libstdc++ knows no UNC root name: to it \\server\share\x is \server\share\x on the
// current drive. So a UNC path, absolute as it stands, is put in generic form here and
// only the part below its share is normalised. Device paths (\\?\, \\.\) are left alone.
std::optional<std::string> unc_generic(std::string_view path) {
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
#endif

}  // namespace

std::string file_url_from_generic(std::string_view path) {
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/' &&
        (path.size() == 2 || path[2] != '/')) {
        // A UNC path: its server becomes the URL's host.
        return "file:" + percent_encode(path);
    }
    if (windows_path::starts_with_drive(path)) {
        return "file:///" + std::string(path.substr(0, 2)) + percent_encode(path.substr(2));
    }
    if (!path.empty() && path[0] == '/') {
        return "file://" + percent_encode(path);
    }
    return "file:///" + percent_encode(path);
}

std::string file_url(std::string_view path_utf8) {
#ifdef _WIN32
    if (std::optional<std::string> unc = unc_generic(path_utf8)) {
        return file_url_from_generic(*unc);
    }
#endif
    std::error_code ec;
    std::filesystem::path path = path_from_utf8(path_utf8);
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        absolute = path;
    }
    std::u8string generic = absolute.lexically_normal().generic_u8string();
    return file_url_from_generic(std::string(generic.begin(), generic.end()));
}

#ifdef _WIN32

namespace {

bool is_long(std::string_view path_utf8) {
    return utf8_to_wide(path_utf8).size() >= MAX_PATH;
}

}  // namespace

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

namespace {

// A long path goes to the shell in extended-length form; a URL as it is.
std::wstring shell_form(const std::string& location) {
    const bool url = location.rfind("file:", 0) == 0;
    return !url && is_long(location) ? long_path_form(location) : utf8_to_wide(location);
}

}  // namespace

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

#else

std::string folder_location(std::string_view path_utf8) {
    return file_url(path_utf8);
}

void open_location(const std::string& location) noexcept {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    std::vector<char*> argv = {const_cast<char*>(opener), const_cast<char*>(location.c_str()),
                               nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, opener, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return;  // no handler installed: the folder just isn't opened
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

#endif

}  // namespace velqo::platform
