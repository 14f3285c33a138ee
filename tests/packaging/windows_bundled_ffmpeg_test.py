#!/usr/bin/python3
"""The ffmpeg.exe the Windows program carries, run under wine by the program's own
conversion code (bundled_convert.exe, beside it in a folder with blanks and Chinese
characters, nothing on PATH), on clips made by Linux's ffmpeg at test time; judged by
Linux's ffprobe against what Linux's ffmpeg writes from the same clip with the same
argument vector:

  formats  each of the program's formats: the same streams with the same codecs and
           formats as Linux's output, the clip's duration, no video in audio formats;
  batch    a corrupt file fails (reported, counted as one failed file) and the next
           file still converts;
  stop     Stop during a long conversion ends ffmpeg.exe: none is left running.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import check, verdict, windows_path, wine_env  # noqa: E402

CLIP_SECONDS = 2.0


def linux_ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", *args], check=True)


def make_clip(path, size, seconds, video_codec):
    """Video with sound: a test picture and two tones."""
    linux_ffmpeg("-y", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25:duration=%g" % (size, seconds),
                 "-f", "lavfi",
                 "-i", "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s=44100:d=%g" % seconds,
                 "-c:v", video_codec, "-pix_fmt", "yuv420p", "-c:a", "aac", path)


class Driver:
    """bundled_convert.exe in its folder, run under wine; its output as records."""

    def __init__(self, exe, env):
        self.exe = exe
        self.env = env

    def run(self, *args, timeout=600):
        result = subprocess.run(["wine", self.exe, *args], env=self.env, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=timeout)
        records = []
        for line in result.stdout.decode("utf-8", "replace").replace("\r\n", "\n").splitlines():
            kind, _, rest = line.partition(" ")
            records.append((kind, rest))
        if result.returncode != 0:
            print(result.stderr.decode("utf-8", "replace"))
        return result.returncode, records


def values(records, kind):
    return [rest for k, rest in records if k == kind]


def probe(path):
    """Streams (type, codec and the formats that decide a player's view) and duration."""
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-of", "json", "-show_entries",
         "stream=codec_type,codec_name,profile,pix_fmt,width,height,sample_fmt,sample_rate,"
         "channels:format=duration", path],
        capture_output=True, text=True)
    if out.returncode != 0:
        return None
    data = json.loads(out.stdout)
    return data.get("streams", []), float(data.get("format", {}).get("duration", "nan"))


def reference_run(argv, win_input, linux_input, win_output, linux_output):
    """Linux's ffmpeg with the program's argument vector, its paths made Linux paths."""
    mapping = {win_input: linux_input, win_output: linux_output}
    args = [mapping.get(a, a) for a in argv[1:]]
    check(win_input in argv and win_output in argv,
          "arguments %r name neither %r nor %r" % (argv, win_input, win_output))
    linux_ffmpeg(*args)


def scenario_formats(driver, clip, root):
    status, records = driver.run("formats")
    formats = [v.split() for v in values(records, "FORMAT")]
    if not check(status == 0 and len(formats) > 0, "no formats listed (%r)" % records):
        return
    ref_dir = os.path.join(root, "linux outputs")
    os.makedirs(ref_dir)
    base = os.path.splitext(os.path.basename(clip))[0]
    for fmt, kind in formats:
        out_dir = os.path.join(root, "输出 " + fmt)
        os.makedirs(out_dir)  # as Start does
        status, records = driver.run("convert", fmt, windows_path(out_dir), windows_path(clip))
        outcome = values(records, "OUTCOME")
        if not check(outcome == ["converted"], "%s: outcome %r, %r" % (fmt, outcome, records)):
            continue
        output = os.path.join(out_dir, base + "." + fmt)
        reference = os.path.join(ref_dir, base + "." + fmt)
        argv = values(records, "ARGS")[0].split("\t")
        reference_run(argv, windows_path(clip), clip,
                      windows_path(out_dir) + "\\" + base + "." + fmt, reference)
        got, want = probe(output), probe(reference)
        if not check(got is not None, "%s: ffprobe can't read %s" % (fmt, output)):
            continue
        check(got[0] == want[0], "%s: streams %r, Linux's ffmpeg wrote %r" % (fmt, got[0], want[0]))
        check(abs(got[1] - CLIP_SECONDS) < 0.25, "%s: lasts %.3f s, not %g" % (fmt, got[1],
                                                                              CLIP_SECONDS))
        types = sorted(s["codec_type"] for s in got[0])
        expected_types = ["audio"] if kind == "audio" else ["audio", "video"]
        check(types == expected_types, "%s: stream types %r" % (fmt, types))
        print("%s: %s" % (fmt, ", ".join(s["codec_name"] for s in got[0])), flush=True)


def scenario_batch(driver, clip, root):
    broken = os.path.join(root, "素材 folder", "坏的 file.mp4")
    with open(broken, "wb") as f:
        f.write(b"\x00\x00\x00\x18ftypmp42" + os.urandom(4000))
    out_dir = os.path.join(root, "batch 输出")
    os.makedirs(out_dir)
    status, records = driver.run("convert", "mp3", windows_path(out_dir), windows_path(broken),
                                 windows_path(clip))
    check(values(records, "OUTCOME") == ["failed", "converted"],
          "batch: outcomes %r" % values(records, "OUTCOME"))
    check(values(records, "REPORT") == ["ffmpeg 失败：" + windows_path(broken)],
          "batch: reports %r" % values(records, "REPORT"))
    check(values(records, "STATUS") == ["所有文件已处理完成！（1 个文件失败）"],
          "batch: status %r" % values(records, "STATUS"))
    base = os.path.splitext(os.path.basename(clip))[0]
    check(probe(os.path.join(out_dir, base + ".mp3")) is not None, "batch: no mp3 after the failure")


def scenario_stop(driver, root):
    # Big enough that VP9 takes minutes for it; Stop comes a second after the start.
    long_clip = os.path.join(root, "素材 folder", "长 clip.mkv")
    make_clip(long_clip, "1920x1080", 10, "mpeg4")
    out_dir = os.path.join(root, "stop 输出")
    os.makedirs(out_dir)
    status, records = driver.run("stop", "webm", windows_path(out_dir), windows_path(long_clip))
    check(values(records, "OUTCOME") == ["stopped"], "stop: outcome %r" % records)
    check(values(records, "LEFT") == ["0"], "stop: ffmpeg.exe left running: %r" % records)
    check(values(records, "REPORT") == [], "stop: reported %r" % values(records, "REPORT"))


def scenario_long_paths(ffmpeg_exe, clip, root, env):
    """ffmpeg.exe reads and writes paths past 260 characters given as the user spells
    them: it makes them extended itself. Wine takes long paths without the prefix, so
    the conversion alone proves nothing; wine's trace of each CreateFileW call shows the
    names ffmpeg.exe hands Windows (their first 200 characters). ASCII names, which the
    trace prints as they are."""
    def deep(top):
        folder = os.path.join(root, top)
        while len(windows_path(folder)) <= 280:
            folder = os.path.join(folder, "level %03d of a deep music library" % len(folder))
        os.makedirs(folder)
        return folder
    source = os.path.join(deep("long source"), "a long clip.mp4")
    shutil.copy(clip, source)
    output = os.path.join(deep("long output"), "a long clip.mp3")
    traced = dict(env, WINEDEBUG="-all,trace+file")
    result = subprocess.run(["wine", ffmpeg_exe, "-nostdin", "-v", "error", "-i",
                             windows_path(source), "-vn", windows_path(output)],
                            env=traced, capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
    check(result.returncode == 0 and probe(output) is not None,
          "long paths: no mp3 (status %r)" % result.returncode)
    trace = result.stderr.decode("utf-8", "replace")
    for path in (source, output):
        opened = 'CreateFileW L"' + ("\\\\?\\" + windows_path(path)).replace("\\", "\\\\")[:150]
        check(opened in trace, "long paths: ffmpeg.exe did not open %s in extended form" % path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="bundled_convert.exe")
    parser.add_argument("--ffmpeg", required=True, help="the ffmpeg.exe to test")
    parser.add_argument("--prefix", required=True, help="the wine prefix")
    args = parser.parse_args()
    for tool in ("wine", "ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 77

    root = tempfile.mkdtemp(prefix="velqo-bundled-ffmpeg-")
    # No WINEPATH: only Windows' own folders are on wine's PATH. Console programs only:
    # no display, so no window can show.
    env = wine_env(args.prefix)
    env.pop("DISPLAY", None)
    try:
        program_dir = os.path.join(root, "程序 目录")
        os.makedirs(program_dir)
        shutil.copy(args.driver, program_dir)
        shutil.copy(args.ffmpeg, os.path.join(program_dir, "ffmpeg.exe"))
        driver = Driver(os.path.join(program_dir, os.path.basename(args.driver)), env)
        os.makedirs(os.path.join(root, "素材 folder"))
        clip = os.path.join(root, "素材 folder", "我的 视频.mp4")
        make_clip(clip, "320x240", CLIP_SECONDS, "libx264")
        scenario_formats(driver, clip, root)
        scenario_batch(driver, clip, root)
        scenario_stop(driver, root)
        scenario_long_paths(os.path.join(program_dir, "ffmpeg.exe"), clip, root, env)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
