#!/usr/bin/python3
"""One list from every way in, on the real velqo-convert.exe under wine: a file chosen in
the real Windows file dialog, a folder chosen in the real folder dialog (both opened by
Return on their buttons; the path pasted into the dialog's name field, since typed keys
can lose Chinese characters, then Return) and a file dropped from the GTK drag source.
Tk's dialogs answer with forward slashes and drops come with backslashes; the program
takes every path in Windows' spelling, so all of them read alike:
  the list's rows  read back through the clipboard (Ctrl+/, Ctrl+C in the list)
  the proposal     read back likewise from the output field: the three items' common
                   folder and 转换输出_mp3, as Z:\\...\\转换输出_mp3
  the batch        Start by Return; a fake ffmpeg.exe fails every file and logs its
                   arguments: each input (the folder's file in its place) and each
                   output in the proposal, all spelled with backslashes
Then 更改... and the output folder chosen in its dialog: the field reads it in
Windows' spelling, and the next batch writes there.
"""
import ntpath
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, Widgets, answer_dialog, batch_done, calls, check,  # noqa: E402
                         close_with_alt_f4, copied_text, drag_source_place, drop_onto,
                         failure_lines, focus_moves_to, keys, program_test_arguments, rows_shown,
                         run_test, start_with_fake_converter, wait_until, window_tree,
                         windows_path)


def spelled_for_windows(path):
    return path.startswith("Z:\\") and "/" not in path


def run(args, root, env):
    media = os.path.join(root, "混合 列表")
    folder = os.path.join(media, "文件 夹")
    os.makedirs(folder)
    chosen = os.path.join(media, "对话 框.mp4")
    in_folder = os.path.join(folder, "夹中 c.mp4")
    dropped = os.path.join(media, "拖 放.mp4")
    for path in (chosen, in_folder, dropped):
        with open(path, "w") as f:
            f.write("x")
    elsewhere = os.path.join(root, "输出 目录")
    os.makedirs(elsewhere)

    program, window, log_dir = start_with_fake_converter(args.portable, args.fake, root, env)
    try:
        if not check(window, "the window did not map"):
            return
        ui = Widgets(window_tree(args.tree, env))
        if not (focus_moves_to(window, ui, "Tab", "添加文件")
                and answer_dialog(window, "选择文件", windows_path(chosen))):
            return
        check(wait_until(lambda: len(rows_shown(ui)) == 1, STUCK), "the chosen file is not shown")
        if not (focus_moves_to(window, ui, "Tab", "添加文件夹")
                and answer_dialog(window, "选择文件夹", windows_path(folder))):
            return
        check(wait_until(lambda: len(rows_shown(ui)) == 2, STUCK), "the chosen folder is not shown")
        check(drop_onto(args.drag_source, [dropped], ui.file_list.centre(),
                        drag_source_place(ui), lambda: len(rows_shown(ui)) == 3),
              "the dropped file is not shown")

        items = [windows_path(path) for path in (chosen, folder, dropped)]
        for name in ("移除选中", "清空列表", "file_list"):
            focus_moves_to(window, ui, "Tab", name)
        rows = copied_text(window).replace("\r\n", "\n").split("\n")
        check(rows == items, "the list's rows %r, not %r" % (rows, items))
        proposal = windows_path(media) + "\\转换输出_mp3"
        focus_moves_to(window, ui, "Tab", "out_entry")
        field = copied_text(window)
        check(field == proposal, "the output field reads %r, not %r" % (field, proposal))

        for name in ("更改...", "format", "open_after", "开始转换"):
            focus_moves_to(window, ui, "Tab", name)
        keys(window, "Return")
        inputs = [windows_path(path) for path in (chosen, in_folder, dropped)]
        check(wait_until(lambda: len(failure_lines(program)) == 3 and batch_done(ui), STUCK),
              "the batch did not end: %r" % failure_lines(program))
        check(failure_lines(program) == ["ffmpeg 失败：" + path for path in inputs],
              "the batch converted %r" % failure_lines(program))
        expected = sorted([path, proposal + "\\" + ntpath.basename(path)[:-4] + ".mp3"]
                          for path in inputs)
        got = sorted([call[6], call[8]] for call in calls(log_dir))
        check(got == expected, "the converter's inputs and outputs %r, not %r" % (got, expected))
        check(all(spelled_for_windows(path) for pair in got for path in pair),
              "a path in the converter's arguments is not in Windows' spelling: %r" % got)

        # 更改...: the folder chosen in its dialog, in Windows' spelling.
        for name in ("添加文件", "添加文件夹", "移除选中", "清空列表", "file_list", "out_entry",
                     "更改..."):
            focus_moves_to(window, ui, "Tab", name)
        if answer_dialog(window, "选择输出目录", windows_path(elsewhere)):
            focus_moves_to(window, ui, "shift+Tab", "out_entry")
            field = copied_text(window)
            check(field == windows_path(elsewhere),
                  "the chosen output folder reads %r, not %r" % (field, windows_path(elsewhere)))
        close_with_alt_f4(program, window, args.screenshot)
    finally:
        program.kill()


def main():
    args = program_test_arguments()
    return run_test("windows_real_mixed_list", args.prefix,
                    lambda root, env: run(args, root, env))


if __name__ == "__main__":
    sys.exit(main())
