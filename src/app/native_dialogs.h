// The native dialogs of add_file, add_dir and pick_output_dir: the desktop's own file
// chooser where the desktop offers one to every program (ask_desktop_file_chooser),
// else Tk's dialogs, which on Windows are Windows' own.
#pragma once

#include "tk/interp.h"

#include <optional>
#include <string>
#include <vector>

namespace velqo {

// The open-file dialog with multiple selection: the chosen paths in the dialog's
// order; none when it was cancelled. `toplevel` is the window it belongs to.
std::vector<std::string> choose_files(tk::Interp& tcl, const std::string& toplevel,
                                      const std::string& title);

// The choose-folder dialog: the chosen folder; "" when it was cancelled.
std::string choose_folder(tk::Interp& tcl, const std::string& toplevel, const std::string& title);

struct FileChooserRequest {
    std::string title;
    bool folder = false;  // one folder; else one or more files
};

// Asks the desktop's own file chooser, modal for `toplevel` while it is open. The
// chosen paths in the chooser's order, none for a cancel; nullopt when no desktop
// file chooser answered, and the caller then opens Tk's dialog.
std::optional<std::vector<std::string>> ask_desktop_file_chooser(tk::Interp& tcl,
                                                                 const std::string& toplevel,
                                                                 const FileChooserRequest& request);

}  // namespace velqo
