#!/usr/bin/python3
"""The converter's window as a screen reader reads it: pyatspi on the accessibility bus.

    screen_reader_client.py table            the whole window, the check box, the error box
    screen_reader_client.py tab              Tab through every control, following focus
    screen_reader_client.py batch FOLDER     add FOLDER through Tk's folder dialog, select a
                                             row, run a batch, clear the list
    screen_reader_client.py later            with no assistive program said to be on, the
                                             window answers but tells nothing; once the
                                             session's ScreenReaderEnabled is switched on,
                                             it tells the focus
    screen_reader_client.py drop SOURCE FOLDER MORE
                                             drop FOLDER's files on the list from the drag
                                             source SOURCE: one children-changed; then scroll
                                             and read rows by index and their showing states;
                                             then MORE's files: one range at the end

Everything is done the way a screen reader does it: read by role and name, pressed by
the control's own action, typed through its editable text. Prints what it checked and
exits 1 with the first difference. Waits only for states, given up after STUCK seconds.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

STUCK = float(os.environ.get("VELQO_STUCK_SECONDS", "60"))
TITLE = "Velqo音视频格式转换工具 https://www.velqo.example"

R = pyatspi

# The window as a screen reader lists it, top to bottom: role, name, and for some the
# text they show. The list and the drop-down's choices are checked apart.
WINDOW = [
    (R.ROLE_LABEL, "格式互转工具"),
    (R.ROLE_LABEL, "拖入 文件 或 文件夹 到下方列表；或使用按钮添加。\n添加后将自动生成输出目录（可修改）。"),
    (R.ROLE_PUSH_BUTTON, "添加文件"),
    (R.ROLE_PUSH_BUTTON, "添加文件夹"),
    (R.ROLE_PUSH_BUTTON, "移除选中"),
    (R.ROLE_PUSH_BUTTON, "清空列表"),
    (R.ROLE_PANEL, "拖入/显示区"),
    (R.ROLE_LIST, "拖入/显示区"),
    (R.ROLE_LABEL, "输出目录："),
    (R.ROLE_LABEL, "（可拖入文件夹）"),
    (R.ROLE_TEXT, "输出目录："),
    (R.ROLE_PUSH_BUTTON, "更改..."),
    (R.ROLE_LABEL, "输出格式："),
    (R.ROLE_COMBO_BOX, "输出格式："),
    (R.ROLE_CHECK_BOX, "转换完成后打开输出目录"),
    (R.ROLE_PANEL, "转换进度"),
    (R.ROLE_PROGRESS_BAR, "转换进度"),
    (R.ROLE_LABEL, "待机…"),
    (R.ROLE_PUSH_BUTTON, "开始转换"),
    (R.ROLE_PUSH_BUTTON, "停止"),
    (R.ROLE_LABEL, TITLE),
]
FORMATS = ["mp4", "avi", "mov", "mkv", "flv", "webm", "mp3", "wav", "m4a", "aac", "flac", "ogg"]
# What Tab visits, in order, from the first control (Stop is disabled).
TAB_ORDER = [
    (R.ROLE_PUSH_BUTTON, "添加文件"),
    (R.ROLE_PUSH_BUTTON, "添加文件夹"),
    (R.ROLE_PUSH_BUTTON, "移除选中"),
    (R.ROLE_PUSH_BUTTON, "清空列表"),
    (R.ROLE_LIST, "拖入/显示区"),
    (R.ROLE_TEXT, "输出目录："),
    (R.ROLE_PUSH_BUTTON, "更改..."),
    (R.ROLE_COMBO_BOX, "输出格式："),
    (R.ROLE_CHECK_BOX, "转换完成后打开输出目录"),
    (R.ROLE_PUSH_BUTTON, "开始转换"),
]

events = []


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)
    print("ok:", what)


def record(event):
    data = event.any_data
    try:
        role, name = event.source.getRole(), event.source.name
        if event.type == "object:property-change:accessible-value":
            data = event.source.queryValue().currentValue  # as it is when read
    except Exception:  # the source is gone already
        role, name = None, None
    events.append((event.type, role, name, event.detail1, data))


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, what):
    """The condition's value once it is true; fails after STUCK seconds."""
    deadline = time.monotonic() + STUCK
    while True:
        pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed("stuck waiting for " + what)
        time.sleep(0.02)


def application():
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "velqo-convert":
                return app
        return None

    return wait_for(find, "the program on the accessibility bus")


def walk(node):
    """The node's descendants, depth first, in order."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from walk(child)


def find(node, role, name=None):
    for child in walk(node):
        if child.getRole() == role and (name is None or child.name == name):
            return child
    return None


def states(node):
    return set(node.getState().getStates())


def text_of(node):
    text = node.queryText()
    return text.getText(0, -1)


def press(node):
    name = node.name
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(action.doAction(names.index("press") if "press" in names else 0),
          "pressed %r by its action" % name)


def controls(frame):
    """The frame's descendants but the rows of the list and the drop-down's choices."""
    return [n for n in walk(frame) if n.getRole() != R.ROLE_LIST_ITEM and
            n.getRole() != R.ROLE_NOTIFICATION]


def main_frame(app):
    return wait_for(lambda: find(app, R.ROLE_FRAME, TITLE), "the main window")


def read_table(app):
    check(app.getRole() == R.ROLE_APPLICATION, "the program is an application")
    check(app.get_toolkit_name() == "Tk", "its toolkit is Tk")
    frame = main_frame(app)
    read = [(n.getRole(), n.name) for n in controls(frame)]
    for got, want in zip(read, WINDOW):
        check(got == want, "%s %r" % (R.roleToString(want[0]) if hasattr(R, "roleToString") else want[0], want[1]))
    check(len(read) == len(WINDOW), "nothing more and nothing less: %d controls" % len(WINDOW))
    return frame


def check_states_and_values(frame):
    start = find(frame, R.ROLE_PUSH_BUTTON, "开始转换")
    stop = find(frame, R.ROLE_PUSH_BUTTON, "停止")
    check(R.STATE_ENABLED in states(start) and R.STATE_FOCUSABLE in states(start),
          "开始转换 enabled and focusable")
    check(R.STATE_ENABLED not in states(stop) and R.STATE_SENSITIVE not in states(stop),
          "停止 disabled at the start")
    for button in [n for n in walk(frame) if n.getRole() == R.ROLE_PUSH_BUTTON]:
        action = button.queryAction()
        check(action.nActions == 1 and action.getName(0) == "press",
              "%r has the action press" % button.name)

    entry = find(frame, R.ROLE_TEXT)
    check(R.STATE_EDITABLE in states(entry) and R.STATE_SINGLE_LINE in states(entry),
          "the output field is editable, one line")
    label = find(frame, R.ROLE_LABEL, "输出目录：")
    relations = {r.getRelationType(): r.getTarget(0) for r in entry.getRelationSet()}
    check(relations.get(R.RELATION_LABELLED_BY) == label, "the output field is labelled by 输出目录：")
    check(text_of(entry) == "", "the output field is empty")

    combo = find(frame, R.ROLE_COMBO_BOX)
    check(text_of(combo) == "mp3", "the drop-down shows mp3")
    choices = [combo.getChildAtIndex(i) for i in range(combo.childCount)]
    check([c.name for c in choices] == FORMATS, "the drop-down's twelve choices in order")
    selection = combo.querySelection()
    check(selection.nSelectedChildren == 1 and selection.getSelectedChild(0).name == "mp3",
          "mp3 is the selected choice")

    box = find(frame, R.ROLE_CHECK_BOX)
    check(R.STATE_CHECKABLE in states(box) and R.STATE_CHECKED not in states(box),
          "the check box is unchecked")
    check(box.queryAction().getName(0) == "toggle", "the check box has the action toggle")

    bar = find(frame, R.ROLE_PROGRESS_BAR)
    value = bar.queryValue()
    check((value.currentValue, value.minimumValue, value.maximumValue) == (0, 0, 100),
          "the progress bar at 0 of 0 to 100")

    status = find(frame, R.ROLE_LABEL, "待机…")
    check(status.getAttributes().count("container-live:polite") == 1,
          "the status line is a polite live region")
    check(text_of(status) == "待机…", "the status line's text")

    lst = find(frame, R.ROLE_LIST)
    check(lst.childCount == 0 and R.STATE_MULTISELECTABLE in states(lst),
          "the empty list has no rows and takes several")
    check(text_of(lst).startswith("将文件或文件夹拖入此处") or text_of(lst).startswith("("),
          "the list reads its hint line: %r" % text_of(lst))

    check(R.STATE_ACTIVE in states(frame), "the window is active")


def toggle_check_box(frame):
    box = find(frame, R.ROLE_CHECK_BOX)
    for checked in (True, False):
        events.clear()
        check(box.queryAction().doAction(0), "toggled the check box by its action")
        wait_for(lambda: ("object:state-changed:checked", R.ROLE_CHECK_BOX, box.name,
                          int(checked), 0) in events, "the checked state's event")
        check((R.STATE_CHECKED in states(box)) == checked,
              "the check box is %s" % ("checked" if checked else "unchecked"))


def error_box(app, frame):
    """Start with an empty list: Tk's error box, read and closed by its OK."""
    press(find(frame, R.ROLE_PUSH_BUTTON, "开始转换"))
    alert = wait_for(lambda: find(app, R.ROLE_ALERT, "错误"), "the error box")
    check(alert.description != "", "the error box tells its message: %r" % alert.description)
    check(any(n.getRole() == R.ROLE_LABEL and n.name == alert.description for n in walk(alert)),
          "its message is a label")
    ok = find(alert, R.ROLE_PUSH_BUTTON)
    check(ok is not None and ok.name in ("OK", "确定"), "its button is %r" % (ok and ok.name))
    press(ok)
    wait_for(lambda: find(app, R.ROLE_ALERT) is None, "the error box to go")


def file_dialog(app, frame):
    """Tk's file dialog for several files: its field and its file-type button named by
    the labels before them ("File names:", "Files of type:"), the last before each that
    ends in a colon."""
    press(find(frame, R.ROLE_PUSH_BUTTON, "添加文件"))
    dialog = wait_for(lambda: find(app, R.ROLE_DIALOG), "Tk's file dialog")
    wait_for(lambda: find(dialog, R.ROLE_TEXT) is not None, "the file dialog's field")
    fields = [n.name for n in walk(dialog) if n.getRole() == R.ROLE_TEXT]
    check("File names:" in fields, "the file names field is named by its label: %r" % fields)
    buttons = [n.name for n in walk(dialog) if n.getRole() == R.ROLE_PUSH_BUTTON]
    check("Files of type:" in buttons,
          "the file-type button, showing no text, is named by its label: %r" % buttons)
    press(find(dialog, R.ROLE_PUSH_BUTTON, "Cancel"))
    wait_for(lambda: find(app, R.ROLE_DIALOG) is None, "the file dialog to close")


def run_table():
    app = application()
    frame = read_table(app)
    check_states_and_values(frame)
    toggle_check_box(frame)
    error_box(app, frame)
    file_dialog(app, frame)


def xdotool(*words):
    subprocess.run(["xdotool"] + list(words), check=True, timeout=STUCK)


def focused_control():
    for kind, role, name, on, _ in reversed(events):
        if kind == "object:state-changed:focused" and on:
            return (role, name)
    return None


def focus_window():
    """Gives the program's window the keyboard focus, as a click on it would."""
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velqo"],
                            capture_output=True, text=True, timeout=STUCK).stdout.split()[0]
    xdotool("windowfocus", "--sync", window)


def focus_first_control(frame):
    """Asks for the focus on 添加文件, where Tab starts, and returns it once it has it."""
    first = find(frame, R.ROLE_PUSH_BUTTON, "添加文件")
    check(first.queryComponent().grabFocus(), "asked for the focus on 添加文件")
    wait_for(lambda: R.STATE_FOCUSED in states(first), "添加文件 to have the focus")
    return first


def run_tab():
    app = application()
    frame = main_frame(app)
    focus_window()
    wait_for(lambda: R.STATE_ACTIVE in states(frame), "the window to be active")
    first = focus_first_control(frame)
    walked = [(first.getRole(), first.name)]
    for _ in range(len(TAB_ORDER)):
        events.clear()
        xdotool("key", "Tab")
        walked.append(wait_for(focused_control, "the focus event after Tab"))
    for got, want in zip(walked, TAB_ORDER + TAB_ORDER[:1]):
        check(got == want, "Tab reached %r" % want[1])
    focused = [n for n in walk(frame) if R.STATE_FOCUSED in states(n)]
    check([n.name for n in focused] == ["添加文件"], "only the focused control is focused")


def add_folder(app, frame, folder):
    press(find(frame, R.ROLE_PUSH_BUTTON, "添加文件夹"))
    dialog = wait_for(lambda: find(app, R.ROLE_DIALOG), "Tk's folder dialog")
    fields = [n for n in walk(dialog) if n.getRole() == R.ROLE_TEXT and n.name]
    check(len(fields) == 1, "the folder dialog's field is named: %r" % [f.name for f in fields])
    named = [n.name for n in walk(dialog) if n.getRole() == R.ROLE_PUSH_BUTTON and n.name]
    check("OK" in named and "Cancel" in named, "its buttons are named: %r" % named)
    check(fields[0].queryEditableText().setTextContents(folder), "typed the folder")
    wait_for(lambda: text_of(fields[0]) == folder, "the folder in the dialog's field")
    # Tk's folder dialog first goes into a typed folder (its folder button then reads
    # it), and takes it with the next OK.
    press(find(dialog, R.ROLE_PUSH_BUTTON, "OK"))
    wait_for(lambda: find(app, R.ROLE_DIALOG) is None or
             find(dialog, R.ROLE_PUSH_BUTTON, folder), "the dialog to go into the folder")
    if find(app, R.ROLE_DIALOG) is not None:
        press(find(dialog, R.ROLE_PUSH_BUTTON, "OK"))
    wait_for(lambda: find(app, R.ROLE_DIALOG) is None, "the dialog to close")


def run_batch(folder):
    app = application()
    frame = main_frame(app)
    lst = find(frame, R.ROLE_LIST)
    entry = find(frame, R.ROLE_TEXT)
    files = sorted(os.listdir(folder))
    events.clear()
    add_folder(app, frame, folder)
    wait_for(lambda: lst.childCount == 1, "the folder as the list's one row")
    check(lst.getChildAtIndex(0).name == folder, "the row reads the folder")
    check(any(e[0].startswith("object:children-changed:add") and e[2] == lst.name
              for e in events), "the list told its new row")
    wait_for(lambda: text_of(entry) != "", "the proposed output folder in the field")
    check(any(e[0] == "object:text-changed:insert" and e[1] == R.ROLE_TEXT for e in events),
          "the output field told its new text")

    selection = lst.querySelection()
    check(selection.selectChild(0), "selected the row through the list's selection")
    row = lst.getChildAtIndex(0)
    wait_for(lambda: R.STATE_SELECTED in states(row), "the row to be selected")
    check(selection.isChildSelected(0) and selection.nSelectedChildren == 1, "one row selected")
    wait_for(lambda: any(e[0] == "object:selection-changed" for e in events),
             "the selection's event")

    status = find(frame, R.ROLE_LABEL, "待机…")
    events.clear()
    press(find(frame, R.ROLE_PUSH_BUTTON, "开始转换"))
    done = "所有文件已处理完成！"
    wait_for(lambda: status.name == done, "the completion status")
    names = [e[4] for e in events if e[0] == "object:property-change:accessible-name" and
             e[1] == R.ROLE_LABEL]
    converting = [n for n in names if n.startswith("转换中：")]
    check(len(converting) >= 1 and all(any(f in n for f in files) for n in converting),
          "the status told each file being converted: %r" % converting)
    check(names[-1] == done, "the status told the completion last")
    values = [e[4] for e in events if e[0] == "object:property-change:accessible-value"]
    check(values and values == sorted(values) and values[-1] == 100,
          "the progress told its values, rising to 100: %r" % values)
    check(find(frame, R.ROLE_PROGRESS_BAR).queryValue().currentValue == 100, "progress at 100")
    stop_states = [e[3] for e in events if e[0] == "object:state-changed:enabled" and
                   e[2] == "停止"]
    check(stop_states == [1, 0], "停止 was enabled for the batch and disabled after")

    events.clear()
    press(find(frame, R.ROLE_PUSH_BUTTON, "清空列表"))
    wait_for(lambda: lst.childCount == 0, "the list to empty")
    check(any(e[0].startswith("object:children-changed:remove") for e in events),
          "the list told its row removed")


def set_status(name, on):
    """Sets a property of the session's org.a11y.Status, as Orca and accerciser do."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", name, GLib.Variant("b", on))),
                  None, Gio.DBusCallFlags.NONE, int(STUCK * 1000), None)


def tab_to_next(frame):
    """Presses Tab and waits until the window's focused control is another one."""
    before = [n.name for n in walk(frame) if R.STATE_FOCUSED in states(n)]
    xdotool("key", "Tab")
    return wait_for(lambda: [n for n in walk(frame) if R.STATE_FOCUSED in states(n) and
                             [n.name] != before], "the focus to move")[0]


def run_later():
    app = application()
    frame = main_frame(app)
    focus_window()
    first = focus_first_control(frame)
    events.clear()
    reached = tab_to_next(frame)
    pump()  # a signal sent before the state was read has come by now
    check(reached.name == "添加文件夹" and focused_control() is None,
          "with no reader on, the focus moved and nothing told it")
    set_status("ScreenReaderEnabled", True)

    def told():
        tab_to_next(frame)
        pump()
        return focused_control()
    check(wait_for(told, "a focus event once the reader is on") is not None,
          "once the reader is on, the focus is told")
    # Where the test's Orca starts from.
    check(first.queryComponent().grabFocus(), "asked for the focus on 添加文件 again")
    wait_for(lambda: R.STATE_FOCUSED in states(first), "添加文件 to have the focus again")


def drag_onto(source_program, paths, target):
    """Drops `paths` on the screen point `target` from the drag source, as a file manager
    does (the same gesture as tests/support/desktop.cpp's drag_and_drop)."""
    width = int(subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                               text=True, timeout=STUCK).stdout.split()[0])
    source = (width - 220, 0)
    drag = subprocess.Popen(["/usr/bin/python3", source_program, str(source[0]), str(source[1])] +
                            paths, stdout=subprocess.PIPE, text=True)
    check(drag.stdout.readline().strip() == "ready", "the drag source is up")
    grab = (source[0] + 50, source[1] + 30)

    def move(x, y):
        return ["mousemove", str(x), str(y)]
    xdotool(*(move(*grab) + ["sleep", "0.2", "mousedown", "1", "sleep", "0.3"] +
              move(grab[0] - 10, grab[1] + 10) + ["sleep", "0.2"] +
              move((grab[0] + target[0]) // 2, (grab[1] + target[1]) // 2) + ["sleep", "0.2"] +
              move(target[0] - 4, target[1] - 2) + ["sleep", "0.3"] + move(*target) +
              ["sleep", "0.5", "mouseup", "1"]))
    drag.wait(timeout=STUCK)


def run_drop(source_program, folder, more):
    app = application()
    frame = main_frame(app)
    lst = find(frame, R.ROLE_LIST)
    paths = [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
    box = lst.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    events.clear()
    drag_onto(source_program, paths, (box.x + box.width // 2, box.y + box.height // 2))
    wait_for(lambda: lst.childCount == len(paths), "the %d rows" % len(paths))
    pump()
    told = [e for e in events if e[0].startswith("object:children-changed") and e[2] == lst.name]
    check([e[0] for e in told] == ["object:children-changed:add"],
          "one children-changed for a drop of %d paths: %r" % (len(paths), told[:5]))

    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velqo"],
                            capture_output=True, text=True, timeout=STUCK).stdout.split()[0]
    xdotool("windowfocus", "--sync", window)
    check(lst.queryComponent().grabFocus(), "asked for the focus on the list")
    wait_for(lambda: R.STATE_FOCUSED in states(lst), "the list to have the focus")
    last = len(paths) - 1
    events.clear()
    xdotool("key", "ctrl+End")  # Tk's listbox: to the last row, selected
    wait_for(lambda: R.STATE_SHOWING in states(lst.getChildAtIndex(last)), "the last row in view")
    top = lst.getChildAtIndex(0)
    check(R.STATE_VISIBLE in states(top) and R.STATE_SHOWING not in states(top),
          "the first row, scrolled out of view, is not showing")
    for i in (0, last // 2, last - 1, last):
        row = lst.getChildAtIndex(i)
        check(row.name == paths[i] and row.getIndexInParent() == i,
              "row %d read by its index is %s" % (i, os.path.basename(paths[i])))
    wait_for(lambda: any(e[0] == "object:state-changed:selected" and e[2] == paths[last] and e[3]
                         for e in events), "the selected state of the last row told")
    check(any(e[0] == "object:selection-changed" for e in events), "the selection told")

    added = [os.path.join(more, name) for name in sorted(os.listdir(more))]
    events.clear()
    drag_onto(source_program, added, (box.x + box.width // 2, box.y + box.height // 2))
    wait_for(lambda: lst.childCount == len(paths) + len(added), "the rows dropped after them")
    pump()
    told = [(e[0], e[3]) for e in events
            if e[0].startswith("object:children-changed") and e[2] == lst.name]
    check(told == [("object:children-changed:add", len(paths))],
          "rows dropped on a full list told as one range at its end: %r" % told)


def main():
    sys.stderr = sys.stdout  # the test reads one stream
    if sys.argv[1] != "later":
        set_status("IsEnabled", True)
    for kind in ["object:state-changed", "object:property-change", "object:text-changed",
                 "object:children-changed", "object:selection-changed", "window"]:
        pyatspi.Registry.registerEventListener(record, kind)
    try:
        {"table": run_table, "tab": run_tab, "later": run_later,
         "batch": lambda: run_batch(sys.argv[2]),
         "drop": lambda: run_drop(sys.argv[2], sys.argv[3], sys.argv[4])}[sys.argv[1]]()
    except Failed as failure:
        print("FAILED:", failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
