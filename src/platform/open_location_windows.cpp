// Windows side of open_location: the shell's own handler, ShellExecuteW.
#include "platform/open_location.h"
#include "platform/utf8.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace velqo::platform {

void open_location(const std::string& location) noexcept {
    try {
        const std::wstring wide = utf8_to_wide(location);
        // The shell may hand the request to COM-based extensions.
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    } catch (...) {
        // Opening the folder is a convenience.
    }
}

}  // namespace velqo::platform
