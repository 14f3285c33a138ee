// Linux: sd-bus's connections, slots and messages owned by unique_ptr. A connection
// is closed without a flush: sd_bus_flush waits, without end, for a bus that never
// answered.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

namespace velqo::platform {

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

}  // namespace velqo::platform
