#!/usr/bin/python3
"""The real velqo-convert.exe under wine by keyboard, with real key presses (xdotool),
watched from outside: its widgets found by window_tree.exe, the focus seen on the
screen's pixels, the list's rows read back through the clipboard (Ctrl+/, Ctrl+C) and
what a batch converts from a fake ffmpeg.exe that fails every file (one "ffmpeg 失败："
line per file, in the batch's order).

One run of the program:
  Tab        goes through the controls in their order and round again (Stop is
             disabled, so past 开始转换 comes 添加文件), and the focused control, and it
             alone, shows the focus ring (#005A9E round its edge; the drop-down's field)
  Delete,    with the first and third of three dropped rows selected, remove exactly
  BackSpace  those two: the list then holds the second one
  Return     on 开始转换 starts the batch (it converts the one row left), on 清空列表
             clears the list, on the check box ticks it once (Space unticks it)
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, Box, Widgets, batch_done, check, close_with_alt_f4, copied_text,  # noqa: E402
                         drag_source_place, drop_onto, failure_lines, focus_moves_to, focused_controls,
                         keys, pixel, program_test_arguments, region, rows_shown, run_test,
                         screenshot,
                         start_with_fake_converter, wait_until, window_tree, windows_path,
                         xdotool)


def tab_walk(window, ui):
    """From no focus, Tab by Tab through every enabled control and on to the first."""
    check(focused_controls(ui) == [], "at start the focus shows on %r" % focused_controls(ui))
    order = [name for name, _ in ui.in_tab_order() if name != "停止"]
    for name in order + order[:1]:
        if not focus_moves_to(window, ui, "Tab", name):
            return


def selected_rows(ui, spans):
    """For each row, whether it shows as selected: its band's colour right of the text."""
    shot = screenshot()
    inside = ui.file_list.inset(4)
    background = pixel(shot, inside.left, inside.top + inside.height - 1)
    x = inside.left + inside.width - 10
    return [pixel(shot, x, (top + bottom) // 2) != background for top, bottom in spans]


def select_first_and_third(ui):
    """A click on the first row, a Ctrl+click on the third (the list takes the focus)."""
    spans = rows_shown(ui)
    x = ui.file_list.left + 40
    first, third = ((top + bottom) // 2 for top, bottom in (spans[0], spans[2]))
    xdotool("mousemove", str(x), str(first), "click", "1")
    xdotool("mousemove", str(x), str(third), "keydown", "ctrl", "click", "1", "keyup", "ctrl")
    return check(wait_until(lambda: selected_rows(ui, spans) == [True, False, True], STUCK),
                 "the first and third rows were not selected: %r" % selected_rows(ui, spans))


def indicator(shot, ui):
    """The check box's square, left of its text and inside its ring."""
    box = ui.open_after
    return region(shot, Box(box.left + 2, box.top + 2, 20, box.height - 4))


def remove_by_key(window, ui, args, files, key):
    """Three files dropped, the first and third selected, key pressed: the second stays."""
    if not check(drop_onto(args.drag_source, files, ui.file_list.centre(),
                           drag_source_place(ui), lambda: len(rows_shown(ui)) == 3),
                 "%s: the list shows %d lines after the drop, not 3" % (key, len(rows_shown(ui)))):
        return False
    if not select_first_and_third(ui):
        return False
    keys(window, key)
    check(wait_until(lambda: len(rows_shown(ui)) == 1, STUCK),
          "%s: the list shows %d lines, not the one row left" % (key, len(rows_shown(ui))))
    left = copied_text(window)
    return check(left == windows_path(files[1]), "%s: the list holds %r" % (key, left))


def run(args, root, env):
    media = os.path.join(root, "键盘 测试")
    os.makedirs(media)
    files = [os.path.join(media, name) for name in ("第一 a.mp4", "第二 b.mp4", "第三 c.mp4")]
    for path in files:
        with open(path, "w") as f:
            f.write("x")
    program, window, _ = start_with_fake_converter(args.portable, args.fake, root, env)
    try:
        if not check(window, "the window did not map"):
            return
        ui = Widgets(window_tree(args.tree, env))
        tab_walk(window, ui)

        if remove_by_key(window, ui, args, files, "Delete"):
            # The list has the focus: five Tabs on is 开始转换.
            for name in ("out_entry", "更改...", "format", "open_after", "开始转换"):
                focus_moves_to(window, ui, "Tab", name)
            keys(window, "Return")
            check(wait_until(lambda: failure_lines(program), STUCK),
                  "Return on 开始转换 started no batch")
            check(wait_until(lambda: batch_done(ui), STUCK), "the batch did not end")
            check(failure_lines(program) == ["ffmpeg 失败：" + windows_path(files[1])],
                  "the batch converted %r" % failure_lines(program))
            for name in ("添加文件", "添加文件夹", "移除选中", "清空列表"):
                focus_moves_to(window, ui, "Tab", name)
            keys(window, "Return")
            check(wait_until(lambda: rows_shown(ui) == [], STUCK),
                  "Return on 清空列表 left %d lines" % len(rows_shown(ui)))

        if remove_by_key(window, ui, args, files, "BackSpace"):
            for name in ("out_entry", "更改...", "format", "open_after"):
                focus_moves_to(window, ui, "Tab", name)
            unticked = indicator(screenshot(), ui)
            keys(window, "Return")
            check(wait_until(lambda: indicator(screenshot(), ui) != unticked, STUCK),
                  "Return on the check box did not tick it")
            keys(window, "space")
            check(wait_until(lambda: indicator(screenshot(), ui) == unticked, STUCK),
                  "Space after Return did not untick the check box (Return ticked it twice?)")

        if args.screenshot:
            xdotool("mousemove", "0", "0")
        close_with_alt_f4(program, window, args.screenshot)
    finally:
        program.kill()


def main():
    args = program_test_arguments()
    return run_test("windows_real_keyboard", args.prefix, lambda root, env: run(args, root, env))


if __name__ == "__main__":
    sys.exit(main())
