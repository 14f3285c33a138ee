/*
 * Without tkdnd, POSIX has no drop target of its own: none exists, and registering one always
 * throws.
 */
#include "app/dnd_native.h"

namespace velqo {

bool native_file_drop_exists() noexcept {
    return false;
}

void register_native_file_drop(tk::Interp& /*interp*/, const std::string& /*widget*/,
                               const std::string& /*handler*/) {
    throw tk::Error("no drop support without tkdnd");
}

}  // namespace velqo
