#!/usr/bin/python3
"""Real drops onto the real velqo-convert.exe under wine.

The project's GTK drag source (tests/app/drag_source.py, which offers text/uri-list
as a Linux file manager does) is dragged by xdotool onto the program's window; wine
turns the XDND drag into a Windows drop on the window under the pointer, as Explorer's
would be. The program is watched from outside only:
  where its widgets are   window_tree.exe lists the child windows of its window with
                          their screen rectangles, as Windows sees them
  what the list shows     its pixels: one line of text per row
  its items, its output   Start pressed; a fake ffmpeg.exe fails every file, so the
  folder                  program prints one line per item, in list order, and logs
                          each call's arguments (tests/support/fake_ffmpeg/behaviours.cpp)
  its status line         its pixels change

One run of the program: three files with blanks, Chinese characters and Tcl
metacharacters dropped onto the list arrive as three items in their Windows spellings
(drive Z:), the hint line goes, the proposal follows; a file dropped onto the banner
changes nothing; a folder dropped onto the output field becomes the output folder and
the status line changes; the dropped files are all still there.
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_driver import (Program, banner_drawn, calls, check, find_window,  # noqa: E402
                         run_test, wait_until, windows_path, xdotool)


class Box:
    """A window's rectangle on the screen, and the boxes of its child windows."""

    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.children = []

    def centre(self):
        return self.left + self.width // 2, self.top + self.height // 2

    def inset(self, by):
        return Box(self.left + by, self.top + by, self.width - 2 * by, self.height - 2 * by)

    def by_top(self):
        return sorted(self.children, key=lambda box: box.top)

    def by_left(self):
        return sorted(self.children, key=lambda box: box.left)


def window_tree(args, env):
    """The program's window and its descendants, from window_tree.exe's pre-order."""
    out = subprocess.run(["wine", args.tree, "tree", "Velqo音视频格式转换工具 "], env=env,
                         capture_output=True, text=True, timeout=120).stdout
    stack = []
    root = None
    for line in out.splitlines():
        depth, left, top, width, height = (int(word) for word in line.split())
        box = Box(left, top, width, height)
        del stack[depth:]
        if stack:
            stack[-1].children.append(box)
        else:
            root = box
        stack.append(box)
    return root


class Widgets:
    """The widgets the test aims at, found by the window's layout: the main window's
    rows top to bottom are the banner, the tip, the list buttons, the list group, the
    output row, the options, the progress group, the control buttons and the footer."""

    def __init__(self, root):
        main = root
        while main is not None and len(main.children) < 9:
            main = main.children[0] if main.children else None
        if main is None:
            raise RuntimeError("the window's rows were not found")
        rows = main.by_top()
        self.banner = rows[0]
        self.file_list = rows[3].children[0]
        self.out_entry = rows[4].by_left()[2]
        self.status = rows[6].by_top()[1]
        self.start = rows[7].by_left()[0]
        self.window = root


def screenshot():
    """The screen as rows of RGB bytes."""
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                         timeout=30).stdout
    # P6, width, height, maximum, then the pixels
    fields = ppm.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def region(shot, box):
    return [row[box.left * 3:(box.left + box.width) * 3] for row in shot[box.top:box.top + box.height]]


def text_lines(shot, box):
    """The lines of text inside box: runs of pixel rows that differ from its background
    (the colour of its top left pixel) by more than anti-aliasing's faint edges."""
    rows = region(shot, box)
    background = rows[0][0:3]

    def inked(row):
        for x in range(0, len(row), 3):
            if sum(abs(row[x + i] - background[i]) for i in range(3)) > 240:
                return True
        return False

    lines = 0
    previous = False
    for row in rows:
        now = inked(row)
        if now and not previous:
            lines += 1
        previous = now
    return lines


def drag(args, paths, target, source_at):
    """Drags paths from a GTK drag source at source_at onto the screen point target."""
    sx, sy = source_at
    source = subprocess.Popen(["/usr/bin/python3", args.drag_source, str(sx), str(sy), *paths],
                              stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([source.stdout], [], [], 20)
        if not check(ready and b"ready" in source.stdout.readline(),
                     "the drag source did not start"):
            return
        x, y = target
        xdotool("mousemove", str(sx + 50), str(sy + 30), "mousedown", "1", "sleep", "0.3",
                "mousemove", str(sx + 60), str(sy + 40), "sleep", "0.2",
                "mousemove", str((sx + x) // 2), str((sy + y) // 2), "sleep", "0.2",
                "mousemove", str(x - 4), str(y - 2), "sleep", "0.3",
                "mousemove", str(x), str(y), "sleep", "0.5", "mouseup", "1")
        try:
            source.wait(10)
        except subprocess.TimeoutExpired:
            pass
    finally:
        if source.poll() is None:
            source.kill()
            source.wait()


def click(box):
    x, y = box.centre()
    xdotool("mousemove", str(x), str(y), "click", "1")


def failure_lines(program):
    return [line for line in program.output().replace("\r\n", "\n").split("\n")
            if line.startswith("ffmpeg 失败：")]


def outputs(log_dir):
    """The output path of each logged converter call (its last argument)."""
    return [call[-1] for call in calls(log_dir)]


def run(args, root, env):
    media = os.path.join(root, "拖放 源")
    os.makedirs(media)
    files = [os.path.join(media, name)
             for name in ("with some blanks.mp4", "中文.mp4", "[exec touch pwned] {x} $y;.mp4")]
    stray = os.path.join(media, "横幅 banner.mp4")
    target_dir = os.path.join(root, "目标 文件夹")
    os.makedirs(target_dir)
    for path in files + [stray]:
        with open(path, "w") as f:
            f.write("x")
    log_dir = os.path.join(root, "calls")
    os.makedirs(log_dir)
    cwd = os.path.join(root, "cwd")  # where `exec touch pwned` would write
    os.makedirs(cwd)
    env = dict(env, VELQO_FAKE_MODE="exit=1", VELQO_FAKE_LOG_DIR=windows_path(log_dir),
               WINEPATH=windows_path(os.path.dirname(args.fake)))

    # The portable folder's own ffmpeg.exe would be found first: a copy without it, so
    # that the fake on PATH runs.
    install = os.path.join(root, "portable")
    shutil.copytree(args.portable, install, ignore=shutil.ignore_patterns("ffmpeg.exe"))
    program = Program(os.path.join(install, "velqo-convert.exe"), cwd, env,
                      os.path.join(root, "program.out"))
    try:
        window = find_window("^Velqo音视频格式转换工具 ")
        if not check(window, "the window did not map"):
            return
        check(wait_until(lambda: banner_drawn(window), 30), "the window was not drawn")
        ui = Widgets(window_tree(args, env))
        source_at = (min(ui.window.left + ui.window.width + 40, 1280 - 140), 40)
        inside_list = ui.file_list.inset(4)
        check(text_lines(screenshot(), inside_list) == 1, "the list does not show one hint line")

        # Three files onto the list.
        drag(args, files, ui.file_list.centre(), source_at)
        shown = wait_until(lambda: text_lines(screenshot(), inside_list) == 3, 20)
        check(shown, "the list shows %d lines after the drop, not the three items"
              % text_lines(screenshot(), inside_list))

        # A file onto the banner: refused, nothing changes.
        watched = [inside_list, ui.out_entry, ui.status]
        before = [region(screenshot(), box) for box in watched]
        drag(args, [stray], ui.banner.centre(), source_at)
        time.sleep(2)
        check([region(screenshot(), box) for box in watched] == before,
              "a drop on the banner changed the window")

        # Start: one failure line per item, in list order; the proposed folder is made.
        click(ui.start)
        check(wait_until(lambda: len(failure_lines(program)) >= 3, 30),
              "the first batch did not run: %r" % program.output())
        time.sleep(1)
        check(failure_lines(program) == ["ffmpeg 失败：" + windows_path(f) for f in files],
              "the first batch's items: %r" % failure_lines(program))
        proposal = windows_path(media) + "\\转换输出_mp3"
        expected = sorted(proposal + "\\" + os.path.basename(f)[:-4] + ".mp3" for f in files)
        check(sorted(outputs(log_dir)) == expected, "the first outputs: %r" % outputs(log_dir))
        check(os.path.isdir(os.path.join(media, "转换输出_mp3")),
              "the proposed output folder was not made")

        # A folder onto the output field: it becomes the output folder.
        status_before = region(screenshot(), ui.status)
        drag(args, [target_dir], ui.out_entry.centre(), source_at)
        check(wait_until(lambda: region(screenshot(), ui.status) != status_before, 20),
              "the status line did not change after the drop on the output field")
        for name in os.listdir(log_dir):
            os.remove(os.path.join(log_dir, name))
        click(ui.start)
        check(wait_until(lambda: len(failure_lines(program)) >= 6, 30),
              "the second batch did not run: %r" % program.output())
        time.sleep(1)
        expected = sorted(windows_path(target_dir) + "\\" + os.path.basename(f)[:-4] + ".mp3"
                          for f in files)
        check(sorted(outputs(log_dir)) == expected, "the second outputs: %r" % outputs(log_dir))
        if args.screenshot:
            subprocess.run(["import", "-window", window, args.screenshot])

        xdotool("windowactivate", "--sync", window, check_status=False)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "alt+F4")
        status = program.wait(10)
        check(status == 0, "exit status %r after Alt+F4" % status)
    finally:
        program.kill()
    check(all(os.path.isfile(path) for path in files + [stray]), "a dropped file is gone")
    check(os.path.isdir(target_dir), "the dropped folder is gone")
    check(os.listdir(cwd) == [], "something was written: %r" % os.listdir(cwd))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--portable", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--drag-source", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--screenshot", help="also save the window as this PNG")
    args = parser.parse_args()
    for name in ("portable", "fake", "tree", "drag_source", "prefix"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return run_test("windows_real_drop", args.prefix, lambda root, env: run(args, root, env))


if __name__ == "__main__":
    sys.exit(main())
