#!/usr/bin/python3
"""The X clipboard, for the tests that drive the real Windows program: wine hands the X
clipboard to Windows programs as Windows' own, and theirs back to X, so text reaches a
Windows dialog whole (Chinese characters too, which typed keys can lose) and what the
program copies can be read.
  clipboard.py read         prints the clipboard's text (nothing when none is there)
  clipboard.py offer TEXT   holds TEXT on the clipboard, prints "ready" once it does,
                            and gives it up when its standard input closes
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    if sys.argv[1:2] == ["read"]:
        sys.stdout.write(clipboard.wait_for_text() or "")
        return 0
    if len(sys.argv) != 3 or sys.argv[1] != "offer":
        return 2
    clipboard.set_text(sys.argv[2], -1)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit())
    print("ready", flush=True)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
