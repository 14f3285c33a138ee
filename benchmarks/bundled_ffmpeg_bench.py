#!/usr/bin/python3
"""The ffmpeg.exe the Windows program carries, under wine, against Linux's ffmpeg on
the same clip in the same run: the time of each conversion the program would start
(ffmpeg -y -i CLIP [-vn] OUT.FORMAT) for mp4, webm and mp3. Pairs run back to back,
in alternating order; the ratio is the median of the pairs' ratios. Also wine's own
cost: `ffmpeg.exe -version` against `ffmpeg -version`. Asserts nothing.
  bundled_ffmpeg_bench.py FFMPEG_EXE [--reps N] [--seconds S]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, env):
    started = time.monotonic()
    subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pairs(linux_argv, wine_argv, env, reps):
    """(linux seconds, wine seconds) medians and the median of the pairs' ratios."""
    linux, wine, ratios = [], [], []
    for rep in range(reps):
        if rep % 2 == 0:
            a = timed(linux_argv, env)
            b = timed(wine_argv, env)
        else:
            b = timed(wine_argv, env)
            a = timed(linux_argv, env)
        linux.append(a)
        wine.append(b)
        ratios.append(b / a)
    return statistics.median(linux), statistics.median(wine), statistics.median(ratios), \
        min(ratios), max(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ffmpeg_exe")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="velqo-bench-ffmpeg-")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", WINEPREFIX=os.path.join(root, "prefix"))
    env.pop("DISPLAY", None)
    env.pop("WINEPATH", None)
    try:
        exe = os.path.join(root, "ffmpeg.exe")
        shutil.copy(args.ffmpeg_exe, exe)
        clip = os.path.join(root, "clip.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=1280x720:rate=25:duration=%g" % args.seconds,
                        "-f", "lavfi", "-i",
                        "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s=44100:d=%g" % args.seconds,
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", clip], check=True)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env)
        # A server that stays up between runs, as it does while the program runs.
        subprocess.run(["wineserver", "-p"], env=env)
        print("clip: %g s of 1280x720 H.264 at 25 fps with AAC stereo; %d pairs each; "
              "load average %s" % (args.seconds, args.reps,
                                   " ".join("%.2f" % x for x in os.getloadavg())))
        print("%-10s %12s %12s %8s %14s" % ("format", "linux", "wine", "ratio", "range"))
        rows = [("-version", ["ffmpeg", "-version"], ["wine", exe, "-version"])]
        for fmt in ("mp4", "webm", "mp3"):
            vn = ["-vn"] if fmt == "mp3" else []
            out = os.path.join(root, "out." + fmt)
            rows.append((fmt, ["ffmpeg", "-nostdin", "-y", "-i", clip, *vn, out],
                         ["wine", exe, "-nostdin", "-y", "-i", windows_path(clip), *vn,
                          windows_path(out)]))
        for name, linux_argv, wine_argv in rows:
            linux, wine, ratio, low, high = pairs(linux_argv, wine_argv, env, args.reps)
            print("%-10s %10.2f s %10.2f s %8.2f %6.2f-%.2f" % (name, linux, wine, ratio, low,
                                                             high), flush=True)
        print("load average at the end: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
