#include "platform/library_search.h"

#include <windows.h>

namespace velqo::platform {

void restrict_library_search() noexcept {
    // The default search would try the current folder and PATH, where a folder the
    // user works in could plant a DLL of the same name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // For the loaders that still take the older search order: no current folder.
    SetDllDirectoryW(L"");
}

}  // namespace velqo::platform
