// Where the program's DLLs may come from once it runs.
//
// POSIX side: library_search_posix.cpp. Windows side: library_search_windows.cpp.
#pragma once

namespace velqo::platform {

// On Windows, limits the folders that DLLs loaded from now on are looked for in to the
// program's own folder and the system folder: not the current folder, not PATH. Does
// nothing elsewhere. Called first thing in main.
void restrict_library_search() noexcept;

}  // namespace velqo::platform
