/*
 * POSIX answer: never a bundled library, since the system's Tcl knows its own.
 */
#include "platform/bundled_tcl.h"

namespace velqo::platform {

std::optional<std::string> bundled_tcl_library() {
    return std::nullopt;
}

}  // namespace velqo::platform
