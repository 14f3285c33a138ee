// Sizes on dense displays. The layout's figures in pixels (the window's size, the
// paddings) are pixels of a 96 dpi display; on a denser one they grow by the display's
// scale. Fonts in points and widths in characters follow the density by themselves.
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// Device pixels per layout pixel on the display of `window`: Tk's scaling (pixels per
// point) times 0.75, taken at the nearest whole dpi, so 1 at 96 dpi, 1.25 at 120, 1.5
// at 144 and 2 at 192; never below 1. The one scale of the whole window.
double display_scale(tk::Interp& tcl, const std::string& window);

// A layout figure in pixels at that scale, rounded to whole pixels.
int scaled_pixels(int pixels, double scale);

// Makes Tk's scaling follow the density the desktop asks for, where the desktop says
// it apart from the display's physical size: on X11, the resource Xft.dpi, which
// GNOME and KDE set for their scaling and Xft already renders the fonts at. Without
// it (and on Windows) Tk's own reading of the display stands.
void follow_desktop_dpi(tk::Interp& tcl);

}  // namespace velqo
