// The platform's own file drops, used where tkdnd is not loaded: on Windows the
// shell's OLE drag and drop (dnd_windows.cpp); elsewhere there are none (dnd_posix.cpp).
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// Whether this platform has a drop target of its own, built into the program.
bool native_file_drop_exists() noexcept;

// Makes widget a target for files dropped from the file manager: each drop onto it
// calls the Tcl command `handler` once, on the UI thread, with the drop text as its
// one argument. Drops elsewhere on the window are refused. Throws tk::Error when the
// widget can't be registered.
void register_native_file_drop(tk::Interp& interp, const std::string& widget,
                               const std::string& handler);

}  // namespace velqo
