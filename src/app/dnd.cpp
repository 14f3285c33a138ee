#include "app/dnd.h"

namespace velqo {

bool DND_AVAILABLE = false;

bool probe_dnd(tk::Interp& interp) noexcept {
    if (!interp.try_call({"package", "require", "tkdnd"}))
        return false;
    repair_tkdnd(interp);
    return true;
}

void register_file_drop(tk::Interp& interp, const std::string& widget, const std::string& handler) {
    interp.call({"tkdnd::drop_target", "register", widget, "DND_Files"});
    // tkdnd substitutes %D with the drop text quoted as one list element.
    interp.call({"bind", widget, "<<Drop>>", handler + " %D"});
}

}  // namespace velqo
