#ifdef _WIN32

#include "platform/dropped_files.h"

#include "platform/utf16.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>

namespace velqo::platform {

std::vector<std::string> dropped_paths(void* drop) {
    auto hdrop = static_cast<HDROP>(drop);
    const UINT count = DragQueryFileW(hdrop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(hdrop, i, nullptr, 0);
        std::wstring path(static_cast<size_t>(length) + 1, L'\0');
        path.resize(DragQueryFileW(hdrop, i, path.data(), length + 1));
        try {
            paths.push_back(utf16_to_utf8(path));
        } catch (const std::runtime_error&) {
            // Left out, as said above.
        }
    }
    return paths;
}

}  // namespace velqo::platform

#endif
