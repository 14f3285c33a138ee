// Paths are UTF-8 text everywhere in this program; these are the only places where
// they turn into std::filesystem paths and back, never through the locale.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velqo::platform {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velqo::platform
