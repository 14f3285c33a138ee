#!/usr/bin/python3
"""A fresh Windows as a new user meets it, once for each of the installer's scopes: the
installer run silently in a fresh wine prefix with nothing on PATH (/S for the current
user, /S /AllUsers for all users), then the installed velqo-convert.exe, found through
the Apps entry's InstallLocation, converts a clip made by Linux's ffmpeg through its
real window (the file added through the real file dialog, Start from the keyboard)
with the ffmpeg.exe it brought along. The mp3 it writes is judged by Linux's ffprobe;
standard output stays empty (no failed file). The silent uninstall then makes room for
the other scope. The window is driven as tests/e2e/windows_real_program_test.py
drives it.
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


UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velqo-convert"
# The scope's name, the installer's switches and the hive of its Apps entry.
SCOPES = [("the current user", ["/S"], "HKCU"), ("all users", ["/S", "/AllUsers"], "HKLM")]


def install_location(probe, hive, env, prefix):
    """The folder the Apps entry names, as a Linux path inside the prefix."""
    out = subprocess.run(["wine", probe, "key", hive + "\\" + UNINSTALL_KEY], env=env,
                         capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("InstallLocation=C:\\"):
            rest = line[len("InstallLocation=C:\\"):].replace("\\", "/")
            return os.path.join(prefix, "drive_c", rest)
    return None


def make_clip(path):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=2",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path],
                   check=True)


def convert_with_installed_program(install, media, root, env):
    """Converts media/first talk.mp4 to mp3 through the installed program's window."""
    clip = os.path.join(media, "first talk.mp4")  # typed into the dialog: ASCII
    make_clip(clip)
    work = os.path.join(root, "work")
    os.makedirs(work, exist_ok=True)
    program = rp.Program(os.path.join(install, "velqo-convert.exe"), work, env,
                         os.path.join(media + ".out"))
    try:
        window = rp.find_window("^Velqo音视频格式转换工具 ")
        if not rp.check(window, "the installed program's window did not map"):
            return
        rp.check(rp.wait_until(lambda: rp.banner_drawn(window), rp.STUCK), "the window was not drawn")
        if not rp.add_files_and_start(window, [clip]):
            return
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
        program.kill()


def install_convert_uninstall(args, scope, root, env, prefix):
    name, switches, hive = scope
    status = subprocess.run(["wine", args.probe, "wait", rp.windows_path(args.setup), *switches],
                            env=env, capture_output=True).returncode
    if not rp.check(status == 0, "for %s: the silent install ended with status %r" % (name, status)):
        return
    install = install_location(args.probe, hive, env, prefix)
    if not rp.check(install and os.path.isfile(os.path.join(install, "ffmpeg.exe")),
                    "for %s: no ffmpeg.exe installed in %r" % (name, install)):
        return
    media = os.path.join(root, "clips for " + hive)
    os.makedirs(media)
    convert_with_installed_program(install, media, root, env)
    uninstaller = rp.windows_path(os.path.join(install, "uninstall.exe"))
    status = subprocess.run(["wine", args.probe, "wait", uninstaller, "/S"], env=env,
                            capture_output=True).returncode
    rp.check(status == 0 and not os.path.exists(install),
             "for %s: the uninstall ended with status %r, leaving %r" % (name, status, install))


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
    try:
        quiet = dict(env)
        quiet.pop("DISPLAY", None)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=quiet, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=quiet)
        for scope in SCOPES:
            install_convert_uninstall(args, scope, root, env, prefix)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    return rp.verdict()


if __name__ == "__main__":
    sys.exit(main())
