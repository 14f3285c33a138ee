#!/usr/bin/python3
"""Real drops onto the real velqo-convert.exe under wine.

The project's GTK drag source (tests/support/drag_source.py, which offers text/uri-list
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
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, Widgets, calls, check, close_with_alt_f4, drag, drag_source_place,  # noqa: E402
                         failure_lines, program_test_arguments, region, run_test, screenshot,
                         start_with_fake_converter, text_lines, wait_until, window_tree,
                         windows_path, xdotool)


def click(box):
    x, y = box.centre()
    xdotool("mousemove", str(x), str(y), "click", "1")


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
    program, window, log_dir = start_with_fake_converter(args.portable, args.fake, root, env)
    cwd = os.path.join(root, "cwd")  # where `exec touch pwned` would write
    try:
        if not check(window, "the window did not map"):
            return
        ui = Widgets(window_tree(args.tree, env))
        source_at = drag_source_place(ui)
        inside_list = ui.file_list.inset(4)
        check(text_lines(screenshot(), inside_list) == 1, "the list does not show one hint line")

        # Three files onto the list.
        drag(args.drag_source, files, ui.file_list.centre(), source_at)
        shown = wait_until(lambda: text_lines(screenshot(), inside_list) == 3, STUCK)
        check(shown, "the list shows %d lines after the drop, not the three items"
              % text_lines(screenshot(), inside_list))

        # A file onto the banner: refused, nothing changes.
        watched = [inside_list, ui.out_entry, ui.status]
        before = [region(screenshot(), box) for box in watched]
        drag(args.drag_source, [stray], ui.banner.centre(), source_at)
        time.sleep(2)
        check([region(screenshot(), box) for box in watched] == before,
              "a drop on the banner changed the window")

        # Start: one failure line per item, in list order; the proposed folder is made.
        click(ui.start)
        check(wait_until(lambda: len(failure_lines(program)) >= 3, STUCK),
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
        drag(args.drag_source, [target_dir], ui.out_entry.centre(), source_at)
        check(wait_until(lambda: region(screenshot(), ui.status) != status_before, STUCK),
              "the status line did not change after the drop on the output field")
        for name in os.listdir(log_dir):
            os.remove(os.path.join(log_dir, name))
        click(ui.start)
        check(wait_until(lambda: len(failure_lines(program)) >= 6, STUCK),
              "the second batch did not run: %r" % program.output())
        time.sleep(1)
        expected = sorted(windows_path(target_dir) + "\\" + os.path.basename(f)[:-4] + ".mp3"
                          for f in files)
        check(sorted(outputs(log_dir)) == expected, "the second outputs: %r" % outputs(log_dir))
        close_with_alt_f4(program, window, args.screenshot)
    finally:
        program.kill()
    check(all(os.path.isfile(path) for path in files + [stray]), "a dropped file is gone")
    check(os.path.isdir(target_dir), "the dropped folder is gone")
    check(os.listdir(cwd) == [], "something was written: %r" % os.listdir(cwd))


def main():
    args = program_test_arguments()
    return run_test("windows_real_drop", args.prefix, lambda root, env: run(args, root, env))


if __name__ == "__main__":
    sys.exit(main())
