// Linux: the desktop's two buses as the program opens them. Each call opens a new
// connection; null when the bus is not there.
#pragma once

#include "platform/sd_bus_handles.h"

namespace velqo::platform {

// The session bus named in DBUS_SESSION_BUS_ADDRESS; none without it (sd-bus would
// otherwise try the user's default socket, and the program never starts a bus).
Bus open_session_bus();

// The system bus: DBUS_SYSTEM_BUS_ADDRESS, else the machine's own.
Bus open_system_bus();

}  // namespace velqo::platform
