// File drops: through the tkdnd extension where it loads; on Windows without it,
// through the program's own OLE drop target (dnd_native.h).
#pragma once

#include "tk/interp.h"

#include <functional>
#include <string>

namespace velqo {

// The drop extension's name as the hint line shows it. That line appears only where
// neither tkdnd nor a drop target of the program's own is there: never on Windows.
inline constexpr char DND_COMPONENT_NAME[] = "tkdnd";

// Tries `package require tkdnd`; a loaded tkdnd is then checked for the faults that
// repair_tkdnd works around, and DROP_MECHANISM becomes tkdnd. When tkdnd fails to load
// for any reason, DROP_MECHANISM becomes native and the answer is whether the platform
// has drops of the program's own (Windows: yes).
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
    // A drop whose data can't be read raises an error through the event loop, and Tk
    // opens its background-error box; GTK 4 sources refuse tkdnd's read now and then.
    bool unread_drops = false;
};

// Looks for those faults and works around each one the loaded tkdnd shows, at the
// tkdnd procedure where it lies (see dnd_repairs.cpp).
DndRepairs repair_tkdnd(tk::Interp& interp) noexcept;

// Receives the drop text of one file drop: all dropped paths as one Tcl list.
using DropHandler = std::function<void(const std::string& drop_text)>;

// The ways a widget can be made a target for file drops. accept_file_drops uses the
// one in DROP_MECHANISM, which start-up may change before the window is built.
enum class DropMechanism {
    tkdnd,   // tkdnd::drop_target and a <<Drop>> binding
    native,  // the platform's own drop target, where there is one (dnd_native.h)
};
extern DropMechanism DROP_MECHANISM;

// Makes `widget` accept file drops: each drop calls `handler` once, on the UI thread,
// with the drop text; a handler that throws refuses the drop, and its error goes no
// further. `command` names the Tcl command made for the handler (it must
// not be taken). Returns false when the widget could not be registered; it then
// accepts no drops. Throws nothing.
bool accept_file_drops(tk::Interp& interp, const std::string& widget, const std::string& command,
                       DropHandler handler) noexcept;

}  // namespace velqo
