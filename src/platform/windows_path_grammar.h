// The grammar of Windows paths as text: separators, drives, UNC shares and device
// paths. Pure and portable (it asks nothing of the system), so the rules are tested on
// any machine; the Windows lexical rules of the inputs, the converter search and file
// URLs all read paths through it. Works on UTF-8 and on UTF-16 text alike: every mark
// it looks for is ASCII.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velqo::platform::windows_path {

template <typename Char>
constexpr bool is_separator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// "D:" at the start: an ASCII letter of either case, then a colon.
template <typename Char>
constexpr bool starts_with_drive(std::basic_string_view<Char> text) {
    if (text.size() < 2 || text[1] != Char(':')) {
        return false;
    }
    const Char letter = text[0];
    return (letter >= Char('A') && letter <= Char('Z')) ||
           (letter >= Char('a') && letter <= Char('z'));
}

// A device path ("\\?\C:\x", "\\.\pipe\x") or one that starts like it: two
// separators, then "?" or ".". No server's name starts so ("\\..\x" names none): a
// caller that wants shares only leaves these out.
template <typename Char>
constexpr bool is_device_path(std::basic_string_view<Char> text) {
    return text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) &&
           (text[2] == Char('?') || text[2] == Char('.'));
}

// Where the parts of a "\\server\share" root end: the server runs from offset 2 to
// server_end, the share from server_end + 1 to share_end. With no share (the text
// ends with the server or the separator after it) share_end is at most
// server_end + 1; an empty share ("\\server\\x") has share_end == server_end + 1.
struct UncRoot {
    std::size_t server_end = 0;
    std::size_t share_end = 0;
    bool has_share() const { return share_end > server_end + 1; }
};

// The root of a path that starts with two separators and a server name. A device path
// has the same shape, its "?" or "." standing where the server does; callers that
// must tell the two apart ask is_device_path.
template <typename Char>
constexpr std::optional<UncRoot> unc_root(std::basic_string_view<Char> text) {
    if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1]) ||
        is_separator(text[2])) {
        return std::nullopt;
    }
    const auto component_end = [&text](std::size_t from) {
        std::size_t i = from;
        while (i < text.size() && !is_separator(text[i])) {
            ++i;
        }
        return i;
    };
    UncRoot root;
    root.server_end = component_end(2);
    root.share_end =
        root.server_end < text.size() ? component_end(root.server_end + 1) : root.server_end;
    return root;
}

// The length of the "\\server\share" a path starts with, both parts named; else 0.
template <typename Char>
constexpr std::size_t unc_share_length(std::basic_string_view<Char> text) {
    const std::optional<UncRoot> root = unc_root(text);
    return root && root->has_share() ? root->share_end : 0;
}

// A path that names the same place whatever the current drive and folder: a drive
// with its root ("D:\x") or two leading separators (a UNC or device path). "D:x",
// "\x" and "x" are relative to the current drive or folder.
template <typename Char>
constexpr bool is_absolute(std::basic_string_view<Char> text) {
    const bool drive_root = starts_with_drive(text) && text.size() >= 3 && is_separator(text[2]);
    const bool two_separators = text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
    return drive_root || two_separators;
}

// The extended-length form of a full path, which Windows' file calls take past 260
// characters whatever LongPathsEnabled says: "C:\x" gives "\\?\C:\x", and
// "\\server\share\x" gives "\\?\UNC\server\share\x". Windows hands such a path to
// the file system as it stands, without its own parsing, so `full_path` is one that
// parsing has already made (GetFullPathNameW: no "." or "..", no runs of separators);
// forward slashes become backslashes here, the only separator the form knows. A path
// already in device form ("\\?\", "\\.\"), a relative one ("x", "\x", "D:x") and
// one that names no share ("\\\x") come back as they are.
template <typename Char>
std::basic_string<Char> extended_length(std::basic_string_view<Char> full_path) {
    const auto with_backslashes = [](std::string_view prefix, std::basic_string_view<Char> rest) {
        std::basic_string<Char> out(prefix.begin(), prefix.end());
        out.append(rest);
        std::replace(out.begin(), out.end(), Char('/'), Char('\\'));
        return out;
    };
    if (is_device_path(full_path)) {
        return std::basic_string<Char>(full_path);
    }
    if (unc_root(full_path)) {
        return with_backslashes("\\\\?\\UNC", full_path.substr(1));
    }
    if (starts_with_drive(full_path) && is_absolute(full_path)) {
        return with_backslashes("\\\\?\\", full_path);
    }
    return std::basic_string<Char>(full_path);
}

}  // namespace velqo::platform::windows_path
