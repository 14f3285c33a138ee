/*
 * Gives a window the program's icon. The built-in PNG bytes become base64 text, a named Tk photo
 * image is made from them, and that image is set as the default icon. When the image can't be
 * made, the icon step is skipped.
 */
#include "app/window_icon.h"

#include "app/window_icon_png.h"

#include <string_view>

namespace velqo {
namespace {

// A photo image's -data takes binary formats as base64 text.
std::string base64(const unsigned char* bytes, size_t size) {
    constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = std::min<size_t>(3, size - i);
        unsigned value = static_cast<unsigned>(bytes[i]) << 16;
        if (n > 1)
            value |= static_cast<unsigned>(bytes[i + 1]) << 8;
        if (n > 2)
            value |= bytes[i + 2];
        for (size_t digit = 0; digit < 4; ++digit) {
            // A group of n bytes fills digits 0 to n, and '=' pads the rest, so 1 byte gives two
            // digits and "==".
            out += digit <= n ? kDigits[(value >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return out;
}

}  // namespace

void set_window_icon(tk::Interp& tcl, const std::string& window) {
    const std::string image = "::velqo_window_icon";
    if (!tcl.try_call({"image", "create", "photo", image, "-format", "png", "-data",
                       base64(kWindowIconPng, sizeof kWindowIconPng)})) {
        return;
    }
    tcl.try_call({"wm", "iconphoto", window, "-default", image});
}

}  // namespace velqo
