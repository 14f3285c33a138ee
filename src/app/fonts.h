// The window's fonts: "微软雅黑" where it is installed, otherwise an installed CJK
// sans family so the Chinese texts render; sizes in points as the layout gives them.
#pragma once

#include "tk/interp.h"

#include <string>

namespace velqo {

// The family the window uses on this machine.
std::string pick_font_family(tk::Interp& interp);

// Name of a Tk named font of the given size (bold or not), created on first use.
std::string ui_font(tk::Interp& interp, int points, bool bold = false);

}  // namespace velqo
