// What the test children and the tests share: the records (records.h) they write back
// through the child's standard error, and UTF-8 helpers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "records.h"

#include <string>
#include <string_view>

namespace velqo::test {

// The first call measures the UTF-8 length and the second fills a buffer of exactly that size;
// empty input returns early because the conversion calls fail on a zero length.
inline std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), len,
                        nullptr, nullptr);
    return out;
}

// The same measure-then-fill sequence as to_utf8, here from UTF-8 to UTF-16.
inline std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int len =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), len);
    return out;
}

inline void write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile may write fewer bytes than asked, so the loop drops the written prefix and
        // writes the rest; on failure it stops silently, leaving the remainder unwritten.
        if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

}  // namespace velqo::test
