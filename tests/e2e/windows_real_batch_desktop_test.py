#!/usr/bin/python3
"""The real velqo-convert.exe under wine, seen from the desktop during a batch: the
taskbar button's progress, the system kept awake, and the notice at the end.

The test has a wine prefix of its own, in which taskbar_recorder.dll (tests/support)
is registered for CLSID_TaskbarList in place of wine's own: the program loads it when
it asks for the taskbar, and it writes every ITaskbarList3 call into a log with its
arguments and window. Loaded, it also patches the program's import table, so that the
same log gets, in the order they happen: SetThreadExecutionState with its flags,
CreateProcessW (a converter started), Shell_NotifyIconW with the balloon's title, text
and flags and what wine's notification area (explorer's tray) answered, and
FlashWindowEx with its flags. The fake ffmpeg.exe converts; its own call log says in
which order it saw the files (a folder's order is the file system's).

Four program starts, a folder of files added through the real folder dialog each time:
  active       four files, the window in front throughout: NORMAL, 0, 25, 50, 75, 100,
               NOPROGRESS, all on the top-level window; ES_CONTINUOUS|ES_SYSTEM_REQUIRED
               before the first converter starts, ES_CONTINUOUS alone after the last
               ends; no balloon, no flashing
  away         four files, one failing, another window (notepad) in front when the
               batch ends: ERROR from the failed file's step on; the balloon taken by
               the notification area with "格式转换完成" and the status line's text;
               the button flashing (FLASHW_TRAY | FLASHW_TIMERNOFG); back in the window,
               the icon removed and the flashing stopped
  stopped      Stop in the middle: NOPROGRESS and the system allowed to sleep again,
               no balloon (the window is in front)
  no taskbar   the class refused, as on a Windows without it: no taskbar call, no
               error, the batch as always; the system kept awake and the balloon still
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, Widgets, answer_dialog, calls, check,  # noqa: E402
                         close_with_alt_f4, failure_lines, find_window, focus_moves_to,
                         is_open, keys, program_test_arguments, run_test,
                         start_with_fake_converter, wait_until, window_tree, windows_path,
                         xdotool)

TASKBAR_CLASS = r"HKLM\Software\Classes\CLSID\{56FDF344-FD6D-11d0-958A-006097C9A090}"
TITLE = "Velqo音视频格式转换工具 "
HOLD = "ES_CONTINUOUS|ES_SYSTEM_REQUIRED"
RELEASE = "ES_CONTINUOUS"
STATES = {"0x80000001": HOLD, "0x80000000": RELEASE}


def own_prefix(prefix, env, recorder):
    """The test's prefix, made at the first run, with the recorder registered for the
    taskbar list (wine's COM reads the machine's classes, HKLM)."""
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        print("making the wine prefix %s" % prefix, flush=True)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=600)
    server = windows_path(recorder)
    for words in (["/ve", "/d", server], ["/v", "ThreadingModel", "/d", "Apartment"]):
        status = subprocess.run(["wine", "reg", "add", TASKBAR_CLASS + r"\InprocServer32", *words,
                                 "/f"], env=env, capture_output=True, timeout=STUCK).returncode
        check(status == 0, "registering the recorder: status %r" % status)


class Log:
    """The recorder's log, a line each call."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def has(self, line):
        return line in self.lines()

    def taskbar(self):
        """The taskbar calls without their window."""
        return [" ".join(line.split()[1:4 if "Value" in line else 3])
                for line in self.lines() if line.startswith("taskbar ")]

    def windows(self):
        """The windows the progress calls named."""
        found = set()
        for line in self.lines():
            if line.startswith("taskbar SetProgress"):
                words = line.split(" ", 4 if "Value" in line else 3)
                found.add(words[-1])
        return found

    def awake(self):
        """The execution states set and the converters started, in order."""
        out = []
        for line in self.lines():
            if line.startswith("execution state "):
                out.append(STATES.get(line.split()[-1], line))
            elif line == "converter started":
                out.append("converter")
        return out

    def starting_with(self, prefix):
        return [line for line in self.lines() if line.startswith(prefix)]


def expected_taskbar(files, failed_at=None, stopped_after=None):
    """NORMAL and 0, then each file's step (ERROR first at the failed file's), then
    NOPROGRESS."""
    out = ["HrInit", "SetProgressState NORMAL", "SetProgressValue 0 100"]
    steps = files if stopped_after is None else stopped_after
    for done in range(1, steps + 1):
        if done == failed_at:
            out.append("SetProgressState ERROR")
        out.append("SetProgressValue %d 100" % round(done * 100 / files))
    return out + ["SetProgressState NOPROGRESS"]


def kept_awake_while_converting(log, converters):
    """Held before the first converter starts, released after the last, once each."""
    seen = log.awake()
    return check(seen == [HOLD] + ["converter"] * converters + [RELEASE],
                 "execution states and converters: %r" % seen)


def make_folder(root, names):
    folder = os.path.join(root, "素材 文件夹")
    os.makedirs(folder)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"clip")
    return folder


def fake_calls_inputs(log_dir):
    """The inputs the fake converter got, in the order it got them (its `calls` file:
    "<process id> <input>" a line)."""
    path = os.path.join(log_dir, "calls")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.split(" ", 1)[1].replace("\\", "/").rsplit("/", 1)[-1]
                for line in f.read().splitlines() if " " in line]


class Run:
    """One start of the program, with the recorder's log and its window's widgets."""

    def __init__(self, args, root, env, names, refuse=False):
        self.root = os.path.join(root, "run-%d" % len(os.listdir(root)))
        os.makedirs(self.root)
        self.log = Log(os.path.join(self.root, "desktop.log"))
        env = dict(env, VELQO_DESKTOP_LOG=windows_path(self.log.path))
        if refuse:
            env["VELQO_TASKBAR_REFUSE"] = "1"
        self.folder = make_folder(self.root, names)
        self.program, self.window, self.log_dir = start_with_fake_converter(
            args.portable, args.fake, self.root, env, mode="by-name")
        self.env = env
        self.ui = Widgets(window_tree(args.tree, env)) if self.window else None

    def start_batch(self):
        """The folder through 添加文件夹 and the real folder dialog, then 开始转换."""
        if not self.window:
            return False
        if not (focus_moves_to(self.window, self.ui, "Tab", "添加文件")
                and focus_moves_to(self.window, self.ui, "Tab", "添加文件夹")
                and answer_dialog(self.window, "选择文件夹", windows_path(self.folder),
                                  opener="space")
                and focus_moves_to(self.window, self.ui, "shift+Tab", "添加文件")
                and focus_moves_to(self.window, self.ui, "shift+Tab", "开始转换")):
            return False
        keys(self.window, "space")
        return check(wait_until(lambda: self.log.awake()[:1] == [HOLD], STUCK),
                     "the batch did not start")

    def wait_for_converter(self, name):
        return check(wait_until(lambda: name in fake_calls_inputs(self.log_dir), STUCK),
                     "the converter never got %s" % name)

    def release_held_file(self):
        with open(os.path.join(self.log_dir, "go"), "w"):
            pass

    def wait_for_end(self):
        return check(wait_until(lambda: RELEASE in self.log.awake(), STUCK),
                     "the batch did not end: %r" % self.log.lines())

    def close(self):
        close_with_alt_f4(self.program, self.window)
        self.program.kill()


def in_front(tree_exe, env):
    """Whether the program's window is Windows' foreground window (window_tree.exe)."""
    out = subprocess.run(["wine", tree_exe, "front", TITLE], env=env, capture_output=True,
                         text=True, timeout=STUCK).stdout
    return out.strip() == "front"


class OtherWindow:
    """Notepad in front: the user has gone to another window."""

    def __init__(self, env, tree_exe):
        self.process = subprocess.Popen(["wine", "notepad"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = find_window("Notepad")
        # Wine brings a new window to the front itself; moved beside the program's,
        # so that the click that comes back finds the program.
        if check(self.window, "notepad's window did not map"):
            xdotool("windowsize", self.window, "300", "200", check_status=False)
            xdotool("windowmove", "--sync", self.window, "900", "700", check_status=False)
            check(wait_until(lambda: not in_front(tree_exe, env), STUCK),
                  "the program's window stayed in front")

    def close(self):
        self.process.kill()
        self.process.wait()


def back_to(ui):
    """A click on the window's banner, as a user comes back: without a window manager,
    wine activates a window on a click, not on the X focus alone."""
    x, y = ui.banner.centre()
    xdotool("mousemove", str(x), str(y), "click", "1")


def active_batch(args, root, env):
    clips = ["片段 一.mp4", "片段 二.mp4", "片段 三.mp4", "片段 四.mp4"]
    run = Run(args, root, env, clips)
    if run.start_batch() and run.wait_for_end():
        check(run.log.taskbar() == expected_taskbar(4),
              "active: taskbar calls %r" % run.log.taskbar())
        check(all(w.startswith("top-level " + TITLE) for w in run.log.windows()),
              "active: the progress went to %r" % run.log.windows())
        kept_awake_while_converting(run.log, 4)
        check(not run.log.starting_with("notify") and not run.log.starting_with("flash"),
              "active: a notice with the window in front: %r" % run.log.lines())
        check(in_front(args.tree, env), "active: the window was not in front")
    run.close()


def balloon_lines(text):
    return ["notify ADD 1 icon=yes", "notify SETVERSION 1",
            "notify MODIFY 1 title=格式转换完成 text=%s flags=0x1" % text]


def notice_then_back(run, text, label):
    """The balloon and the flashing at the end; both gone once the window is back."""
    check(run.log.starting_with("notify") == balloon_lines(text),
          "%s: the notification area got %r" % (label, run.log.starting_with("notify")))
    flashes = run.log.starting_with("flash")
    check(len(flashes) == 1 and flashes[0].startswith("flash 0xe top-level " + TITLE),
          "%s: flashing %r" % (label, flashes))
    back_to(run.ui)
    check(wait_until(lambda: run.log.has("notify DELETE 1") and any(
        line.startswith("flash 0x0 top-level " + TITLE) for line in run.log.lines()), STUCK),
          "%s: back in the window, the icon and the flashing stayed: %r"
          % (label, run.log.lines()[-4:]))


def away_batch(args, root, env):
    run = Run(args, root, env, ["a.mp4", "b fail.mp4", "c hold.mp4", "d.mp4"])
    if run.start_batch() and run.wait_for_converter("c hold.mp4"):
        other = OtherWindow(env, args.tree)
        run.release_held_file()
        if run.wait_for_end():
            order = fake_calls_inputs(run.log_dir)
            failed_at = order.index("b fail.mp4") + 1
            check(run.log.taskbar() == expected_taskbar(4, failed_at=failed_at),
                  "away: taskbar calls %r for %r" % (run.log.taskbar(), order))
            kept_awake_while_converting(run.log, 4)
            notice_then_back(run, "所有文件已处理完成！（1 个文件失败）", "away")
        other.close()
    run.close()


def stopped_batch(args, root, env):
    run = Run(args, root, env, ["e1.mp4", "e2 hold.mp4", "e3.mp4"])
    if run.start_batch() and run.wait_for_converter("e2 hold.mp4"):
        if focus_moves_to(run.window, run.ui, "Tab", "停止"):
            keys(run.window, "space")
        if run.wait_for_end():
            done = fake_calls_inputs(run.log_dir).index("e2 hold.mp4") + 1
            check(run.log.taskbar() == expected_taskbar(3, stopped_after=done),
                  "stopped: taskbar calls %r" % run.log.taskbar())
            kept_awake_while_converting(run.log, done)
            check(not run.log.starting_with("notify"), "stopped: a notice with the window in "
                  "front: %r" % run.log.starting_with("notify"))
    run.release_held_file()
    run.close()


def without_taskbar(args, root, env):
    run = Run(args, root, env, ["f1.mp4", "f2 hold.mp4"], refuse=True)
    if run.start_batch() and run.wait_for_converter("f2 hold.mp4"):
        other = OtherWindow(env, args.tree)
        run.release_held_file()
        if run.wait_for_end():
            check(run.log.starting_with("taskbar") == ["taskbar refused"],
                  "no taskbar: %r" % run.log.starting_with("taskbar"))
            kept_awake_while_converting(run.log, 2)
            check(len(calls(run.log_dir)) == 2 and not failure_lines(run.program),
                  "no taskbar: the batch went otherwise: %r" % fake_calls_inputs(run.log_dir))
            check(not is_open("错误"), "no taskbar: an error box")
            notice_then_back(run, "所有文件已处理完成！", "no taskbar")
        other.close()
    run.close()


def body(args):
    def test(root, env):
        own_prefix(args.prefix, env, args.recorder)
        for scenario in (active_batch, away_batch, stopped_batch, without_taskbar):
            print("--- %s" % scenario.__name__, flush=True)
            scenario(args, root, env)
    return test


def main():
    args = program_test_arguments(drops=False, tree=True, extra=["recorder"])
    return run_test("windows_real_batch_desktop", args.prefix, body(args))


if __name__ == "__main__":
    sys.exit(main())
