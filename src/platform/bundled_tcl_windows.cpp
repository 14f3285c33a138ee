#include "platform/bundled_tcl.h"

#include "platform/program_folder_windows.h"
#include "platform/utf8.h"

#include <algorithm>

#include <windows.h>

namespace velqo::platform {

// Tcl's own search looks in lib/tcl8.6 beside the folder of tcl86.dll (a bin/ folder,
// as an installed Tcl has it), not in the folder itself.
std::optional<std::string> bundled_tcl_library() {
    const std::wstring folder = program_folder();
    if (folder.empty()) {
        return std::nullopt;
    }
    const std::wstring library = folder + L"\\lib\\tcl8.6";
    const DWORD attributes = GetFileAttributesW((library + L"\\init.tcl").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    try {
        std::string text = wide_to_utf8(library);
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velqo::platform
