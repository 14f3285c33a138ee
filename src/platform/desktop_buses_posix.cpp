/*
 * Opens a new sd-bus connection for each call and hands its ownership to Bus; any failure gives
 * null.
 */
#include "platform/desktop_buses.h"

#include <cstdlib>

namespace velqo::platform {

Bus open_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty address counts as none, so sd-bus never falls back to a default socket.
    if (address == nullptr || *address == '\0')
        return nullptr;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    return Bus(bus);
}

Bus open_system_bus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return nullptr;
    return Bus(bus);
}

}  // namespace velqo::platform
