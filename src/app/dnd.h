// File drops through the tkdnd extension.
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// The drop extension's name as the hint line shows it.
inline constexpr char DND_COMPONENT_NAME[] = "tkdnd";

// Tries `package require tkdnd`; any failure of any kind gives false.
bool probe_dnd(tk::Interp& interp) noexcept;

// Registers widget as a target for file drops and binds its drop event to the Tcl
// command `handler`, which receives the drop text as its one argument.
// Throws tk::Error when tkdnd refuses.
void register_file_drop(tk::Interp& interp, const std::string& widget, const std::string& handler);

}  // namespace velqo
