#!/usr/bin/python3
"""A file-manager-like drag source for drop tests.

Usage: drag_source.py [--gtk4 | --unreadable] X Y PATH...

Shows a small window whose one widget offers PATH... and prints "ready" once the
window is on screen. It leaves after the drag ends, or after 60 seconds.

- By default a GTK 3 window at (X, Y) offers text/uri-list (each path turned into a
  file:// URI the way GLib does it), as GTK 3 file managers do.
- --gtk4: a GTK 4 window offers the files as a Gdk.FileList, as GTK 4 programs do; GTK
  turns it into text/uri-list for an X11 target. GTK 4 can't place a window itself:
  without a window manager it opens at the screen's top left, whatever X and Y say.
- --unreadable: the GTK 3 window offers text/uri-list but answers the request for the
  data with nothing, so the drop's data can't be read.
"""
import sys

import gi

MODES = ("--gtk4", "--unreadable")
mode = sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1] in MODES else "--gtk3"
gtk_version = "4.0" if mode == "--gtk4" else "3.0"
gi.require_version("Gdk", gtk_version)
gi.require_version("Gtk", gtk_version)
from gi.repository import GLib, GObject, Gdk, Gio, Gtk  # noqa: E402

LIFETIME_SECONDS = 60


def announce(*_):
    print("ready", flush=True)
    return False


def gtk3_source(x, y, paths, readable):
    uris = [GLib.filename_to_uri(path, None) for path in paths]
    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(120, 80)
    window.move(x, y)

    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    if readable:
        box.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    box.connect("drag-end", lambda *_: GLib.timeout_add(200, Gtk.main_quit))
    window.add(box)

    window.connect("map-event", lambda *_: GLib.timeout_add(100, announce))
    window.connect("destroy", Gtk.main_quit)
    GLib.timeout_add_seconds(LIFETIME_SECONDS, Gtk.main_quit)
    window.show_all()
    Gtk.main()


def gtk4_source(paths):
    files = Gdk.FileList.new_from_list([Gio.File.new_for_path(path) for path in paths])
    loop = GLib.MainLoop()
    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(120, 80)

    label = Gtk.Label(label="drag me")
    source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
    source.connect("prepare", lambda *_: Gdk.ContentProvider.new_for_value(
        GObject.Value(Gdk.FileList, files)))
    source.connect("drag-end", lambda *_: GLib.timeout_add(200, loop.quit))
    label.add_controller(source)
    window.set_child(label)

    window.connect("map", lambda *_: GLib.timeout_add(100, announce))
    window.connect("close-request", lambda *_: loop.quit())
    GLib.timeout_add_seconds(LIFETIME_SECONDS, loop.quit)
    window.present()
    loop.run()


def main():
    x, y, paths = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    if mode == "--gtk4":
        gtk4_source(paths)
    else:
        gtk3_source(x, y, paths, readable=(mode != "--unreadable"))


if __name__ == "__main__":
    main()
