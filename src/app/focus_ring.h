// The keyboard focus as the window shows it: a ring of kFocusRing round the focused
// control, `thickness` pixels wide; unfocused, the ring is not there, and no control's
// own colours change. Tk draws such a ring itself as a widget's highlight, but on
// Windows only for lists and entries: there buttons and check boxes show the focus as
// Windows' faint dotted rectangle alone, so their ring is drawn another way
// (focus_ring_windows.cpp).
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// 6.9:1 on the window's #f7f7f7.
inline constexpr char kFocusRing[] = "#005A9E";

// The ring as Tk's highlight of `widget` (a list, an entry).
void show_focus_ring(tk::Interp& tcl, const std::string& widget, const std::string& thickness);

// The ring of a flat button.
void show_focus_ring_on_button(tk::Interp& tcl, const std::string& button,
                               const std::string& thickness);

// The ring of a check box. Returns the window that takes the check box's place in the
// layout: the check box itself, or the frame that holds it and draws its ring.
std::string show_focus_ring_on_check_box(tk::Interp& tcl, const std::string& box,
                                         const std::string& thickness);

}  // namespace velqo
