// The program's icon on its window (title bar, task bar, window switcher), for
// desktops that don't take it from the launcher entry, and for Windows.
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// Gives `window` the program's icon; a window without it still works, so a
// failure is ignored.
void set_window_icon(tk::Interp& tcl, const std::string& window);

}  // namespace velqo
