// The paths of a shell file drop (CF_HDROP), as UTF-8. Windows only.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

namespace velqo::platform {

// Every path in `drop` (an HDROP), in the order the drop source listed them, each
// converted from UTF-16 to UTF-8 once. Files and folders alike. A path that is not
// valid UTF-16 (a lone surrogate) is left out: no UTF-8 path could name it.
std::vector<std::string> dropped_paths(void* drop);

}  // namespace velqo::platform

#endif
