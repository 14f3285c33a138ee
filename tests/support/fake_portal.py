#!/usr/bin/python3
"""A desktop portal of a test's own: org.freedesktop.portal.FileChooser on the session
bus in DBUS_SESSION_BUS_ADDRESS, answering OpenFile in the ways a real chooser can't
be made to.

Usage: fake_portal.py ANSWER PATH...

ANSWER, for every request (PATH... given as the chosen files' URIs):
  chosen     Response 0 with the files
  cancelled  Response 1 (the user cancelled), with the files all the same
  ended      Response 2 (ended otherwise), with the files all the same
  impostors  first a Response 0 naming /impostor.mp4 from another connection on the
             request's own path, and one from the portal on another request's path;
             then Response 0 with the files
Prints "ready" once it owns the portal's name.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
REQUEST = "org.freedesktop.portal.Request"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>""").interfaces[0]


def request_path(sender, token):
    return "%s/request/%s/%s" % (PORTAL_PATH, sender.lstrip(":").replace(".", "_"), token)


def respond(connection, path, code, uris):
    connection.emit_signal(None, path, REQUEST, "Response",
                           GLib.Variant("(ua{sv})", (code, {"uris": GLib.Variant("as", uris)})))


def main():
    answer, uris = sys.argv[1], [GLib.filename_to_uri(p, None) for p in sys.argv[2:]]
    address = GLib.getenv("DBUS_SESSION_BUS_ADDRESS")
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    portal = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    stranger = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    impostor = [GLib.filename_to_uri("/impostor.mp4", None)]

    def answer_request(path):
        if answer == "impostors":
            respond(stranger, path, 0, impostor)
            respond(portal, path + "_other", 0, impostor)
            # Both are routed by the bus before it answers these calls, so they come
            # before the real answer.
            for connection in (stranger, portal):
                connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetId", None, None,
                                     Gio.DBusCallFlags.NONE, -1, None)
        code = {"chosen": 0, "cancelled": 1, "ended": 2, "impostors": 0}[answer]
        respond(portal, path, code, uris)
        return False

    def on_call(_connection, sender, _path, _interface, method, parameters, invocation):
        options = parameters.unpack()[2]
        path = request_path(sender, options.get("handle_token", "t"))
        invocation.return_value(GLib.Variant("(o)", (path,)))
        GLib.idle_add(answer_request, path)

    portal.register_object(PORTAL_PATH, INTERFACE, on_call, None, None)
    portal.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "RequestName", GLib.Variant("(su)", (PORTAL, 4)), None,
                     Gio.DBusCallFlags.NONE, -1, None)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
