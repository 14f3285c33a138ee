// File URLs, the same on every system; UNC paths and opening a location are per
// system: open_location_posix.cpp and open_location_windows.cpp.
#include "platform/open_location.h"

#include "platform/utf8.h"
#include "platform/windows_path_grammar.h"

#include <filesystem>
#include <optional>
#include <system_error>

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

// A UNC path in generic form: "//server...", as the Windows grammar reads it. Only "/"
// separates in generic form: on POSIX a backslash is a character of a name, so a path
// that starts with a slash and a backslash is a folder under the root, not a share.
bool is_generic_unc(std::string_view path) {
    return path.starts_with("//") && windows_path::unc_root(path).has_value();
}

}  // namespace

std::string file_url_from_generic(std::string_view path) {
    if (is_generic_unc(path)) {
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
    if (std::optional<std::string> unc = generic_unc_path(path_utf8)) {
        return file_url_from_generic(*unc);
    }
    std::error_code ec;
    std::filesystem::path path = path_from_utf8(path_utf8);
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) {
        absolute = path;
    }
    std::u8string generic = absolute.lexically_normal().generic_u8string();
    return file_url_from_generic(std::string(generic.begin(), generic.end()));
}

}  // namespace velqo::platform
