"""Driving the real velqo-convert.exe under wine from outside, as the Windows program
tests do: wine's environment, the program as a child with its standard output kept, its
windows found and keys sent with xdotool, the fake converter's call logs read back, and
the checks that make up a test's verdict.
"""
import os
import shutil
import subprocess
import tempfile
import time

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAILED: " + message, flush=True)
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
    (ctest starts them through scripts/with-display.sh)."""
    display = os.environ.get("DISPLAY")
    if not display or display != os.environ.get("VELQO_PRIVATE_DISPLAY"):
        print("%s: no private X display (run it through scripts/with-display.sh)" % test_name)
        return False
    return True


def run_test(test_name, prefix, body):
    """Runs body(root, env) in a scratch folder of its own with wine's environment for
    the prefix, then ends the converters left running and removes the folder. Returns
    the test's exit status."""
    if not require_display(test_name):
        return 1
    root = tempfile.mkdtemp(prefix="velqo-%s-" % test_name)
    env = wine_env(prefix)
    try:
        body(root, env)
    finally:
        end_left_converters(env)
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


def xdotool(*args, check_status=True):
    result = subprocess.run(["timeout", "20", "xdotool", *args], capture_output=True, text=True)
    if check_status and result.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout.strip()


def find_window(name, timeout=60):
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
