// Where paths come from on the shell side: drop texts (the dialogs: app/native_dialogs.h).
#pragma once

#include "tk/interp.h"

#include <string>
#include <vector>

namespace velqo::inputs {

// The paths of a drop text (a Tcl list); text that is not a valid list is one path.
inline std::vector<std::string> paths_of_drop(const tk::Interp& tcl, const std::string& text) {
    if (auto paths = tcl.split_list(text))
        return *paths;
    return {text};
}

}  // namespace velqo::inputs
