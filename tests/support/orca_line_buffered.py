#!/usr/bin/python3
"""Runs Debian's Orca with the given arguments, its debug log written line by line.

Orca leaves its --debug-file block-buffered, so a test reading it would see an
utterance only once kilobytes more had followed. Run by the interpreter, the process
is also not named "orca": Orca refuses to start beside any other process of that name
of the same user, and another test run's Orca must not stop this one.
"""

import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"
_open = builtins.open


def line_buffered_open(file, mode="r", buffering=-1, *args, **kwargs):
    if buffering == -1 and "w" in mode and "b" not in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = line_buffered_open
sys.argv = [ORCA] + sys.argv[1:]
runpy.run_path(ORCA, run_name="__main__")
