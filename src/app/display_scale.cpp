#include "app/display_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velqo {

double display_scale(tk::Interp& tcl, const std::string& window) {
    // Tk's scaling is in pixels per point (read in the C number format whatever the
    // locale), so 96 dpi makes 96 / 72 of them and the scale is scaling x 0.75. Tk keeps
    // it as the screen's width in whole millimetres, though: 144 dpi set on a 1920 pixel
    // screen reads back as 143.86. Densities come in whole dots per inch, so round to one.
    const std::string scaling = tcl.call({"tk", "scaling", "-displayof", window});
    double pixels_per_point = 0.0;
    std::from_chars(scaling.data(), scaling.data() + scaling.size(), pixels_per_point);
    const double dpi = std::round(pixels_per_point * 72.0);
    return std::max(1.0, dpi / 96.0);
}

int scaled_pixels(int pixels, double scale) {
    return static_cast<int>(std::lround(pixels * scale));
}

}  // namespace velqo
