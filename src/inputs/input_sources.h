// Where paths come from on the shell side: the native dialogs and drop texts.
#pragma once

#include "tk/interp.h"

#include <string>
#include <vector>

namespace velqo::inputs {

// Runs a native dialog command given as words and returns its result; a dialog that
// fails counts as cancelled ("").
inline std::string run_dialog(tk::Interp& tcl, const std::vector<std::string>& words) {
    try {
        return tcl.call(words);
    } catch (const tk::Error&) {
        return "";
    }
}

// The paths of a drop text (a Tcl list); text that is not a valid list is one path.
inline std::vector<std::string> paths_of_drop(const tk::Interp& tcl, const std::string& text) {
    if (auto paths = tcl.split_list(text))
        return *paths;
    return {text};
}

}  // namespace velqo::inputs
