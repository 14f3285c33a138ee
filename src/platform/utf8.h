// UTF-8 text: paths are UTF-8 everywhere in this program, and this is the one place
// that decodes it. One rule for input that is not valid UTF-8 serves every caller:
// overlong forms, surrogates (U+D800 to U+DFFF), code points above U+10FFFF, stray
// continuation bytes, bytes that never start a sequence and sequences cut off by the
// end of the text are invalid. Each invalid run is the longest start of a valid
// sequence there (at least one byte), as Unicode recommends for replacement.
// What the callers do with it:
//   - trim_white_space: an invalid run is never white space, so it stays (a name on
//     Linux may hold any bytes, and the file is then found or not as typed);
//   - replace_invalid_utf8: each invalid run becomes U+FFFD (converter diagnostics);
//   - the UTF-16 conversions: throw (a wrong file name is worse than an error).
#pragma once

#include <cstddef>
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

// The first character of a text.
struct Utf8Char {
    char32_t code_point = 0;  // meaningful only when valid
    size_t length = 0;        // bytes it takes; for an invalid run, the run's length
    bool valid = false;
};

// Decodes the character at the start of `text`; an empty text gives length 0.
Utf8Char decode_utf8_char(std::string_view text);

// True for ASCII's and Unicode's white space, the ideographic space U+3000 included
// (it is easy to type by mistake with a Chinese input method).
bool is_white_space(char32_t code_point);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

// `text` with each invalid run replaced by U+FFFD; valid text comes back unchanged.
std::string replace_invalid_utf8(std::string_view text);

// Between UTF-8 and UTF-16; both throw std::runtime_error on text that is not valid
// in its encoding (UTF-16 with an unpaired surrogate) rather than replace characters.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

#ifdef _WIN32
// The same for the Windows API's wide strings, whose wchar_t is a UTF-16 code unit.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
#endif

}  // namespace velqo::platform
