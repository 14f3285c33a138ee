// POSIX side, on X11: Tk draws the highlight of buttons and check boxes too.
#include "app/focus_ring.h"

namespace velqo {

void show_focus_ring_on_button(tk::Interp& tcl, const std::string& button,
                               const std::string& thickness) {
    show_focus_ring(tcl, button, thickness);
}

std::string show_focus_ring_on_check_box(tk::Interp& tcl, const std::string& box,
                                         const std::string& thickness) {
    show_focus_ring(tcl, box, thickness);
    return box;
}

}  // namespace velqo
