// File drops: through the tkdnd extension where it loads; on Windows without it,
// through the program's own OLE drop target (dnd_native.h).
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// The drop extension's name as the hint line shows it. That line appears only where
// neither tkdnd nor a drop target of the program's own is there: never on Windows.
inline constexpr char DND_COMPONENT_NAME[] = "tkdnd";

// What a drop handler answers: tkdnd hands it to the drag source as the action
// carried out, and "copy" tells a file manager that its files stay where they are.
inline constexpr char DROP_ACTION[] = "copy";

// Tries `package require tkdnd`; a loaded tkdnd is then checked for the faults that
// repair_tkdnd works around. When tkdnd fails to load for any reason, the answer is
// whether the platform has drops of its own (Windows: yes).
bool probe_dnd(tk::Interp& interp) noexcept;

// The faults of tkdnd 2.6 on X11 that stop file drops from working here, as found in
// the loaded tkdnd by one call of repair_tkdnd (a fault already worked around is not
// found again).
struct DndRepairs {
    // The position handler is told the toplevel's child under the pointer, not the
    // registered widget inside it, so a target inside a frame refuses every drop.
    bool nested_targets = false;
    // Percent escapes in file URIs are decoded byte by byte without UTF-8, so
    // file:///tmp/%E4%B8%AD.mp4 arrives as mojibake.
    bool utf8_names = false;
};

// Looks for those faults and works around each one the loaded tkdnd shows, at the
// tkdnd procedure where it lies (see dnd_repairs.cpp).
DndRepairs repair_tkdnd(tk::Interp& interp) noexcept;

// Registers widget as a target for file drops and binds its drop event to the Tcl
// command `handler`, which receives the drop text as its one argument: through tkdnd
// when it is loaded, else through the platform's own drop target.
// Throws tk::Error when the registration fails.
void register_file_drop(tk::Interp& interp, const std::string& widget, const std::string& handler);

}  // namespace velqo
