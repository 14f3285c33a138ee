// Windows: Active Accessibility. Until the program answers WM_GETOBJECT itself, no
// backend: the window is read as Tk leaves it.
#include "accessibility/backend.h"

namespace velqo::accessibility {

std::unique_ptr<Backend> open_backend(tk::Interp& /*tcl*/, Host& /*host*/) {
    return nullptr;
}

}  // namespace velqo::accessibility
