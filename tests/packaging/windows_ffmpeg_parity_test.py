#!/usr/bin/python3
"""What the bundled ffmpeg.exe can read, against Debian's ffmpeg: the names of
`-decoders` and `-demuxers` of both. Every name one has and the other lacks must be in
LACKING below, with its reason (docs/windows.md lists the same); a difference not
there fails, and so does an entry that is no longer a difference, so the list stays
true in both directions.
  windows_ffmpeg_parity_test.py --ffmpeg FFMPEG_EXE --prefix WINEPREFIX
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import check, verdict, wine_env  # noqa: E402

HARDWARE = "hardware decoding (NVIDIA's, Intel's, V4L2 memory-to-memory), left out: " \
    "FFmpeg's own decoders decode the same streams"
OWN_DECODER = "FFmpeg's own decoder of the same codec is there"
# Names Debian's ffmpeg has and the bundled one lacks: (kind, name) -> reason.
LACKING = {}
for codec in ("av1", "h264", "hevc", "mjpeg", "mpeg1", "mpeg2", "mpeg4", "vc1", "vp8", "vp9"):
    LACKING[("decoder", codec + "_cuvid")] = HARDWARE
for codec in ("av1", "h264", "hevc", "mjpeg", "mpeg2", "vc1", "vp8", "vp9"):
    LACKING[("decoder", codec + "_qsv")] = HARDWARE
for codec in ("h263", "h264", "hevc", "mpeg1", "mpeg2", "mpeg4", "vc1", "vp8", "vp9"):
    LACKING[("decoder", codec + "_v4l2m2m")] = HARDWARE
LACKING.update({
    ("decoder", "libaom-av1"): "libdav1d decodes AV1 (as Debian's ffmpeg prefers it)",
    ("decoder", "libvpx"): OWN_DECODER + " (vp8)",
    ("decoder", "libvpx-vp9"): OWN_DECODER + " (vp9)",
    ("decoder", "libgsm"): OWN_DECODER + " (gsm)",
    ("decoder", "libgsm_ms"): OWN_DECODER + " (gsm_ms)",
    ("decoder", "libopenjpeg"): OWN_DECODER + " (jpeg2000)",
    ("decoder", "libspeex"): OWN_DECODER + " (speex)",
    ("decoder", "libjxl"): "JPEG XL stills: libjxl needs highway and brotli, C++ libraries "
                           "not built for Windows here",
    ("decoder", "librsvg"): "SVG drawings: librsvg needs cairo, pango, GLib and Rust",
    ("decoder", "libcodec2"): "codec2 (amateur radio speech): not built for Windows here",
    ("decoder", "libzvbi_teletextdec"): "DVB teletext subtitles: zvbi is not built for "
                                        "Windows here",
    ("demuxer", "libopenmpt"): "tracker music modules: libopenmpt is not built for Windows "
                               "here",
    ("demuxer", "libgme"): "game console music: game-music-emu is not built for Windows here",
    ("demuxer", "dash"): "DASH manifests: network streaming, and it needs libxml2",
    ("demuxer", "imf"): "IMF packages (studio masters): their XML is read by libxml2, not "
                        "built for Windows here",
})
# Devices, not files (libavdevice: capture and Linux's sound and video systems), and
# streaming protocols' demuxers: the program converts files.
for name in ("alsa", "fbdev", "iec61883", "jack", "kmsgrab", "lavfi", "libcdio", "libdc1394",
             "openal", "oss", "pulse", "video4linux2,v4l2", "x11grab"):
    LACKING[("demuxer", name)] = "a capture device, not a file"
for name in ("rtp", "rtsp", "sap", "sdp"):
    LACKING[("demuxer", name)] = "a network stream, not a file (the bundle has no network)"
# Names only the bundled ffmpeg.exe has: (kind, name) -> reason.
EXTRA = {}


def names(argv, env=None):
    """The names in a `-decoders` or `-demuxers` listing (after its `--` rule)."""
    out = subprocess.run(argv, env=env, capture_output=True, stdin=subprocess.DEVNULL)
    text = out.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    check(out.returncode == 0 and re.search(r"^ -+$", text, re.M),
          "%s: status %r, %r" % (argv, out.returncode, text[:300]))
    listing = re.split(r"^ -+$", text, maxsplit=1, flags=re.M)[-1]
    return {line.split()[1] for line in listing.splitlines() if len(line.split()) >= 2}


def compare(kind, debian, bundled):
    for name in sorted(debian - bundled):
        check((kind, name) in LACKING, "%s %s: Debian's ffmpeg has it, the bundled one lacks "
              "it, and no reason is listed" % (kind, name))
    for name in sorted(bundled - debian):
        check((kind, name) in EXTRA, "%s %s: only the bundled ffmpeg has it" % (kind, name))
    for (listed_kind, name), reason in sorted(LACKING.items()):
        if listed_kind == kind:
            check(name in debian and name not in bundled,
                  "%s %s is listed as lacking (%s), but it is no longer a difference" %
                  (kind, name, reason))
    for (listed_kind, name) in sorted(EXTRA):
        if listed_kind == kind:
            check(name in bundled and name not in debian,
                  "%s %s is listed as the bundle's own, but it is no longer a difference" %
                  (kind, name))
    print("%ss: Debian %d, bundled %d, %d lacking with their reasons" %
          (kind, len(debian), len(bundled), len(debian - bundled)), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ffmpeg", required=True, help="the bundled ffmpeg.exe")
    parser.add_argument("--prefix", required=True, help="the wine prefix")
    args = parser.parse_args()
    for tool in ("wine", "ffmpeg"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 77
    env = wine_env(args.prefix)
    env.pop("DISPLAY", None)
    for kind in ("decoder", "demuxer"):
        option = "-%ss" % kind
        compare(kind, names(["ffmpeg", "-hide_banner", option]),
                names(["wine", args.ffmpeg, "-hide_banner", option], env))
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
