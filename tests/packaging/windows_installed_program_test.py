#!/usr/bin/python3
"""A fresh Windows as a new user meets it: the installer run silently in a fresh wine
prefix with nothing on PATH, then the installed velqo-convert.exe converts a clip made
by Linux's ffmpeg through its real window (the file added through the real file
dialog, Start from the keyboard) with the ffmpeg.exe it brought along. The mp3 it
writes is judged by Linux's ffprobe; standard output stays empty (no failed file).
The window is driven as tests/e2e/windows_real_program_test.py drives it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_driver as rp  # noqa: E402


def probe_streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "csv=p=0", "-show_entries",
                          "stream=codec_type,codec_name:format=duration", path],
                         capture_output=True, text=True)
    return out.stdout.split() if out.returncode == 0 else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True, help="the installer")
    parser.add_argument("--probe", required=True, help="package_probe.exe")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("windows_installed_program: no X display")
        return 1
    root = tempfile.mkdtemp(prefix="velqo-installed-")
    prefix = os.path.join(root, "prefix")
    # A home of its own: wine links the prefix's Desktop to it, and the installer puts
    # a shortcut there. No menu entries on the host.
    os.makedirs(os.path.join(root, "home"))
    env = dict(rp.wine_env(prefix), HOME=os.path.join(root, "home"),
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    program = None
    try:
        quiet = dict(env)
        quiet.pop("DISPLAY", None)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=quiet, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=quiet)
        status = subprocess.run(["wine", args.probe, "wait", rp.windows_path(args.setup), "/S"],
                                env=env, capture_output=True).returncode
        if not rp.check(status == 0, "the silent install ended with status %r" % status):
            return rp.verdict()
        install = os.path.join(prefix, "drive_c", "Program Files", "Velqo Convert")
        rp.check(os.path.isfile(os.path.join(install, "ffmpeg.exe")), "no ffmpeg.exe installed")

        media = os.path.join(root, "my clips")
        os.makedirs(media)
        clip = os.path.join(media, "first talk.mp4")  # typed into the dialog: ASCII
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=2",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", clip],
                       check=True)
        work = os.path.join(root, "work")
        os.makedirs(work)
        program = rp.Program(os.path.join(install, "velqo-convert.exe"), work, env,
                             os.path.join(root, "program.out"))
        window = rp.find_window("^Velqo音视频格式转换工具 ")
        if not rp.check(window, "the installed program's window did not map"):
            return rp.verdict()
        rp.check(rp.wait_until(lambda: rp.banner_drawn(window), rp.STUCK), "the window was not drawn")
        if not rp.add_files_and_start(window, [clip]):
            return rp.verdict()
        # mp3, the format a fresh start selects, into the proposed output folder.
        output = os.path.join(media, "转换输出_mp3", "first talk.mp3")
        done = rp.wait_until(lambda: probe_streams(output) and
                             abs(float(probe_streams(output)[-1]) - 2.0) < 0.2, 120, 0.5)
        streams = probe_streams(output) or []
        rp.check(done, "no 2 s mp3 was written: %r" % streams)
        rp.check(streams[:-1] == ["mp3,audio"], "the output's streams: %r" % streams)
        rp.keys(window, "alt+F4")
        status = program.wait(rp.STUCK)
        rp.check(status == 0, "exit status %r after Alt+F4" % status)
        rp.check(program.output() == "", "standard output %r" % program.output())
    finally:
        if program:
            program.kill()
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    return rp.verdict()


if __name__ == "__main__":
    sys.exit(main())
