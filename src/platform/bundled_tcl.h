// Where Tcl's script library is when Tcl travels with the program.
//
// POSIX side: bundled_tcl_posix.cpp. Windows side: bundled_tcl_windows.cpp.
#pragma once

#include <optional>
#include <string>

namespace velqo::platform {

// On Windows, lib/tcl8.6 in the program's own folder when it holds Tcl's init.tcl (the
// portable folder's layout), as UTF-8 text with forward slashes; Tk's library,
// lib/tk8.6, is found beside it. Nothing elsewhere, where the system's Tcl knows
// its own library.
std::optional<std::string> bundled_tcl_library();

}  // namespace velqo::platform
