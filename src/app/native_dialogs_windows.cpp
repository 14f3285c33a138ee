#include "app/native_dialogs.h"

namespace velqo {

// Tk's dialogs on Windows are Windows' own (the common item dialog).
std::optional<std::vector<std::string>> ask_desktop_file_chooser(
    tk::Interp& /*tcl*/, const std::string& /*toplevel*/, const FileChooserRequest& /*request*/) {
    return std::nullopt;
}

}  // namespace velqo
