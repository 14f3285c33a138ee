#!/usr/bin/python3
"""A file-manager-like drag source for drop tests.

Usage: drag_source.py X Y PATH...

Shows a small GTK 3 window at (X, Y) whose one widget offers PATH... as
text/uri-list (each path turned into a file:// URI the way GLib does it) and
prints "ready" once the window is on screen. It leaves after the drag ends, or
after 60 seconds.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(120, 80)
    window.move(x, y)

    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    box.connect("drag-end", lambda *_: GLib.timeout_add(200, Gtk.main_quit))
    window.add(box)

    def announce(*_):
        print("ready", flush=True)
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(100, announce))
    window.connect("destroy", Gtk.main_quit)
    GLib.timeout_add_seconds(60, Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
