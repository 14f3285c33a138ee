// Finding another program's window as a user's tools do: by the start of its title.
#pragma once

#include "child_io.h"

#include <string>

namespace velqo::test {

namespace detail {

struct TitleSearch {
    std::wstring title;
    HWND found = nullptr;
};

inline BOOL CALLBACK match_title(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<TitleSearch*>(data);
    wchar_t text[512];
    const int len = GetWindowTextW(hwnd, text, 512);
    if (IsWindowVisible(hwnd) &&
        std::wstring(text, static_cast<size_t>(len)).rfind(search->title, 0) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace detail

// A visible top-level window whose title starts with `title`, waited for up to 60 s;
// null when none came.
inline HWND wait_for_window(const std::wstring& title) {
    for (int tries = 0; tries < 600; ++tries) {
        detail::TitleSearch search{title};
        EnumWindows(detail::match_title, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr)
            return search.found;
        Sleep(100);
    }
    return nullptr;
}

}  // namespace velqo::test
