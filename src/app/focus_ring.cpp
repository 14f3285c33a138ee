/*
 * Shows the focus ring as the widget's Tk highlight: kFocusRing when focused, the window
 * background otherwise.
 */
#include "app/focus_ring.h"

#include "app/converter_app.h"

namespace velqo {

void show_focus_ring(tk::Interp& tcl, const std::string& widget, const std::string& thickness) {
    tcl.call({widget, "configure", "-highlightthickness", thickness, "-highlightcolor", kFocusRing,
              "-highlightbackground", WINDOW_BACKGROUND});
}

}  // namespace velqo
