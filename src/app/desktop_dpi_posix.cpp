// POSIX side, on X11: the desktop's scaling arrives as the resource Xft.dpi
// (RESOURCE_MANAGER on the root window, else ~/.Xdefaults), which Xft renders every
// font in points at. Tk's
// scaling instead comes from the screen's size in millimetres, which an X server
// often reports as 96 dpi whatever the desktop's scaling; left so, the fonts would
// grow with the desktop while the window and its paddings stayed small.
#include "app/display_scale.h"

#include <X11/Xlib.h>
#include <tk.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace velqo {

void follow_desktop_dpi(tk::Interp& tcl) {
    Tk_Window main_window = Tk_MainWindow(tcl.raw());
    if (main_window == nullptr) {
        return;
    }
    // The same look-up as Xft's own, so the window and the fonts agree.
    const char* value = XGetDefault(Tk_Display(main_window), "Xft", "dpi");
    if (value == nullptr) {
        return;
    }
    double dpi = 0.0;
    if (std::from_chars(value, value + std::strlen(value), dpi).ec != std::errc() ||
        !std::isfinite(dpi) || dpi <= 0.0) {
        return;
    }
    // Pixels per point, written in the C number format whatever the locale.
    char scaling[32];
    const auto written = std::to_chars(scaling, scaling + sizeof scaling, dpi / 72.0);
    tcl.call({"tk", "scaling", "-displayof", ".", std::string(scaling, written.ptr)});
}

}  // namespace velqo
