// What the fuzz targets share: a failed property aborts with the input's story, and
// a UTF-8 check of the targets' own (not the code under test's).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace velqo::fuzz {

// Reports a broken property and aborts, which libFuzzer records as a crash with the
// input that caused it.
[[noreturn]] inline void fail(const char* property, std::string_view detail = {}) {
    std::fprintf(stderr, "PROPERTY FAILED: %s\n", property);
    if (!detail.empty()) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

inline void check(bool holds, const char* property, std::string_view detail = {}) {
    if (!holds) {
        fail(property, detail);
    }
}

// Bytes as a C-style escaped string, for failure messages.
inline std::string escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out + "\"";
}

// Well-formed UTF-8 as the Unicode standard defines it (table 3-7): no overlong forms,
// no surrogates, nothing above U+10FFFF. Counts the code points into `count`.
inline bool is_valid_utf8(std::string_view text, size_t* count = nullptr) {
    size_t points = 0;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        size_t n = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b0 <= 0x7F) {
            n = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2;
        } else if (b0 == 0xE0) {
            n = 3, lo = 0xA0;
        } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
            n = 3;
        } else if (b0 == 0xED) {
            n = 3, hi = 0x9F;
        } else if (b0 == 0xF0) {
            n = 4, lo = 0x90;
        } else if (b0 >= 0xF1 && b0 <= 0xF3) {
            n = 4;
        } else if (b0 == 0xF4) {
            n = 4, hi = 0x8F;
        } else {
            return false;
        }
        if (i + n > text.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            const unsigned low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
            if (b < low || b > high) {
                return false;
            }
        }
        i += n;
        ++points;
    }
    if (count != nullptr) {
        *count = points;
    }
    return true;
}

// Text that names a path on this platform at all: on Windows it must be UTF-8 (the
// conversion to UTF-16 throws otherwise, and the file-system queries answer "nothing
// there" for it, so no such path gets further into the program).
inline bool holdable_path(std::string_view text) {
#ifdef _WIN32
    return is_valid_utf8(text);
#else
    (void)text;
    return true;
#endif
}

}  // namespace velqo::fuzz
