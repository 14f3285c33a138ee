// Windows: Tk draws no highlight for buttons and check boxes, only Windows' dotted
// focus rectangle inside them (tkWinButton.c), though it keeps the highlight's room.
#include "app/focus_ring.h"

#include "app/converter_app.h"

namespace velqo {

// The one highlight Tk for Windows draws on a button is its default ring (-default
// active), in the highlight colour and thickness: it is shown while the button has the
// focus. Unfocused, the ring's room shows the button's own colour.
void show_focus_ring_on_button(tk::Interp& tcl, const std::string& button,
                               const std::string& thickness) {
    tcl.call(
        {button, "configure", "-highlightthickness", thickness, "-highlightcolor", kFocusRing});
    tcl.call({"bind", button, "<FocusIn>", "%W configure -default active"});
    tcl.call({"bind", button, "<FocusOut>", "%W configure -default normal"});
}

// The check box sits in a frame whose margin, the ring's width, takes the ring's
// colour while the box has the focus.
std::string show_focus_ring_on_check_box(tk::Interp& tcl, const std::string& box,
                                         const std::string& thickness) {
    std::string ring = box + "_ring";
    tcl.call({"frame", ring, "-background", WINDOW_BACKGROUND});
    tcl.call({box, "configure", "-highlightthickness", "0"});
    tcl.call({"pack", box, "-in", ring, "-padx", thickness, "-pady", thickness});
    tcl.call({"raise", box, ring});
    tcl.define("::velqo_check_box_focus", [&tcl, ring](const tk::Args& args) {
        const bool focused = args.size() > 1 && args[1] == "in";
        tcl.try_call({ring, "configure", "-background", focused ? kFocusRing : WINDOW_BACKGROUND});
        return std::string();
    });
    tcl.call({"bind", box, "<FocusIn>", "::velqo_check_box_focus in"});
    tcl.call({"bind", box, "<FocusOut>", "::velqo_check_box_focus out"});
    return ring;
}

}  // namespace velqo
