/*
 * Starts a private dbus-daemon under root. It writes a config that listens on root/bus with an
 * allow-all policy, then starts the daemon with standard output and standard error in
 * root/bus.log. The constructor waits until the socket file appears before it returns. has_owner
 * asks the bus through dbus-send.
 */
#include "session_bus.h"

#include "files.h"
#include "posix_helpers.h"
#include "waits.h"

#include <filesystem>
#include <vector>

namespace velqo::test {

SessionBus::SessionBus(const std::string& root)
    : socket_(root + "/bus"), config_(root + "/bus.conf") {
    write_file(config_, R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + socket_ +
                            R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    daemon_ = std::make_unique<Program>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config_},
        Program::Output{root + "/bus.log", "", true});
    // The socket file appears once the daemon listens, so waiting for it keeps clients from
    // connecting too early.
    wait_until([this] { return std::filesystem::exists(socket_); });
}

bool SessionBus::has_owner(const std::string& name) const {
    // The printed reply is searched for "boolean true". A failed dbus-send prints nothing to the
    // pipe, so the result is false.
    return run({"dbus-send", "--bus=" + address(), "--print-reply", "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name})
               .out.find("boolean true") != std::string::npos;
}

}  // namespace velqo::test
