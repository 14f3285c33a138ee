#!/usr/bin/python3
"""Folders past 260 characters on the real velqo-convert.exe under wine, with the
ffmpeg.exe of its portable folder, as a user has them: nine levels of Chinese names
with blanks. One program start, three batches, each into a folder past 260 characters:
  a folder dropped  a 300-character folder holding a clip and a corrupt file, dropped
                    onto the list: the proposal beside it (MP3_新建) in the user's
                    spelling, the clip converted there, and the one failure line
                    naming the corrupt file's path whole
  a folder chosen   a folder through the real folder dialog whose clip lies past 300
                    characters, converted into its proposal
  a file, a field   a file past 260 characters dropped, and a long output folder that
                    does not exist yet pasted into the field: made with its parents,
                    the clip converted into it
Wine's file and folder dialogs (its comdlg32) crash when a path past 260 characters is
pasted into them, so the dialog is given the chosen folder at 250 characters, and the
long file comes by a drop.
The program runs in a folder of its own holding a clip, which must never turn up in
a batch (each output folder holds the one mp3 of its batch). Each mp3 is judged by Linux's ffprobe.
"""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, OfferedText, Program, Widgets, answer_dialog,  # noqa: E402
                         banner_drawn, batch_done, check, close_with_alt_f4, copied_text,
                         drag_source_place, drop_onto, failure_lines, find_window,
                         focus_moves_to, keys, program_test_arguments, rows_shown, run_test,
                         wait_until, window_tree, windows_path)

LEVELS = ["音乐 与 视频 收藏", "2024 年 夏天 的 家庭 旅行 录音", "第二 部分 海边 的 几天 原始 素材",
          "未 整理 的 手机 导出 文件 夹"]


def deep_folder(top, past, levels=9):
    """`levels` levels below top, more while the Windows spelling is `past` characters
    or fewer."""
    path, level = top, 0
    while level < levels or len(windows_path(path)) <= past:
        path = os.path.join(path, "%s %d" % (LEVELS[level % len(LEVELS)], level + 1))
        level += 1
    os.makedirs(path)
    return path


def folder_of_length(top, length):
    """A folder below top whose Windows spelling is `length` characters long."""
    path, level = top, 0
    while len(windows_path(os.path.join(path, LEVELS[level % len(LEVELS)]))) < length - 2:
        path = os.path.join(path, LEVELS[level % len(LEVELS)])
        level += 1
    path = os.path.join(path, "补" * (length - len(windows_path(path)) - 1))
    os.makedirs(path)
    return path


def make_clip(path):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=1", "-f", "lavfi", "-i",
                    "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", path], check=True)


def is_mp3(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "csv=p=0", "-show_entries",
                          "stream=codec_type,codec_name", path], capture_output=True, text=True)
    return out.returncode == 0 and out.stdout.split() == ["mp3,audio"]


def tab_through(window, ui, key, names):
    return all(focus_moves_to(window, ui, key, name) for name in names)


def start_and_wait(window, ui, program, output, failures):
    """From out_entry to 开始转换, Return; waits for the mp3 and the batch's end."""
    if not tab_through(window, ui, "Tab", ["更改...", "format", "open_after", "开始转换"]):
        return False
    keys(window, "Return")
    done = wait_until(lambda: is_mp3(output) and len(failure_lines(program)) == failures
                      and batch_done(ui), STUCK, 0.5)
    if not check(done, "no mp3 at %s (failure lines %r)" % (output, failure_lines(program))):
        return False
    written = os.listdir(os.path.dirname(output))
    return check(written == [os.path.basename(output)], "the batch wrote %r" % written)


def field_reads(window, ui, expected):
    field = copied_text(window)
    return check(field == expected, "the output field reads %r, not %r" % (field, expected))


def clear_list_from_start(window, ui):
    """From 开始转换 back to 清空列表, Return."""
    if tab_through(window, ui, "shift+Tab", ["open_after", "format", "更改...", "out_entry",
                                             "file_list", "清空列表"]):
        keys(window, "Return")
        check(wait_until(lambda: not rows_shown(ui), STUCK), "the list was not cleared")


def run(args, root, env):
    dropped = deep_folder(os.path.join(root, "拖放 的 树"), 300)
    chosen = folder_of_length(os.path.join(root, "对话框 的 树"), 250)
    below_chosen = deep_folder(chosen, 300, 1)
    for folder in (dropped, below_chosen):
        make_clip(os.path.join(folder, "我的 旅行 片段.mp4"))
    bad = os.path.join(dropped, "坏 的 文件.mp4")
    with open(bad, "wb") as f:
        f.write(b"not a clip at all")
    long_file = os.path.join(below_chosen, "我的 旅行 片段.mp4")
    typed = os.path.join(deep_folder(os.path.join(root, "输入 的 树"), 255), "新 的 输出", "目录")
    check(len(windows_path(long_file)) > 260 and len(windows_path(typed)) > 260,
          "the paths are not long enough")

    install = os.path.join(root, "程序 目录", "velqo convert")
    shutil.copytree(args.portable, install)
    cwd = os.path.join(root, "当前 目录")
    os.makedirs(cwd)
    make_clip(os.path.join(cwd, "当前 目录 的 片段.mp4"))
    program = Program(os.path.join(install, "velqo-convert.exe"), cwd, env,
                      os.path.join(root, "program.out"))
    try:
        window = find_window("^Velqo音视频格式转换工具 ")
        if not check(window and wait_until(lambda: banner_drawn(window), STUCK),
                     "the window did not map"):
            return
        ui = Widgets(window_tree(args.tree, env))

        # A folder dropped: its proposal beside it; the corrupt file's line names it whole.
        if not check(drop_onto(args.drag_source, [dropped], ui.file_list.centre(),
                               drag_source_place(ui), lambda: len(rows_shown(ui)) == 1),
                     "the dropped folder is not shown"):
            return
        proposal = os.path.join(os.path.dirname(dropped), "MP3_新建")
        if not tab_through(window, ui, "Tab", ["添加文件", "添加文件夹", "移除选中", "清空列表",
                                               "file_list", "out_entry"]):
            return
        field_reads(window, ui, windows_path(proposal))
        if not start_and_wait(window, ui, program, os.path.join(proposal, "我的 旅行 片段.mp3"), 1):
            return
        check(failure_lines(program) == ["ffmpeg 失败：" + windows_path(bad)],
              "the failure lines %r" % failure_lines(program))

        # A folder chosen in the folder dialog, its clip deep below it.
        clear_list_from_start(window, ui)
        if not (tab_through(window, ui, "shift+Tab", ["移除选中", "添加文件夹"])
                and answer_dialog(window, "选择文件夹", windows_path(chosen))):
            return
        if not check(wait_until(lambda: len(rows_shown(ui)) == 1, STUCK),
                     "the chosen folder is not shown"):
            return
        proposal = os.path.join(os.path.dirname(chosen), "MP3_新建")
        if not tab_through(window, ui, "Tab", ["移除选中", "清空列表", "file_list", "out_entry"]):
            return
        field_reads(window, ui, windows_path(proposal))
        if not start_and_wait(window, ui, program, os.path.join(proposal, "我的 旅行 片段.mp3"), 1):
            return

        # A long file dropped, and a long output folder pasted into the field.
        clear_list_from_start(window, ui)
        if not check(drop_onto(args.drag_source, [long_file], ui.file_list.centre(),
                               drag_source_place(ui), lambda: len(rows_shown(ui)) == 1),
                     "the dropped file is not shown"):
            return
        if not tab_through(window, ui, "Tab", ["file_list", "out_entry"]):
            return
        with OfferedText(windows_path(typed)):
            keys(window, "ctrl+slash", "ctrl+v")
        field_reads(window, ui, windows_path(typed))
        if start_and_wait(window, ui, program, os.path.join(typed, "我的 旅行 片段.mp3"), 1):
            check(os.listdir(cwd) == ["当前 目录 的 片段.mp4"],
                  "the program's own folder now holds %r" % os.listdir(cwd))
        close_with_alt_f4(program, window, args.screenshot)
    finally:
        program.kill()


def main():
    args = program_test_arguments()
    return run_test("windows_real_long_paths", args.prefix, lambda root, env: run(args, root, env))


if __name__ == "__main__":
    sys.exit(main())
