/*
 * Finds the running program's folder. GetModuleFileNameW fills a buffer that starts at MAX_PATH
 * and doubles while the path fills it completely, which may mean it was cut off; then everything
 * from the last slash or backslash on is dropped.
 */
#include "platform/program_folder_windows.h"

#include <windows.h>

namespace velqo::platform {

std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD len = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (len == 0) {
            return {};
        }
        if (len < path.size()) {
            path.resize(len);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

}  // namespace velqo::platform
