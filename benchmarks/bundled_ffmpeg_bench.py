#!/usr/bin/python3
"""The ffmpeg.exe the Windows program carries, under wine, against Linux's ffmpeg on
the same clip in the same run: the conversion the program would start
(ffmpeg -y -i CLIP [-vn] OUT.FORMAT) for mp4, webm and mp3. Pairs run back to back, in
alternating order; each figure is the median of the pairs'. Wall time and CPU time
(the process and its children, and for wine the wineserver's share too), and the wall
ratio once more with wine's own start-up taken off: the median time of
`ffmpeg.exe -version` under wine less `ffmpeg -version` on Linux, shown in its own
row. Asserts nothing.
  bundled_ffmpeg_bench.py FFMPEG_EXE [--reps N] [--seconds S] [--size WxH]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def wineserver_pids(prefix):
    """The prefix's wineserver: the process whose working folder is the prefix's server
    folder (/tmp/.wine-UID/server-DEV-INODE)."""
    st = os.stat(prefix)
    server_dir = "/tmp/.wine-%d/server-%x-%x" % (os.getuid(), st.st_dev, st.st_ino)
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/cwd" % pid) == server_dir:
                pids.append(pid)
        except OSError:
            pass
    return pids


def cpu_of(pids):
    total = 0.0
    for pid in pids:
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def timed(argv, env, server):
    """Wall seconds and CPU seconds (children's user and system, and the wineserver's)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    server_before = cpu_of(server)
    started = time.monotonic()
    subprocess.run(argv, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu + cpu_of(server) - server_before


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def pairs(linux_argv, wine_argv, env, reps, server):
    """Each side's runs, as (wall, cpu), pair by pair in alternating order."""
    linux, wine = [], []
    for rep in range(reps):
        if rep % 2 == 0:
            linux.append(timed(linux_argv, env, []))
            wine.append(timed(wine_argv, env, server))
        else:
            wine.append(timed(wine_argv, env, server))
            linux.append(timed(linux_argv, env, []))
    return linux, wine


def median_ratio(linux, wine, index, offset=0.0):
    return statistics.median((w[index] - offset) / l[index] for l, w in zip(linux, wine))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ffmpeg_exe")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--size", default="640x360")
    parser.add_argument("--formats", default="mp4,webm,mp3")
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="velqo-bench-ffmpeg-")
    prefix = os.path.join(root, "prefix")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", WINEPREFIX=prefix)
    env.pop("DISPLAY", None)
    env.pop("WINEPATH", None)
    try:
        exe = os.path.join(root, "ffmpeg.exe")
        shutil.copy(args.ffmpeg_exe, exe)
        clip = os.path.join(root, "clip.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=%s:rate=25:duration=%g" % (args.size, args.seconds),
                        "-f", "lavfi", "-i",
                        "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s=44100:d=%g" % args.seconds,
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", clip], check=True)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env)
        # A server that stays up between runs, as it does while the program runs.
        subprocess.run(["wineserver", "-p"], env=env)
        # Its helpers started here keep running: no pipe of ours for them to hold.
        subprocess.run(["wine", exe, "-version"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        server = wineserver_pids(prefix)
        print("clip: %g s of %s H.264 at 25 fps with AAC stereo; %d pairs each; %d processors; "
              "load average %s" % (args.seconds, args.size, args.reps, os.cpu_count(),
                                   " ".join("%.2f" % x for x in os.getloadavg())))
        print("medians; cpu: user + system of the process and its children (under wine also "
              "the wineserver's)")
        print("%-9s %9s %9s %9s %9s %7s %7s %12s" % ("", "linux", "wine", "linux", "wine",
                                                    "wall", "cpu", "wall ratio"))
        print("%-9s %9s %9s %9s %9s %7s %7s %12s" % ("format", "wall", "wall", "cpu", "cpu",
                                                    "ratio", "ratio", "- start-up"))
        linux, wine = pairs(["ffmpeg", "-version"], ["wine", exe, "-version"], env, args.reps,
                            server)
        startup = statistics.median(w[0] for w in wine) - statistics.median(l[0] for l in linux)

        def row(name, linux, wine, offset):
            print("%-9s %7.2f s %7.2f s %7.2f s %7.2f s %7.2f %7.2f %12s" % (
                name, statistics.median(l[0] for l in linux),
                statistics.median(w[0] for w in wine), statistics.median(l[1] for l in linux),
                statistics.median(w[1] for w in wine), median_ratio(linux, wine, 0),
                median_ratio(linux, wine, 1),
                "%.2f" % median_ratio(linux, wine, 0, offset) if offset else "-"), flush=True)
        row("-version", linux, wine, 0)
        for fmt in args.formats.split(","):
            vn = ["-vn"] if fmt == "mp3" else []
            out = os.path.join(root, "out." + fmt)
            linux, wine = pairs(["ffmpeg", "-nostdin", "-y", "-i", clip, *vn, out],
                                ["wine", exe, "-nostdin", "-y", "-i", windows_path(clip), *vn,
                                 windows_path(out)], env, args.reps, server)
            row(fmt, linux, wine, startup)
        print("wine's start-up (the -version rows' difference): %.2f s; load average at the "
              "end: %s" % (startup, " ".join("%.2f" % x for x in os.getloadavg())))
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
