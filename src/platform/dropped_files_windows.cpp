/*
 * Reads each path of a shell drop through DragQueryFileW, converts it to UTF-8 and skips those
 * that fail.
 */
#ifdef _WIN32

#include "platform/dropped_files.h"

#include "platform/utf8.h"

#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>

namespace velqo::platform {

std::vector<std::string> dropped_paths(void* drop) {
    auto hdrop = static_cast<HDROP>(drop);
    // Index 0xFFFFFFFF asks for the number of files rather than a path.
    const UINT count = DragQueryFileW(hdrop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(hdrop, i, nullptr, 0);
        // The length excludes the terminating NUL, so one more is allocated; the resize trims to
        // the characters actually copied.
        std::wstring path(static_cast<size_t>(length) + 1, L'\0');
        path.resize(DragQueryFileW(hdrop, i, path.data(), length + 1));
        try {
            paths.push_back(wide_to_utf8(path));
        } catch (const std::runtime_error&) {
            // Left out, as said above.
        }
    }
    return paths;
}

}  // namespace velqo::platform

#endif
