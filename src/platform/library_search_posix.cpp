#include "platform/library_search.h"

namespace velqo::platform {

// The dynamic loader's search is fixed at start-up by the system (ld.so.conf, RPATH).
void restrict_library_search() noexcept {}

}  // namespace velqo::platform
