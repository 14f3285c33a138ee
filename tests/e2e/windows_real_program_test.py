#!/usr/bin/python3
"""The real velqo-convert.exe under wine, from a copy of its portable folder in a
folder whose name has blanks and Chinese characters, driven from outside as a user
drives it: its window found by xdotool, files added through the real Windows file
dialog from the keyboard (each path pasted into it), Start pressed from the keyboard,
the window closed with Alt+F4. A fake ffmpeg.exe
(tests/support/fake_ffmpeg/behaviours.cpp) records each call: its own path, whether it
got a console window, and its arguments.

The program takes no arguments and Tk has no `send` on Windows, so the keyboard is
the way in: it reaches the program through wine's own X11 input, as a Windows user's
keys do, and the dialog is Windows' own (wine's comdlg32), not a stand-in.

Scenarios:
  beside  ffmpeg.exe beside the program (and one in the current folder, which must
          not run): window title and size, three files converted with the arguments
          whole, one failure line on standard output, exit status 0 on Alt+F4.
  path    ffmpeg.exe only on PATH (and one in the current folder): that one runs;
          closing the window while it converts ends the program at once, status 0.
"""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, Program, add_files_and_start, banner_drawn, calls, check,  # noqa: E402
                         find_window, keys, program_test_arguments, run_test, wait_until,
                         windows_path, xdotool)


def start_program(args, root, scenario, env):
    cwd = os.path.join(root, scenario + " 工作 folder")
    os.makedirs(cwd)
    shutil.copy(args.fake, os.path.join(cwd, "ffmpeg.exe"))  # the planted one
    exe = os.path.join(args.install, "velqo-convert.exe")
    program = Program(exe, cwd, env, os.path.join(root, scenario + ".out"))
    window = find_window("^Velqo音视频格式转换工具 ")
    return program, window, cwd


def scenario_beside(args, root, base_env):
    log_dir = os.path.join(root, "beside-calls")
    os.makedirs(log_dir)
    media = os.path.join(root, "clips and blanks")
    os.makedirs(media)
    # ASCII names here; the Chinese comes with the output folder (and in the mixed-list test).
    names = ["talk one.mp4", "talk fail.mov", "a.b.c.mkv"]
    for name in names:
        with open(os.path.join(media, name), "w") as f:
            f.write("x")
    beside = os.path.join(args.install, "ffmpeg.exe")
    shutil.copy(args.fake, beside)
    env = dict(base_env, VELQO_FAKE_MODE="by-name", VELQO_FAKE_LOG_DIR=windows_path(log_dir))
    program, window, cwd = start_program(args, root, "beside", env)
    try:
        if not check(window, "beside: the window did not map"):
            return
        title = xdotool("getwindowname", window)
        check(title.startswith("Velqo音视频格式转换工具 http"), "beside: title is %r" % title)
        geometry = xdotool("getwindowgeometry", window)
        check("Geometry: 760x700" in geometry, "beside: geometry is %r" % geometry)
        check(wait_until(lambda: banner_drawn(window), STUCK), "beside: the window was not drawn")
        if not add_files_and_start(window, [os.path.join(media, n) for n in names]):
            return
        done = wait_until(lambda: len(calls(log_dir)) == 3, STUCK)
        check(done, "beside: the converter ran %d times, not 3" % len(calls(log_dir)))
        time.sleep(1)
        # Tk's dialog answers in forward slashes; the program takes them as Windows
        # spells them, so the inputs, the proposal (the common folder of three files)
        # and the failure line all read with backslashes.
        out_dir = windows_path(media) + "\\转换输出_mp3"
        expected = {}
        for name in names:
            stem = name.rsplit(".", 1)[0]
            expected[windows_path(os.path.join(media, name))] = [
                "ffmpeg", "-y", "-i", windows_path(os.path.join(media, name)), "-vn",
                out_dir + "\\" + stem + ".mp3"]
        for call in calls(log_dir):
            check(call[1].lower() == windows_path(beside).lower(),
                  "beside: ran %r, not the one beside the program" % call[1])
            check(call[2] == "console window: none", "beside: %s" % call[2])
            check(call[3:] == expected.get(call[6]), "beside: arguments %r" % call[3:])
        check(sorted(c[6] for c in calls(log_dir)) == sorted(expected),
              "beside: inputs %r" % [c[6] for c in calls(log_dir)])
        check(os.path.isdir(os.path.join(media, "转换输出_mp3")), "beside: no output folder")
        if args.screenshot:
            subprocess.run(["import", "-window", window, args.screenshot])
        keys(window, "alt+F4")
        status = program.wait(STUCK)
        check(status == 0, "beside: exit status %r after Alt+F4" % status)
        failure = "ffmpeg 失败：" + windows_path(os.path.join(media, "talk fail.mov"))
        check(program.output().replace("\r\n", "\n") == failure + "\n",
              "beside: standard output %r" % program.output())
    finally:
        program.kill()
        os.remove(beside)


def scenario_path(args, root, base_env):
    log_dir = os.path.join(root, "path-calls")
    os.makedirs(log_dir)
    media = os.path.join(root, "silent clips")
    os.makedirs(media)
    with open(os.path.join(media, "silent clip.mp4"), "w") as f:
        f.write("x")
    path_bin = os.path.join(root, "on path")
    os.makedirs(path_bin)
    shutil.copy(args.fake, os.path.join(path_bin, "ffmpeg.exe"))
    env = dict(base_env, VELQO_FAKE_MODE="by-name", VELQO_FAKE_LOG_DIR=windows_path(log_dir),
               WINEPATH=windows_path(path_bin))
    program, window, cwd = start_program(args, root, "path", env)
    try:
        if not check(window, "path: the window did not map"):
            return
        check(wait_until(lambda: banner_drawn(window), STUCK), "path: the window was not drawn")
        if not add_files_and_start(window, [os.path.join(media, "silent clip.mp4")]):
            return
        if not check(wait_until(lambda: len(calls(log_dir)) == 1, STUCK),
                     "path: the converter did not run"):
            return
        call = calls(log_dir)[0]
        check(call[1].lower() == windows_path(os.path.join(path_bin, "ffmpeg.exe")).lower(),
              "path: ran %r, not the one on PATH" % call[1])
        time.sleep(0.3)
        started = time.monotonic()
        keys(window, "alt+F4")
        status = program.wait(STUCK)
        check(status == 0, "path: exit status %r after Alt+F4 mid-batch" % status)
        # The silent converter sleeps a minute: ending far inside it shows the program
        # did not wait for its child; how fast it ends is not this test's verdict.
        check(time.monotonic() - started < 40, "path: took %.1f s to end" %
              (time.monotonic() - started))
        check(program.output() == "", "path: standard output %r" % program.output())
    finally:
        program.kill()


def main():
    args = program_test_arguments(drops=False)

    def scenarios(root, env):
        args.install = os.path.join(root, "程序 目录", "velqo convert")
        shutil.copytree(args.portable, args.install)
        scenario_beside(args, root, env)
        scenario_path(args, root, env)
    return run_test("windows_real_program", args.prefix, scenarios)


if __name__ == "__main__":
    sys.exit(main())
