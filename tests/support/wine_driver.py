"""Driving the real velqo-convert.exe under wine from outside, as the Windows program
tests do: wine's environment, the program as a child with its standard output kept, its
windows found and keys sent with xdotool, its widgets found as Windows sees them
(window_tree.exe) and read from the screen's pixels, drops from the GTK drag source,
text through the clipboard, the fake converter's call logs read back, and the checks
that make up a test's verdict (a failed one leaves a screenshot).
"""
import argparse
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

FAILURES = []
TEST_NAME = "wine_test"
# How long nothing may happen before a wait counts as a hang rather than a slow, loaded
# machine. A wait ends as soon as its state is there, so this only decides how late a
# fault fails, never whether a healthy run passes.
STUCK = 120
# How long a program test may run before it counts as hung and ends itself: inside the
# TIMEOUT that ctest gives these tests (600 s, the CMakeLists.txt of their layer), so
# that a hung test still ends its wine session instead of being killed with it running.
OWN_LIMIT = 540
HERE = os.path.dirname(os.path.abspath(__file__))
# Set once a focus wait has failed: the keys no longer reach the window (or the focus
# went where the test did not expect), so later focus waits fail at once instead of
# each taking STUCK.
FOCUS_LOST = []


def check(condition, message):
    """Records a failed check; the screen as it was then is kept beside the test's
    output (the current folder: ctest's build folder of the tests)."""
    if not condition:
        FAILURES.append(message)
        shot = os.path.abspath("%s-failure-%d.png" % (TEST_NAME, len(FAILURES)))
        subprocess.run(["import", "-window", "root", shot], capture_output=True, timeout=30)
        print("FAILED: %s (screen: %s)" % (message, shot), flush=True)
    return condition


def wine_env(prefix):
    """The environment a test starts wine in: its own prefix, UTF-8 file names also when
    the caller has no locale set, and no WINEPATH of the caller's."""
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEPREFIX=prefix,
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("WINEPATH", None)
    return env


def end_left_converters(env):
    """The converter the program left running is not its to stop; the test ends it."""
    subprocess.run(["wine", "taskkill", "/f", "/im", "ffmpeg.exe"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def require_display(test_name):
    """The tests find the program's windows by name: on a display of their own only
    (ctest starts them through scripts/lib/with-display.sh)."""
    display = os.environ.get("DISPLAY")
    if not display or display != os.environ.get("VELQO_PRIVATE_DISPLAY"):
        print("%s: no private X display (run it through scripts/lib/with-display.sh)" % test_name)
        return False
    return True


def end_session(env):
    """Ends the prefix's wine session, if one lingers from an earlier test. Its desktop
    process, which carries the clipboard and picks the display driver, sits on that
    test's display, gone by now: a program that joined the session once never mapped
    its window. The program tests run alone (RUN_SERIAL), so no other test loses its
    session."""
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)


class Hung(Exception):
    pass


def give_up(signum, _frame):
    raise Hung("signal %d" % signum)


def run_test(test_name, prefix, body):
    """Runs body(root, env) in a scratch folder of its own with wine's environment for
    the prefix, in a wine session of the test's own, then ends the converters left
    running, the session and the folder. A test still running after OWN_LIMIT, or
    asked to end (SIGTERM), fails and cleans up the same way: the next test finds no
    program of this one's left in the prefix. Returns the test's exit status."""
    global TEST_NAME
    TEST_NAME = test_name
    if not require_display(test_name):
        return 1
    root = tempfile.mkdtemp(prefix="velqo-%s-" % test_name)
    env = wine_env(prefix)
    end_session(env)
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.alarm(OWN_LIMIT)
    try:
        body(root, env)
    except Hung as hung:
        check(False, "the test hung (%s) and was ended" % hung)
    finally:
        signal.alarm(0)
        end_left_converters(env)
        end_session(env)
        shutil.rmtree(root, ignore_errors=True)
    return verdict()


def verdict():
    """The test's exit status, after saying how many checks failed."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


def wait_until(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def end_child(process, timeout):
    """A helper that reads its standard input ends when it closes; one that doesn't in
    time is killed."""
    process.stdin.close()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def xdotool(*args, check_status=True):
    result = subprocess.run(["timeout", "20", "xdotool", *args], capture_output=True, text=True)
    if check_status and result.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout.strip()


def find_window(name, timeout=STUCK):
    def search():
        out = xdotool("search", "--onlyvisible", "--name", name, check_status=False)
        return out.splitlines()[0] if out else ""
    return wait_until(search, timeout, 0.3)


def keys(window, *names):
    xdotool("windowactivate", "--sync", window, check_status=False)
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--delay", "80", *names)


def windows_path(path):
    """Wine's drive Z: is the root of the Linux tree."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def parse_records(data):
    out = []
    while data:
        colon = data.index(b":")
        length = int(data[:colon])
        out.append(data[colon + 1:colon + 1 + length].decode("utf-8"))
        data = data[colon + 1 + length:]
    return out


def calls(log_dir):
    """Each logged call: pid, own path, console window, then its arguments."""
    found = []
    for name in sorted(os.listdir(log_dir)):
        if name.endswith(".log"):
            with open(os.path.join(log_dir, name), "rb") as f:
                found.append(parse_records(f.read()))
    return found


def banner_drawn(window):
    """True once the window shows its green title banner: its event loop runs."""
    out = subprocess.run(["import", "-window", window, "-crop", "1x1+10+10", "txt:-"],
                         capture_output=True, text=True).stdout
    return "#4CAF50" in out.upper() or "(76,175,80)" in out


def program_test_arguments(drops=True, tree=False, extra=()):
    """The command line every program test takes from the CMakeLists.txt of its layer, its
    paths made absolute: the portable folder, the fake converter, the wine prefix, with
    drops the window-tree reader and the drag source, with tree the reader alone, and the
    test's own (extra)."""
    parser = argparse.ArgumentParser()
    paths = ["portable", "fake", "prefix"] + (["tree", "drag_source"] if drops else
                                              ["tree"] if tree else [])
    paths += list(extra)
    for name in paths:
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    parser.add_argument("--screenshot", help="also save the screen as this PNG at the end")
    args = parser.parse_args()
    for name in paths:
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def close_with_alt_f4(program, window, screenshot_path=None):
    """Closes the program's window as a user does and checks that it ends with status 0;
    first keeps the screen as a PNG when asked to."""
    if screenshot_path:
        subprocess.run(["import", "-window", "root", screenshot_path])
    keys(window, "alt+F4")
    status = program.wait(STUCK)
    check(status == 0, "exit status %r after Alt+F4" % status)


class Program:
    def __init__(self, exe, cwd, env, out_path):
        self.out_path = out_path
        self.out = open(out_path, "wb")
        self.process = subprocess.Popen(["wine", exe], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=subprocess.DEVNULL)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output(self):
        self.out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.out.close()


def start_with_fake_converter(portable, fake, root, env, mode="exit=1"):
    """The program from a copy of its portable folder without the folder's own
    ffmpeg.exe, which would be found first, so that the fake on PATH runs, in `mode`,
    logging each call into root/calls; started in root/cwd, where nothing may be written.
    Returns the program, its window (empty when it did not map) and the log folder."""
    log_dir = os.path.join(root, "calls")
    cwd = os.path.join(root, "cwd")
    install = os.path.join(root, "portable")
    os.makedirs(log_dir)
    os.makedirs(cwd)
    shutil.copytree(portable, install, ignore=shutil.ignore_patterns("ffmpeg.exe"))
    env = dict(env, VELQO_FAKE_MODE=mode, VELQO_FAKE_LOG_DIR=windows_path(log_dir),
               WINEPATH=windows_path(os.path.dirname(fake)))
    program = Program(os.path.join(install, "velqo-convert.exe"), cwd, env,
                      os.path.join(root, "program.out"))
    window = find_window("^Velqo音视频格式转换工具 ")
    if window and not check(wait_until(lambda: banner_drawn(window), STUCK),
                            "the window was not drawn"):
        window = ""
    return program, window, log_dir


def failure_lines(program):
    """The program's "ffmpeg 失败：" lines so far: with a fake converter that fails
    every file, one per file, in the batch's order."""
    return [line for line in program.output().replace("\r\n", "\n").split("\n")
            if line.startswith("ffmpeg 失败：")]


# --- The program's widgets, as Windows sees them -----------------------------------

class Box:
    """A window's rectangle on the screen, and the boxes of its child windows."""

    def __init__(self, left, top, width, height):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.children = []

    def centre(self):
        return self.left + self.width // 2, self.top + self.height // 2

    def inset(self, by):
        return Box(self.left + by, self.top + by, self.width - 2 * by, self.height - 2 * by)

    def by_top(self):
        return sorted(self.children, key=lambda box: box.top)

    def by_left(self):
        return sorted(self.children, key=lambda box: box.left)


def window_tree(tree_exe, env):
    """The program's window and its descendants, from window_tree.exe's pre-order."""
    out = subprocess.run(["wine", tree_exe, "tree", "Velqo音视频格式转换工具 "], env=env,
                         capture_output=True, text=True, timeout=120).stdout
    stack = []
    root = None
    for line in out.splitlines():
        depth, left, top, width, height = (int(word) for word in line.split())
        box = Box(left, top, width, height)
        del stack[depth:]
        if stack:
            stack[-1].children.append(box)
        else:
            root = box
        stack.append(box)
    return root


class MsaaClient:
    """msaa_client.exe under wine: a screen reader's calls, one run of it a question."""

    def __init__(self, exe, env):
        self.exe, self.env = exe, env

    def run(self, *words):
        result = subprocess.run(["wine", self.exe, *words], env=self.env, capture_output=True,
                                timeout=STUCK)
        return result.returncode, result.stdout.decode("utf-8", "replace").splitlines()


class Widgets:
    """The widgets the tests aim at, found by the window's layout: the main window's
    rows top to bottom are the banner, the tip, the list buttons, the list group, the
    output row, the options, the progress group, the control buttons and the footer."""

    def __init__(self, root):
        main = root
        while main is not None and len(main.children) < 9:
            main = main.children[0] if main.children else None
        if main is None:
            raise RuntimeError("the window's rows were not found")
        rows = main.by_top()
        self.banner = rows[0]
        self.add_file, self.add_dir, self.remove_selected, self.clear_list = rows[2].by_left()
        self.file_list = rows[3].children[0]
        _, _, self.out_entry, self.change = rows[4].by_left()
        # The check box sits in a frame that draws its focus ring (the wider window).
        _, self.format, *open_after = rows[5].by_left()
        self.open_after = max(open_after, key=lambda box: box.width)
        self.status = rows[6].by_top()[1]
        self.start, self.stop = rows[7].by_left()
        self.window = root

    def in_tab_order(self):
        """The controls by name, in the order Tab visits them (Stop only when enabled)."""
        return [("添加文件", self.add_file), ("添加文件夹", self.add_dir),
                ("移除选中", self.remove_selected), ("清空列表", self.clear_list),
                ("file_list", self.file_list), ("out_entry", self.out_entry),
                ("更改...", self.change), ("format", self.format),
                ("open_after", self.open_after), ("开始转换", self.start), ("停止", self.stop)]


# --- The screen's pixels --------------------------------------------------------------

def screenshot():
    """The screen as rows of RGB bytes."""
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                         timeout=30).stdout
    # P6, width, height, maximum, then the pixels
    fields = ppm.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def region(shot, box):
    return [row[box.left * 3:(box.left + box.width) * 3]
            for row in shot[box.top:box.top + box.height]]


def pixel(shot, x, y):
    """"#RRGGBB" at the screen point (x, y)."""
    return "#%02X%02X%02X" % tuple(shot[y][x * 3:x * 3 + 3])


def text_spans(shot, box):
    """The lines of text inside box, as (first, last) screen rows: runs of pixel rows
    that differ from its background (the colour of its bottom left pixel, below the
    last line) by more than anti-aliasing's faint edges."""
    rows = region(shot, box)
    background = rows[-1][0:3]

    def inked(row):
        for x in range(0, len(row), 3):
            if sum(abs(row[x + i] - background[i]) for i in range(3)) > 240:
                return True
        return False

    spans = []
    for y, row in enumerate(rows):
        if not inked(row):
            continue
        if spans and spans[-1][1] == box.top + y - 1:
            spans[-1] = (spans[-1][0], box.top + y)
        else:
            spans.append((box.top + y, box.top + y))
    return spans


def text_lines(shot, box):
    return len(text_spans(shot, box))


# --- What the window shows ------------------------------------------------------------

# The ring round the focused control (the drop-down: its field).
FOCUS_RING = "#005A9E"


def edge_points(box):
    """Two pixels deep at the middle of each of the box's four edges."""
    x, y = box.centre()
    right, bottom = box.left + box.width - 1, box.top + box.height - 1
    return [point for depth in (0, 1) for point in
            ((box.left + depth, y), (right - depth, y), (x, box.top + depth), (x, bottom - depth))]


def shows_focus(shot, name, box):
    if name == "format":
        # Windows' themes fill only the field's focus part, a good part of its width.
        y = box.centre()[1]
        filled = sum(pixel(shot, x, y) == FOCUS_RING for x in range(box.left, box.left + box.width))
        return filled >= box.width // 4
    return all(pixel(shot, x, y) == FOCUS_RING for x, y in edge_points(box))


def focused_controls(ui):
    """The names of the controls that show the focus on the screen now."""
    shot = screenshot()
    return [name for name, box in ui.in_tab_order() if shows_focus(shot, name, box)]


def focus_moves_to(window, ui, key, name):
    """Presses key and waits until `name`, and no other control, shows the focus. The
    wait ends as soon as the answer is known: the focus shows on one control other than
    where it was, and stays there, is a wrong move; after one focus wait has failed,
    the later ones fail at once."""
    if FOCUS_LOST:
        return check(False, "after %s the focus should show on %s (not looked for: %s)"
                     % (key, name, FOCUS_LOST[0]))
    before = focused_controls(ui)
    keys(window, key)

    def settled():
        now = focused_controls(ui)
        if now == [name]:
            return now
        moved_elsewhere = len(now) == 1 and now != before
        # Seen twice, a tenth of a second apart: a ring being redrawn is not an answer.
        if moved_elsewhere:
            time.sleep(0.1)
            if focused_controls(ui) == now:
                return now
        return None

    seen = wait_until(settled, STUCK)
    if seen == [name]:
        return True
    shown = seen or focused_controls(ui)
    FOCUS_LOST.append("the focus went to %r after %s, not to %s" % (shown, key, name))
    return check(False, "after %s the focus shows on %r, not on %s alone" % (key, shown, name))


def rows_shown(ui):
    """The list's lines of text on the screen, as (first, last) screen rows."""
    return text_spans(screenshot(), ui.file_list.inset(4))


def batch_done(ui):
    """Start enabled again and Stop disabled: only an enabled button writes in white."""
    shot = screenshot()

    def writes_white(box):
        return any(pixel(shot, x, y) == "#FFFFFF" for y in range(box.top, box.top + box.height)
                   for x in range(box.left, box.left + box.width, 2))
    return writes_white(ui.start) and not writes_white(ui.stop)


# --- Drops and the clipboard ----------------------------------------------------------

def drag(drag_source, paths, target, source_at):
    """Drags paths from the GTK drag source (tests/support/drag_source.py) at source_at onto
    the screen point target."""
    sx, sy = source_at
    source = subprocess.Popen(["/usr/bin/python3", drag_source, str(sx), str(sy), *paths],
                              stdout=subprocess.PIPE)
    try:
        ready, _, _ = select.select([source.stdout], [], [], 20)
        if not check(ready and b"ready" in source.stdout.readline(),
                     "the drag source did not start"):
            return
        x, y = target
        xdotool("mousemove", str(sx + 50), str(sy + 30), "mousedown", "1", "sleep", "0.3",
                "mousemove", str(sx + 60), str(sy + 40), "sleep", "0.2",
                "mousemove", str((sx + x) // 2), str((sy + y) // 2), "sleep", "0.2",
                "mousemove", str(x - 4), str(y - 2), "sleep", "0.3",
                "mousemove", str(x), str(y), "sleep", "0.5", "mouseup", "1")
        try:
            source.wait(10)
        except subprocess.TimeoutExpired:
            pass
    finally:
        if source.poll() is None:
            source.kill()
            source.wait()


def drop_onto(drag_source, paths, target, source_at, arrived):
    """Drags paths onto target until arrived() tells the drop came. On a busy machine
    a drag now and then ends without a drop (the drag's steps are timed, not awaited);
    drag() returns only once the source has left, and no drop can come from it after
    that, so another drag can't make a second one."""
    for _ in range(3):
        drag(drag_source, paths, target, source_at)
        if wait_until(arrived, 20):
            return True
        print("the drop did not arrive; dragging again", flush=True)
    return False


def drag_source_place(ui):
    """Where the drag source's window goes: right of the program's window."""
    return (min(ui.window.left + ui.window.width + 40, 1280 - 140), 40)


def open_dialog(title):
    """The dialog window of that title once it is open and has drawn itself (two
    pictures of it alike): keys sent before that can be lost."""
    dialog = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^%s$" % title,
                                        check_status=False).split(), 30)
    if not dialog:
        return ""
    picture = []

    def settled():
        now = subprocess.run(["import", "-window", dialog[0], "-depth", "8", "rgb:-"],
                             capture_output=True).stdout
        alike = bool(now) and now == (picture[-1] if picture else None)
        picture.append(now)
        return alike
    wait_until(settled, 20, 0.3)
    return dialog[0]


def is_open(title):
    return bool(xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check_status=False))


def answer_dialog(window, title, path, opener="Return"):
    """The key `opener` on the focused button opens the dialog (None: it is opened
    already, or opening by other means); the path pasted into its
    name field (typed keys can lose Chinese characters), Return. Pasted and confirmed
    again only while the dialog is still open well after a Return (one that reaches the
    program's window presses its focused button)."""
    if opener:
        keys(window, opener)
    dialog = open_dialog(title)
    if not check(dialog, "the dialog %s did not open" % title):
        return False
    with OfferedText(path):
        for _ in range(3):
            xdotool("windowfocus", "--sync", dialog, check_status=False)
            xdotool("key", "--delay", "80", "ctrl+a", "ctrl+v", "Return", check_status=False)
            if wait_until(lambda: not is_open(title), 10):
                break
    return check(not is_open(title), "the dialog %s did not close" % title)


def add_files_and_start(window, files):
    """As a user with a keyboard: Tab to 添加文件; for each file, space opens the real
    file dialog and the path goes into it; then shift+Tab (round to the end of the
    window, where Stop is disabled) to 开始转换, space."""
    keys(window, "Tab")
    for path in files:
        if not answer_dialog(window, "选择文件", windows_path(path), opener="space"):
            return False
    keys(window, "shift+Tab", "space")
    return True


def clipboard_text():
    """The clipboard's text; empty when none is there or its owner does not answer."""
    try:
        return subprocess.run(["/usr/bin/python3", os.path.join(HERE, "clipboard.py"), "read"],
                              capture_output=True, text=True, timeout=5).stdout
    except subprocess.TimeoutExpired:
        return ""


class OfferedText:
    """Text held on the clipboard while the block runs (pasted with Ctrl+V)."""

    def __init__(self, text):
        self.text = text

    def __enter__(self):
        self.owner = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "clipboard.py"),
                                       "offer", self.text], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.owner.stdout], [], [], 20)
        if not (ready and b"ready" in self.owner.stdout.readline()):
            self.__exit__()
            raise RuntimeError("the clipboard could not be taken")
        return self

    def __exit__(self, *_):
        end_child(self.owner, 10)


def copied_text(window):
    """What the focused widget copies (Ctrl+/ selects all of it, Ctrl+C copies): for the
    list its rows, one a line; for the entry its text. A marker is held on the clipboard
    meanwhile, so the text read is the copy's, not an earlier one. Now and then a copy
    does not reach the X clipboard (the marker stays, or no answer comes): wine carries
    the clipboard between X and Windows in a thread of its own. So the copy is made again
    until it shows; making it again changes nothing."""
    marker = "velqo-marker-%d" % time.monotonic_ns()

    def fresh():
        text = clipboard_text()
        return text if text not in ("", marker) else None
    with OfferedText(marker):
        wait_until(lambda: clipboard_text() == marker, 10)
        for _ in range(5):
            keys(window, "ctrl+slash", "ctrl+c")
            text = wait_until(fresh, 4)
            if text:
                return text
    return ""
