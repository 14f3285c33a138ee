// Screen readers: the program's windows as an accessible tree (tree.h), read from the
// widgets themselves (tk_reader.h) and told to the system's readers (backend.h).
#pragma once

#include "tk/interp.h"

#include <functional>
#include <string>

namespace velqo::accessibility {

// True while the list widget `list` shows a hint line instead of rows.
using HintShown = std::function<bool(const std::string& list)>;

// Makes the open windows readable, if this system has a screen-reader service to talk
// to; otherwise does nothing. Call once, when the main window is built; what it sets
// up lives as long as the program.
void start(tk::Interp& tcl, HintShown hint_shown);

}  // namespace velqo::accessibility
