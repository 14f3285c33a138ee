#!/usr/bin/python3
"""The ffmpeg.exe the Windows program carries, run under wine by the program's own
batch (bundled_convert.exe, beside it in a folder with blanks and Chinese characters,
nothing on PATH), on clips made by Linux's ffmpeg at test time; judged by
Linux's ffprobe against what Linux's ffmpeg writes from the same clip with the same
argument vector:

  formats  each of the program's formats: the same streams with the same codecs and
           formats as Linux's output, the clip's duration, no video in audio formats;
  batch    a corrupt file fails (reported, counted as one failed file in the batch's
           last status) and the next file still converts;
  stop     Stop during a long conversion ends ffmpeg.exe: none is left running, the
           batch ends stopped;
  long_paths  ffmpeg.exe alone, on folders past 280 characters: it opens both paths in
           extended-length form itself (wine's trace of CreateFileW);
  inputs   inputs as users have them (AV1 from libaom and SVT-AV1 in mp4, webm and mkv,
           8 and 10 bit, HEVC 10 bit, VP8, MPEG-2 in TS, ProRes, 5.1 AAC, 24-bit FLAC,
           a film with subtitles), each converted into every format in one batch per
           format: the same streams (type, codec, pixel format, channels) as Linux's.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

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
        ended = values(records, "STATUS")
        if not check(ended == ["所有文件已处理完成！"] and not values(records, "REPORT"),
                     "%s: the batch ended %r, %r" % (fmt, ended, records)):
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
    check(values(records, "PROGRESS") == ["50", "100"],
          "batch: progress %r" % values(records, "PROGRESS"))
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
    check(values(records, "STATUS") == ["已停止。"], "stop: the batch ended %r" % records)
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


# Inputs as users have them, made by Linux's ffmpeg: each a file name (the stems
# differ: the outputs of one batch share a folder) and the options that make it. Tiny
# (1 s, 160x96 at 10 fps) so that the whole matrix stays cheap.
VIDEO = ["-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10:duration=1"]
STEREO = ["-f", "lavfi", "-i", "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s=48000:d=1"]
SURROUND = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
            "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"]
AOM = ["-c:v", "libaom-av1", "-cpu-used", "8"]
SVT = ["-c:v", "libsvtav1", "-preset", "12"]
INPUTS = [
    ("av1 aom 8.mp4", VIDEO + STEREO + AOM + ["-pix_fmt", "yuv420p", "-c:a", "aac"]),
    ("av1 aom 8 web.webm", VIDEO + STEREO + AOM + ["-pix_fmt", "yuv420p", "-c:a", "libopus"]),
    ("av1 aom 10.mkv", VIDEO + STEREO + AOM + ["-pix_fmt", "yuv420p10le", "-c:a", "libopus"]),
    ("av1 svt 10.mp4", VIDEO + STEREO + SVT + ["-pix_fmt", "yuv420p10le", "-c:a", "aac"]),
    ("av1 svt 10 web.webm", VIDEO + STEREO + SVT + ["-pix_fmt", "yuv420p10le",
                                                    "-c:a", "libopus"]),
    ("av1 svt 8.mkv", VIDEO + STEREO + SVT + ["-pix_fmt", "yuv420p", "-c:a", "flac"]),
    ("hevc 10.mkv", VIDEO + STEREO + ["-c:v", "libx265", "-x265-params", "log-level=error",
                                      "-pix_fmt", "yuv420p10le", "-c:a", "aac"]),
    ("vp8.webm", VIDEO + STEREO + ["-c:v", "libvpx", "-c:a", "libvorbis"]),
    ("mpeg2.ts", VIDEO + STEREO + ["-c:v", "mpeg2video", "-c:a", "mp2"]),
    ("prores.mov", VIDEO + STEREO + ["-c:v", "prores_ks", "-c:a", "pcm_s24le"]),
    ("surround.m4a", SURROUND + ["-c:a", "aac"]),
    ("hires.flac", ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000:duration=1",
                    "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"]),
]


def make_inputs(folder):
    """The inputs, made side by side; a film with subtitles from an SRT file."""
    srt = os.path.join(folder, "subtitles.srt")
    with open(srt, "w") as f:
        f.write("1\n00:00:00,000 --> 00:00:00,900\n字幕 one\n")
    jobs = [(name, ["ffmpeg", "-nostdin", "-v", "error", "-y", *options,
                    os.path.join(folder, name)]) for name, options in INPUTS]
    jobs.append(("film subtitles.mkv", ["ffmpeg", "-nostdin", "-v", "error", "-y", *VIDEO,
                                        *STEREO, "-i", srt, "-map", "0", "-map", "1", "-map", "2",
                                        "-c:v", "libx264", "-c:a", "aac", "-c:s", "srt",
                                        os.path.join(folder, "film subtitles.mkv")]))
    running = [(name, subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)) for name, argv in jobs]
    names = []
    for name, process in running:
        _, err = process.communicate()
        if check(process.returncode == 0, "inputs: Linux's ffmpeg can't make %s: %s" %
                 (name, err.decode("utf-8", "replace")[-500:])):
            names.append(name)
    os.remove(srt)
    return names


def stream_view(streams):
    """What decides whether a conversion kept the input: each stream's type, codec,
    pixel format and channels."""
    return [(s.get("codec_type"), s.get("codec_name"), s.get("pix_fmt"), s.get("channels"))
            for s in streams]


def scenario_inputs(driver, root):
    started = time.monotonic()
    folder = os.path.join(root, "用户 inputs")
    os.makedirs(folder)
    inputs = [os.path.join(folder, name) for name in make_inputs(folder)]
    made = time.monotonic()
    status, records = driver.run("formats")
    formats = [v.split()[0] for v in values(records, "FORMAT")]
    ref_dir = os.path.join(root, "inputs linux")
    os.makedirs(ref_dir)
    # Linux's conversions run beside the next format's batch under wine.
    pending = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for fmt in formats:
            out_dir = os.path.join(root, "inputs 输出 " + fmt)
            os.makedirs(out_dir)
            status, records = driver.run("convert", fmt, windows_path(out_dir),
                                         *[windows_path(p) for p in inputs])
            argvs = [a.split("\t") for a in values(records, "ARGS")]
            failed = values(records, "REPORT")
            check(values(records, "STATUS") == ["所有文件已处理完成！"],
                  "inputs %s: the batch ended %r, failed %r" % (fmt, values(records, "STATUS"),
                                                               failed))
            if not check(len(argvs) == len(inputs), "inputs %s: %r" % (fmt, records)):
                continue
            for path, argv in zip(inputs, argvs):
                outcome = ("failed" if "ffmpeg 失败：" + windows_path(path) in failed
                           else "converted")
                base = os.path.splitext(os.path.basename(path))[0]
                reference = os.path.join(ref_dir, base + "." + fmt)
                job = pool.submit(reference_run, argv, windows_path(path), path,
                                  windows_path(out_dir) + "\\" + base + "." + fmt, reference)
                pending.append((path, fmt, outcome, os.path.join(out_dir, base + "." + fmt),
                                reference, job))
    for path, fmt, outcome, output, reference, job in pending:
        name = os.path.basename(path)
        job.result()
        if not check(outcome == "converted", "inputs: %s into %s: %s" % (name, fmt, outcome)):
            continue
        got, want = probe(output), probe(reference)
        if check(got is not None, "inputs: %s into %s: ffprobe can't read it" % (name, fmt)):
            check(stream_view(got[0]) == stream_view(want[0]),
                  "inputs: %s into %s: streams %r, Linux's ffmpeg wrote %r" %
                  (name, fmt, stream_view(got[0]), stream_view(want[0])))
    print("inputs: %d inputs into %d formats; making them %.1f s, converting %.1f s" %
          (len(inputs), len(formats), made - started, time.monotonic() - made), flush=True)


SCENARIOS = ("formats", "batch", "stop", "long_paths", "inputs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="bundled_convert.exe")
    parser.add_argument("--ffmpeg", required=True, help="the ffmpeg.exe to test")
    parser.add_argument("--prefix", required=True, help="the wine prefix")
    parser.add_argument("--scenarios", default=",".join(SCENARIOS[:4]),
                        help="comma-separated, of " + ", ".join(SCENARIOS))
    args = parser.parse_args()
    scenarios = args.scenarios.split(",")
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
        if "formats" in scenarios or "batch" in scenarios:
            make_clip(clip, "320x240", CLIP_SECONDS, "libx264")
        if "formats" in scenarios:
            scenario_formats(driver, clip, root)
        if "batch" in scenarios:
            scenario_batch(driver, clip, root)
        if "stop" in scenarios:
            scenario_stop(driver, root)
        if "inputs" in scenarios:
            scenario_inputs(driver, root)
        if "long_paths" in scenarios:
            if not os.path.exists(clip):
                make_clip(clip, "320x240", CLIP_SECONDS, "libx264")
            scenario_long_paths(os.path.join(program_dir, "ffmpeg.exe"), clip, root, env)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
