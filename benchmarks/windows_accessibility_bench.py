#!/usr/bin/python3
"""A screen reader reading a long list of the real velqo-convert.exe under wine: the
names of the list's first 100 rows, read from another process through Active
Accessibility as a reader reads a list's children (msaa_client.exe time-rows: accChild
by index, then accName), with 10,000 rows in the list. Baselines from the same run and
the same program: the same 100 names while the list holds only those 100 rows, and the
names of the window's first 10 controls read the same way. The rows come as a user
brings them, by one real drop from the GTK drag source. Asserts nothing; run it on a
display of its own (scripts/bench-windows-accessibility.sh does).
  windows_accessibility_bench.py --portable DIR --fake FAKE.EXE --client MSAA_CLIENT.EXE
      --prefix WINEPREFIX [--rows N] [--read N]
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from wine_driver import (HERE, MsaaClient, drop_onto, end_session,  # noqa: E402
                         start_with_fake_converter, wait_until, wine_env)

TITLE = "Velqo音视频格式转换工具 "


class Client(MsaaClient):
    def row_count(self):
        status, lines = self.run("rows", TITLE, "0", "0")
        return int(lines[0].split()[1]) if status == 0 and lines else -1

    def list_centre(self):
        status, lines = self.run("tree", TITLE)
        for line in lines:
            fields = line.split("\t")
            if fields[1] == "list":
                left, top, width, height = (int(n) for n in fields[7].split())
                return left + width // 2, top + height // 2
        raise SystemExit("no list in the window: %r" % lines)

    def timed_read(self, count):
        """(rows in the list, ms for `count` rows' names, ms for 10 controls' names)."""
        status, lines = self.run("time-rows", TITLE, str(count))
        if status != 0:
            raise SystemExit("time-rows failed: %r" % lines)
        figures = {}
        for line in lines:
            words = line.split()
            if line.startswith("list rows"):
                figures["rows"] = int(words[2])
            elif line.startswith("names of") and words[3] == "rows":
                figures["read"] = float(words[4])
            elif line.startswith("names of"):
                figures["controls"] = float(words[4])
        return figures["rows"], figures["read"], figures["controls"]


def make_files(folder, first, count):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(first, first + count):
        path = os.path.join(folder, "%05d.mp4" % i)
        open(path, "w").close()
        paths.append(path)
    return paths


def drop(client, paths, expected):
    """One drop of paths onto the list, until the list holds `expected` rows."""
    if not drop_onto(os.path.join(HERE, "drag_source.py"), paths, client.list_centre(), (1000, 40),
                     lambda: client.row_count() == expected):
        raise SystemExit("the list does not hold %d rows after the drop" % expected)


def main():
    parser = argparse.ArgumentParser()
    for name in ("portable", "fake", "client", "prefix"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--read", type=int, default=100)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="velqo-msaa-bench-")
    env = wine_env(os.path.abspath(args.prefix))
    end_session(env)
    program, window, _ = start_with_fake_converter(os.path.abspath(args.portable),
                                                   os.path.abspath(args.fake), root, env)
    try:
        if not window:
            raise SystemExit("the window did not map")
        client = Client(os.path.abspath(args.client), env)
        media = os.path.join(root, "m")
        drop(client, make_files(media, 0, args.read), args.read)
        _, short_ms, controls_ms = client.timed_read(args.read)
        drop(client, make_files(media, args.read, args.rows - args.read), args.rows)
        rows, long_ms, controls_long_ms = client.timed_read(args.read)
        per_control = controls_long_ms / 10
        load = open("/proc/loadavg").read().split()[:3]
        print("MSAA under wine, from another process (median of 5 rounds; load average %s)"
              % " ".join(load))
        print("%-52s %10s %10s %7s" % ("", "measured", "baseline", "ratio"))
        print("%-52s %7.1f ms %7.1f ms %7.2f" % (
            "names of the first %d rows, %d rows in the list" % (args.read, rows), long_ms,
            short_ms, long_ms / short_ms))
        print("%-52s %7.1f ms %7.1f ms %7.2f" % (
            "  the same, a name a row against a name a control", long_ms / args.read,
            per_control, long_ms / args.read / per_control))
        print("%-52s %7.1f ms (with %d rows: %.1f ms)" % (
            "names of the window's first 10 controls", controls_long_ms, args.read, controls_ms))
        print("goal: the %d names in under 1000 ms: %s" % (
            args.read, "met" if long_ms < 1000 else "not met"))
    finally:
        program.kill()
        end_session(env)
        subprocess.run(["rm", "-rf", root])


if __name__ == "__main__":
    main()
