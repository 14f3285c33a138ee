// Windows: Tk reads the system's DPI itself, so its scaling already says the desktop's
// density once the program is DPI-aware; nothing to add here.
#include "app/display_scale.h"

namespace velqo {

void follow_desktop_dpi(tk::Interp& /*tcl*/) {}

}  // namespace velqo
