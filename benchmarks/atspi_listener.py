#!/usr/bin/python3
"""A screen reader's share of the accessibility bus, for the benchmarks: says an
assistive program is on (org.a11y.Status IsEnabled, as Orca does), registers for every
event type, writes "ready" into the file it is given and counts what comes until it is
ended.

    atspi_listener.py READY_FILE
"""

import sys

import pyatspi
from gi.repository import Gio, GLib

received = 0


def count(_event):
    global received
    received += 1


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
              GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
              None, Gio.DBusCallFlags.NONE, 10000, None)
for kind in ["object", "window", "focus"]:
    pyatspi.Registry.registerEventListener(count, kind)
with open(sys.argv[1], "w") as ready:
    ready.write("ready\n")
try:
    pyatspi.Registry.start()
except KeyboardInterrupt:
    pass
sys.exit(0)
