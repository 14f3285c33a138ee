#!/usr/bin/python3
"""The real velqo-convert.exe under wine as a screen reader sees it: msaa_client.exe,
another process, reads the window through Active Accessibility (oleacc's
AccessibleObjectFromWindow, AccessibleChildren and the IAccessible accessors; the
program answers WM_GETOBJECT with its own objects, which COM carries across), does
their default actions and follows the window's WinEvents (SetWinEventHook).

One run of the program, with a fake ffmpeg.exe that holds its first file until told:
  the tree     every control of the window in its visual order, with its role, name,
               states, value and default action (the table below); where it is on
               the screen, inside the window
  focus        Tab by Tab through the controls: a focus event names each; accFocus
               names the focused one
  actions      添加文件 pressed by its action opens the file dialog (two files come in:
               two rows, the proposal in the output field, a reorder event); a row
               selected by accSelect (selection event, accSelection); the check box
               toggled by its action (state event, checked, then unchecked); a format
               chosen among the drop-down's twelve (value event)
  a batch      开始转换 pressed: Stop enabled and Start not (state events), the status
               line's name events ("转换中：…", then the completion), the progress
               bar's value up to 100%
  清空列表      pressed by its action: the list has no rows
  错误          开始转换 with no rows: Windows' own message box, found by its title
  a long list  40 files dropped onto the list (a reorder event, not one a row): read by
               index, its rows are the files in order; the rows in view are one run
               from the top, each inside the list, and the rest offscreen (not
               invisible); after Control+End the run ends at the last row, the first
               rows are offscreen, the rows read by index are still the files, and the
               point in the last row's place hits that row; the last row's selection
               event, and the selection-add of the row accSelect adds, name their rows
"""
import os
import subprocess
import sys
import threading

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_driver import (STUCK, MsaaClient, answer_dialog, check, close_with_alt_f4,  # noqa: E402
                         drop_onto, end_child, is_open, keys, open_dialog,
                         program_test_arguments, run_test, start_with_fake_converter, wait_until,
                         windows_path)

TITLE = "Velqo音视频格式转换工具 "
TIP = "拖入 文件 或 文件夹 到下方列表；或使用按钮添加。\\n添加后将自动生成输出目录（可修改）。"
FORMATS = ["mp4", "avi", "mov", "mkv", "flv", "webm", "mp3", "wav", "m4a", "aac", "flac", "ogg"]

# The window's controls in their visual order, as (role, name); the tree may hold
# other nodes between them (the rows' frames), never these in another order.
TABLE = [
    ("static text", "格式互转工具"),
    ("static text", TIP),
    ("push button", "添加文件"),
    ("push button", "添加文件夹"),
    ("push button", "移除选中"),
    ("push button", "清空列表"),
    ("grouping", "拖入/显示区"),
    ("list", "拖入/显示区"),
    ("static text", "输出目录："),
    ("static text", "（可拖入文件夹）"),
    ("text", "输出目录："),
    ("push button", "更改..."),
    ("static text", "输出格式："),
    ("combo box", "输出格式："),
    ("check box", "转换完成后打开输出目录"),
    ("grouping", "转换进度"),
    ("progress bar", "转换进度"),
    ("static text", "待机…"),
    ("push button", "开始转换"),
    ("push button", "停止"),
]

# Tab's order (Stop is disabled until a batch runs), as the nodes' names.
TAB_ORDER = ["添加文件", "添加文件夹", "移除选中", "清空列表", "拖入/显示区", "输出目录：",
             "更改...", "输出格式：", "转换完成后打开输出目录", "开始转换"]


class Node:
    """A line of msaa_client.exe: depth, role, name, value, states, default action,
    description, location."""

    def __init__(self, line):
        fields = line.split("\t")
        self.depth = int(fields[0])
        self.role, self.name, self.value = fields[1], fields[2], fields[3]
        self.states = set(filter(None, fields[4].split(",")))
        self.action, self.description = fields[5], fields[6]
        self.left, self.top, self.width, self.height = (int(n) for n in fields[7].split())
        self.children = []

    def __repr__(self):
        return "%s %r value %r states %s" % (self.role, self.name, self.value,
                                             ",".join(sorted(self.states)))


class Client(MsaaClient):
    def tree(self, title=TITLE):
        """The nodes in pre-order, each with its children."""
        status, lines = self.run("tree", title)
        if not check(status == 0 and lines, "tree of %r: %r" % (title, lines)):
            return []
        nodes, stack = [], []
        for line in lines:
            node = Node(line)
            del stack[node.depth:]
            if stack:
                stack[-1].children.append(node)
            stack.append(node)
            nodes.append(node)
        return nodes

    def act(self, verb, name, title=TITLE):
        status, lines = self.run(verb, title, name)
        return check(status == 0, "%s %r: %r" % (verb, name, lines))

    def focus(self):
        status, lines = self.run("focus", TITLE)
        return Node(lines[1]) if status == 0 and len(lines) > 1 else None

    def rows(self, first, count):
        """The list's row count and its rows [first, first + count), each read by its
        index."""
        status, lines = self.run("rows", TITLE, str(first), str(count))
        if not check(status == 0 and lines and lines[0].startswith("count "),
                     "rows of the list: %r" % lines[:3]):
            return 0, []
        return int(lines[0].split()[1]), [Node(line) for line in lines[1:]]

    def at(self, x, y):
        """The node at that point of the screen (accHitTest from the window down)."""
        status, lines = self.run("at", TITLE, str(x), str(y))
        return Node(lines[0]) if status == 0 and lines and "\t" in lines[0] else None

    def selection(self, name, role):
        status, lines = self.run("selection", TITLE, name, role)
        return [Node(line) for line in lines[:-1]] if status == 0 else []


class Events:
    """msaa_client.exe watch: the window's WinEvents as they come, each (kind, node)."""

    def __init__(self, exe, env):
        self.process = subprocess.Popen(["wine", exe, "watch", TITLE], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.seen = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        check(wait_until(lambda: self.started, STUCK), "the event watcher did not start")

    started = False

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line == "watching":
                self.started = True
            elif line.startswith("event ") and "\t" in line:
                kind, rest = line[len("event "):].split("\t", 1)
                with self.lock:
                    self.seen.append((kind, Node(rest)))

    def since(self, mark):
        with self.lock:
            return self.seen[mark:]

    def mark(self):
        with self.lock:
            return len(self.seen)

    def wait_for(self, mark, kind, predicate, what):
        found = wait_until(lambda: any(k == kind and predicate(n) for k, n in self.since(mark)),
                           STUCK)
        return check(found, "no %s event %s; seen: %r" % (kind, what, self.since(mark)[-12:]))

    def close(self):
        end_child(self.process, 30)


def named(nodes, role, name):
    return next((n for n in nodes if n.role == role and n.name == name), None)


def in_reading_order(before, after):
    """after comes below before, or on the same line to its right."""
    same_line = after.top < before.top + before.height and before.top < after.top + after.height
    return after.top >= before.top + before.height or (same_line and after.left > before.left)


def check_table(nodes):
    """The window and every control of the table, in order, each on the screen."""
    if not check(nodes and nodes[0].role == "window" and nodes[0].name.startswith(TITLE),
                 "the window's node is %r" % (nodes[0] if nodes else None)):
        return
    window = nodes[0]
    found, at = [], 0
    for role, name in TABLE:
        index = next((i for i in range(at, len(nodes))
                      if nodes[i].role == role and nodes[i].name == name), None)
        if not check(index is not None, "no %s %r after %r in %r" % (role, name, found[-1:], nodes)):
            return
        found.append(nodes[index])
        at = index + 1
    for node in found:
        inside = (window.left <= node.left and node.left + node.width <= window.left + window.width
                  and window.top <= node.top and node.top + node.height <= window.top + window.height)
        check(node.width > 0 and node.height > 0 and inside,
              "%r at %r is not inside the window at %r" % (node, (node.left, node.top, node.width,
                                                                 node.height),
                                                          (window.left, window.top)))
        check("invisible" not in node.states, "%r is invisible" % node)
    controls = [n for n in found if n.role not in ("grouping", "list")]
    for before, after in zip(controls, controls[1:]):
        check(in_reading_order(before, after), "%r is not after %r on the screen" % (after, before))


def check_states(nodes):
    by = {(n.role, n.name): n for n in nodes}
    for name in ("添加文件", "添加文件夹", "移除选中", "清空列表", "更改...", "开始转换"):
        button = by.get(("push button", name))
        check(button and button.action == "Press" and "focusable" in button.states
              and "unavailable" not in button.states, "the button %r" % button)
    stop = by.get(("push button", "停止"))
    check(stop and "unavailable" in stop.states, "停止 at start: %r" % stop)
    box = by.get(("check box", "转换完成后打开输出目录"))
    check(box and "checked" not in box.states and box.action == "Check", "the check box %r" % box)
    entry = by.get(("text", "输出目录："))
    check(entry and entry.value == "" and "read-only" not in entry.states, "the entry %r" % entry)
    combo = by.get(("combo box", "输出格式："))
    check(combo and combo.value == "mp3", "the drop-down %r" % combo)
    if combo:
        items = [c.name for c in combo.children if c.role == "list item"]
        check(items == FORMATS, "the drop-down's choices %r" % items)
    progress = by.get(("progress bar", "转换进度"))
    check(progress and progress.value == "0%", "the progress bar %r" % progress)
    listbox = by.get(("list", "拖入/显示区"))
    check(listbox and "multi" in listbox.states and "extended" in listbox.states,
          "the list %r" % listbox)
    if listbox:
        check([c for c in listbox.children if c.role == "list item"] == [],
              "rows at start: %r" % listbox.children)


def rows(client):
    listbox = named(client.tree(), "list", "拖入/显示区")
    return [c.name for c in listbox.children if c.role == "list item"] if listbox else None


def tab_walk(window, client, events):
    for name in TAB_ORDER:
        mark = events.mark()
        keys(window, "Tab")
        if not events.wait_for(mark, "focus", lambda n, name=name: n.name == name,
                               "naming %r after Tab" % name):
            return
        if name == "输出目录：":
            focused = client.focus()
            check(focused and focused.role == "text" and "focused" in focused.states,
                  "accFocus names %r while the entry has the focus" % focused)


def add_files(window, client, events, files, log_dir):
    for path in files:
        mark = events.mark()
        if not client.act("press", "添加文件"):
            return False
        if not answer_dialog(window, "选择文件", windows_path(path), opener=None):
            return False
        events.wait_for(mark, "reorder", lambda n: n.role == "list", "on the list")
    shown = rows(client)
    check(shown == [windows_path(p) for p in files], "rows %r" % shown)
    entry = named(client.tree(), "text", "输出目录：")
    proposal = windows_path(os.path.dirname(files[0])) + "\\转换输出_mp3"
    check(entry and entry.value == proposal, "the entry %r, not %r" % (entry, proposal))
    return True


def select_and_toggle(client, events, files):
    second = windows_path(files[1])
    mark = events.mark()
    client.act("select", second)
    events.wait_for(mark, "selection", lambda n: n.name == second, "naming the second row")
    chosen = client.selection("拖入/显示区", "list")
    check([n.name for n in chosen] == [second] and "selected" in chosen[0].states,
          "accSelection of the list: %r" % chosen)

    for checked in (True, False):
        mark = events.mark()
        client.act("press", "转换完成后打开输出目录")
        events.wait_for(mark, "state",
                        lambda n, c=checked: n.role == "check box" and ("checked" in n.states) == c,
                        "with the check box %s" % ("checked" if checked else "unchecked"))

    mark = events.mark()
    client.act("select", "mkv")
    events.wait_for(mark, "value", lambda n: n.role == "combo box" and n.value == "mkv",
                    "of the drop-down showing mkv")


def run_batch(client, events, log_dir):
    mark = events.mark()
    client.act("press", "开始转换")
    events.wait_for(mark, "name", lambda n: n.name.startswith("转换中："), "of the status line")
    events.wait_for(mark, "state", lambda n: n.name == "停止" and "unavailable" not in n.states,
                    "enabling 停止")
    by = {n.name: n for n in client.tree() if n.role == "push button"}
    check("unavailable" in by["开始转换"].states and "unavailable" not in by["停止"].states,
          "during the batch: %r, %r" % (by["开始转换"], by["停止"]))
    with open(os.path.join(log_dir, "go"), "w"):
        pass
    events.wait_for(mark, "name", lambda n: n.name.startswith("所有文件已处理完成！"),
                    "with the completion status")
    events.wait_for(mark, "live-region", lambda n: n.name.startswith("所有文件已处理完成！"),
                    "of the status line at the end")
    events.wait_for(mark, "value", lambda n: n.role == "progress bar" and n.value == "100%",
                    "of the progress bar at 100%")


def clear_list(client, events):
    mark = events.mark()
    client.act("press", "清空列表")
    events.wait_for(mark, "reorder", lambda n: n.role == "list", "on the list")
    check(rows(client) == [], "rows after 清空列表: %r" % rows(client))


def error_box(client):
    """Windows' own message box, read through Windows' own objects for it: on Windows a
    dialog with its message and an OK button; wine's give only its client object,
    named by the title, whose children have no role or name. So here: found by its
    title, closed by the keyboard, and the window reads as before."""
    client.act("press", "开始转换")
    dialog = open_dialog("错误")
    nodes = client.tree("错误")
    check(nodes and nodes[0].name == "错误", "the error box's object: %r" % nodes[:1])
    if check(dialog, "the error box did not open"):
        keys(dialog, "Return")
    check(wait_until(lambda: not is_open("错误"), STUCK), "the error box did not close")
    start = named(client.tree(), "push button", "开始转换")
    check(start and "unavailable" not in start.states, "开始转换 after the error box: %r" % start)


def rows_in_view(rows):
    """The indices of the rows not offscreen."""
    return [i for i, row in enumerate(rows) if "offscreen" not in row.states]


def check_view(rows, listbox, paths, at_end):
    """The rows are the paths; the ones in view a run from the top (at_end: to the
    bottom), each inside the list; the others offscreen, none invisible."""
    check([r.name for r in rows] == [windows_path(p) for p in paths],
          "the rows read by index: %r" % [r.name for r in rows][:5])
    shown = rows_in_view(rows)
    whole_run = bool(shown) and shown == list(range(shown[0], shown[-1] + 1))
    edge = shown[-1] == len(rows) - 1 if at_end else shown[0] == 0
    check(whole_run and edge and len(shown) < len(rows),
          "the rows in view%s: %r" % (" after Control+End" if at_end else "", shown))
    for row in rows:
        check("invisible" not in row.states, "%r is invisible" % row)
        if "offscreen" in row.states:
            continue
        check(row.height > 0 and listbox.top <= row.top
              and row.top + row.height <= listbox.top + listbox.height,
              "%r at %r is not inside the list at %r" % (row, (row.top, row.height),
                                                        (listbox.top, listbox.height)))


def long_list(args, window, client, events, root):
    media = os.path.join(root, "长 列表")
    os.makedirs(media)
    paths = [os.path.join(media, "%02d 片段.mp4" % i) for i in range(40)]
    for path in paths:
        with open(path, "w") as f:
            f.write("x")
    nodes = client.tree()
    frame, listbox = nodes[0], named(nodes, "list", "拖入/显示区")
    source_at = (min(frame.left + frame.width + 40, 1280 - 140), 40)
    target = (listbox.left + listbox.width // 2, listbox.top + listbox.height // 2)
    dropped = mark = events.mark()
    if not check(drop_onto(args.drag_source, paths, target, source_at,
                           lambda: client.rows(0, 0)[0] == len(paths)),
                 "the 40 files did not arrive"):
        return
    events.wait_for(mark, "reorder", lambda n: n.role == "list", "on the list after the drop")
    check_view(client.rows(0, len(paths))[1], listbox, paths, at_end=False)

    client.act("select", windows_path(paths[0]))  # the list takes the keyboard focus
    if not check(wait_until(lambda: getattr(client.focus(), "role", "") == "list", STUCK),
                 "the list did not take the focus: %r" % client.focus()):
        return
    mark = scrolled = events.mark()
    keys(window, "ctrl+End")
    check(wait_until(lambda: len(paths) - 1 in rows_in_view(client.rows(0, len(paths))[1]),
                     STUCK), "the last row did not come into view")
    rows = client.rows(0, len(paths))[1]
    check_view(rows, listbox, paths, at_end=True)
    last = rows[-1]
    hit = client.at(last.left + last.width // 2, last.top + last.height // 2)
    check(hit and hit.role == "list item" and hit.name == last.name,
          "the node at the last row's place is %r" % hit)
    # Each event names its row by its place (the list's child id), read back as the row.
    events.wait_for(mark, "selection", lambda n: n.name == windows_path(paths[-1]),
                    "naming the last row, selected by Control+End")
    mark = events.mark()
    client.act("add-selection", windows_path(paths[-2]))
    events.wait_for(mark, "selection-add",
                    lambda n: n.name == windows_path(paths[-2]) and "selected" in n.states,
                    "naming the row added to the selection")
    check(not any(k == "selection-remove" for k, _ in events.since(mark)),
          "a row was removed from the selection: %r" % events.since(mark))
    # The drop's events came long before: its rows were told as a change of the list,
    # not row by row.
    reorders = [n for k, n in events.since(dropped)[:scrolled - dropped] if k == "reorder"]
    check(len(reorders) <= 2, "%d reorder events for one drop of 40 files" % len(reorders))


def scenario(args, root, env):
    program, window, log_dir = start_with_fake_converter(args.portable, args.fake, root, env,
                                                         mode="by-name")
    try:
        if not check(window, "the window did not map"):
            return
        client = Client(args.client, env)
        nodes = client.tree()
        check_table(nodes)
        check_states(nodes)
        events = Events(args.client, env)
        try:
            tab_walk(window, client, events)
            media = os.path.join(root, "素材 clips")
            os.makedirs(media)
            files = [os.path.join(media, name) for name in ("a hold.mp4", "b 第二.mp4")]
            for path in files:
                with open(path, "w") as f:
                    f.write("x")
            if add_files(window, client, events, files, log_dir):
                select_and_toggle(client, events, files)
                run_batch(client, events, log_dir)
                clear_list(client, events)
                error_box(client)
                long_list(args, window, client, events, root)
        finally:
            events.close()
        close_with_alt_f4(program, window)
    finally:
        program.kill()


def main():
    args = program_test_arguments(drops=False, extra=["client", "drag_source"])
    return run_test("windows_real_accessibility", args.prefix,
                    lambda root, env: scenario(args, root, env))


if __name__ == "__main__":
    sys.exit(main())
