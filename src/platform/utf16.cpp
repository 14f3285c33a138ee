/*
 * Converts between UTF-8 and the Windows API's wide strings with MultiByteToWideChar and
 * WideCharToMultiByte. Each is called twice: once without a buffer to learn the length, then again
 * to fill a string of that length. The invalid-character flags make bad input fail the measuring
 * call, which then becomes an exception.
 */
#ifdef _WIN32

#include "platform/utf16.h"

#include <climits>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velqo::platform {
namespace {

// The API counts lengths in int, so a size beyond INT_MAX throws instead of wrapping to a negative
// length.
int checked_length(size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) {
        throw std::runtime_error("text too long to convert");
    }
    return static_cast<int>(size);
}

}  // namespace

std::wstring utf8_to_utf16(std::string_view utf8) {
    // The API signals failure with a zero result, so empty text is answered before the call.
    if (utf8.empty()) {
        return {};
    }
    const int in_len = checked_length(utf8.size());
    const int out_len =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_len, nullptr, 0);
    if (out_len == 0) {
        throw std::runtime_error("text is not valid UTF-8");
    }
    std::wstring out(static_cast<size_t>(out_len), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_len, out.data(), out_len);
    return out;
}

std::string utf16_to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int in_len = checked_length(utf16.size());
    const int out_len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in_len,
                                            nullptr, 0, nullptr, nullptr);
    if (out_len == 0) {
        throw std::runtime_error("text is not valid UTF-16");
    }
    std::string out(static_cast<size_t>(out_len), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in_len, out.data(), out_len,
                        nullptr, nullptr);
    return out;
}

}  // namespace velqo::platform

#endif
