#!/usr/bin/python3
"""Runs Debian's Orca with the given arguments, its debug log written line by line, in
the session it is given.

Orca leaves its --debug-file block-buffered, so a test reading it would see an
utterance only once kilobytes more had followed. Orca also refuses to start beside any
other process named "orca" of the same user anywhere on the machine ("Another screen
reader process is already running for this session"), such as the user's own screen
reader on their desktop. Run by the interpreter, this one is not named "orca", so it
stops no other; and it looks for other Orcas only in its own session: those on the same
session bus.
"""

import builtins
import os
import runpy
import subprocess
import sys

ORCA = "/usr/bin/orca"
_open = builtins.open


def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if buffering == -1 and "w" in mode and "b" not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


def session_of(pid):
    try:
        with _open("/proc/%d/environ" % pid, "rb") as environ:
            for entry in environ.read().split(b"\0"):
                if entry.startswith(b"DBUS_SESSION_BUS_ADDRESS="):
                    return entry.split(b"=", 1)[1].decode(errors="replace")
    except OSError:
        pass
    return None


def orcas_of_this_session():
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True).stdout.split()
    mine = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    return [int(pid) for pid in found if int(pid) != os.getpid() and session_of(int(pid)) == mine]


builtins.open = line_buffered_open
sys.argv = [ORCA] + sys.argv[1:]
launcher = runpy.run_path(ORCA, run_name="orca_launcher")
launcher["main"].__globals__["otherOrcas"] = orcas_of_this_session
sys.exit(launcher["main"]())
