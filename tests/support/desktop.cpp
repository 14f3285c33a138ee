/*
 * Drives a real X desktop for end-to-end tests: it moves and clicks the pointer through xdotool,
 * runs a Python drag source for drag-and-drop, and inspects windows, focus and pixels through
 * xdotool and ImageMagick's import. Screen positions come from Tk's winfo on the app's widgets,
 * and measure_window gathers them into a WindowPoints that moved shifts when the window lands
 * elsewhere. Each blocking xdotool run or child wait takes a `meanwhile` callback, so the app's
 * event loop keeps running while the test waits, which a drop needs because the app must answer
 * it.
 */
#include "desktop.h"

#include "posix_helpers.h"
#include "tk_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

Strings mousemove(Point to) {
    return {"mousemove", std::to_string(to.x), std::to_string(to.y)};
}

void append(Strings& words, const Strings& more) {
    words.insert(words.end(), more.begin(), more.end());
}

int winfo(tk::Interp& tcl, const char* what, const std::string& widget) {
    // The answer is parsed with std::stoi, which throws on non-numeric text.
    return std::stoi(tcl.call({"winfo", what, widget}));
}

// The centre of the menu row that shows `value`, with the drop-down's menu open.
Point menu_row_centre(tk::Interp& tcl, const std::string& combobox, const std::string& value) {
    const Strings values = tcl.split_list(tcl.call({combobox, "cget", "-values"})).value();
    const auto found = std::find(values.begin(), values.end(), value);
    EXPECT_NE(found, values.end()) << value << " is not in the drop-down";
    const std::string popdown = tcl.call({"ttk::combobox::PopdownWindow", combobox});
    const std::string rows = popdown + ".f.l";
    const auto bbox =
        tcl.split_list(tcl.call({rows, "bbox", std::to_string(found - values.begin())})).value();
    EXPECT_EQ(bbox.size(), 4u) << value << " is not shown in the open menu";
    if (bbox.size() != 4) {
        return {};
    }
    const Point corner = corner_of(tcl, rows);
    // This is the horizontal centre of the listbox and the vertical centre of the row, e.g. a
    // listbox at root y 500 with row bbox "0 36 80 18" gives 500 + 36 + 9 = 545.
    return {corner.x + winfo(tcl, "width", rows) / 2,
            corner.y + std::stoi(bbox[1]) + std::stoi(bbox[3]) / 2};
}

}  // namespace

void keep_window_answering() {
    pump_and_nap();
}

void xdotool(const Strings& words, const WhileWaiting& meanwhile) {
    Strings argv = {"xdotool"};
    append(argv, words);
    Program pointer(argv);
    ASSERT_TRUE(pointer.started()) << "xdotool is not installed";
    // An empty optional means xdotool did not end within kStuck; that and a nonzero status fail
    // the same assertion.
    const std::optional<int> status = pointer.wait_exit(kStuck, meanwhile);
    ASSERT_EQ(status, 0) << "xdotool failed or hung";
}

void click(Point at, const WhileWaiting& meanwhile) {
    Strings words = mousemove(at);
    append(words, {"sleep", "0.2", "click", "1", "sleep", "0.2"});
    xdotool(words, meanwhile);
}

void pick_from_drop_down(Point box, Point choice, const WhileWaiting& meanwhile) {
    // A click sent before the list is shown would land on the window below it, and one
    // sent while it is still shown would go to the list: each waits for its state.
    const auto list_shown = [] {
        // The popdown is looked up by its X class among visible windows, so any output at all
        // means the list is on screen.
        return !run({"xdotool", "search", "--onlyvisible", "--class", "ComboboxPopdown"})
                    .out.empty();
    };
    click(box, meanwhile);
    ASSERT_TRUE(wait_for(list_shown, meanwhile)) << "the drop-down's list did not open";
    // The pointer first stops 3 pixels above the row and then moves onto it, so the listbox sees
    // motion over the row before the click.
    Strings words = mousemove({choice.x, choice.y - 3});
    append(words, {"sleep", "0.2"});
    append(words, mousemove(choice));
    append(words, {"sleep", "0.2", "click", "1"});
    xdotool(words, meanwhile);
    ASSERT_TRUE(wait_for([&] { return !list_shown(); }, meanwhile))
        << "the drop-down's list did not close";
}

void drag_and_drop(const Strings& paths, Point source, Point target, const WhileWaiting& meanwhile,
                   DragSource kind) {
    Strings source_argv = {"/usr/bin/python3", VELQO_DRAG_SOURCE};
    switch (kind) {
        case DragSource::gtk3:
            break;
        case DragSource::gtk4:
            source_argv.emplace_back("--gtk4");
            // With --gtk4 the given position is replaced by 0,0, so the grab point below becomes
            // 50,30.
            source = {0, 0};
            break;
        case DragSource::unreadable:
            source_argv.emplace_back("--unreadable");
            break;
    }
    append(source_argv, {std::to_string(source.x), std::to_string(source.y)});
    append(source_argv, paths);
    Program drag_source(source_argv);
    ASSERT_TRUE(drag_source.started());
    // The source prints "ready" once its window is up; pressing earlier would land on an empty
    // screen.
    ASSERT_TRUE(drag_source.wait_for_output("ready", kStuck)) << "the drag source did not start";

    // Press on the source, leave it in small steps (a drag starts after a few pixels),
    // cross the screen, settle on the target and let go there.
    const Point grab = {source.x + 50, source.y + 30};
    Strings words = mousemove(grab);
    append(words, {"sleep", "0.2", "mousedown", "1", "sleep", "0.3"});
    // This first 10-pixel step left and down passes the drag threshold while the pointer is still
    // near the source.
    append(words, mousemove({grab.x - 10, grab.y + 10}));
    append(words, {"sleep", "0.2"});
    append(words, mousemove({(grab.x + target.x) / 2, (grab.y + target.y) / 2}));
    append(words, {"sleep", "0.2"});
    append(words, mousemove({target.x - 4, target.y - 2}));
    append(words, {"sleep", "0.3"});
    append(words, mousemove(target));
    append(words, {"sleep", "0.5", "mouseup", "1"});
    xdotool(words, meanwhile);
    // The source ends once the target has answered the drop.
    EXPECT_TRUE(drag_source.wait_exit(kStuck, meanwhile).has_value())
        << "the drop was never finished";
}

std::string wait_for_window(const std::string& title_regex, std::chrono::seconds timeout) {
    // timeout caps the --sync search, which otherwise blocks until a match appears; with no match
    // the output and the result are empty.
    std::istringstream found(run({"timeout", std::to_string(timeout.count()), "xdotool", "search",
                                  "--sync", "--onlyvisible", "--name", title_regex})
                                 .out);
    std::string first;
    // xdotool prints one id per line, and only the first match is returned.
    std::getline(found, first);
    return first;
}

bool wait_for_keyboard(const std::string& window) {
    // getwindowfocus prints the id followed by a newline, so the comparison appends one.
    return wait_until([&] { return run({"xdotool", "getwindowfocus"}).out == window + "\n"; });
}

bool shows_banner(const std::string& window) {
    const RunResult pixel = run({"import", "-window", window, "-crop", "1x1+10+10", "txt:-"});
    // Only the pixel at 10,10 is read, as text; it must be exactly this sRGB triple, so a shade
    // off by one also fails.
    return pixel.out.find("srgb(76,175,80)") != std::string::npos;
}

Point window_corner(const std::string& window) {
    // A coordinate stays -1 when its line is missing from the output.
    Point corner{-1, -1};
    std::istringstream shell(run({"xdotool", "getwindowgeometry", "--shell", window}).out);
    for (std::string line; std::getline(shell, line);) {
        // rfind from position 0 checks only the prefix, e.g. the line "X=312" sets x to 312.
        if (line.rfind("X=", 0) == 0)
            corner.x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0)
            corner.y = std::stoi(line.substr(2));
    }
    return corner;
}

WindowPoints WindowPoints::moved(Point from_corner, Point to_corner) const {
    const int dx = to_corner.x - from_corner.x;
    const int dy = to_corner.y - from_corner.y;
    auto shift = [dx, dy](Point p) { return Point{p.x + dx, p.y + dy}; };
    // All five points shift by the same offset, e.g. corners (100,50) to (300,40) move each point
    // by (200,-10).
    return {shift(list), shift(format_box), shift(format_choice), shift(open_after), shift(start)};
}

WindowPoints measure_window(tk::Interp& tcl, const std::string& top,
                            const std::string& format_choice) {
    // Children of the root "." are named ".options..." directly, so the prefix is empty rather
    // than a doubled dot.
    const std::string prefix = top == "." ? "" : top;
    const std::string combobox = prefix + ".options.format";
    WindowPoints points;
    points.list = centre_of(tcl, prefix + ".list_group.file_list");
    points.format_box = centre_of(tcl, combobox);
    points.open_after = centre_of(tcl, prefix + ".options.open_after");
    points.start = centre_of(tcl, prefix + ".controls.start");

    // The row to measure exists only while the drop-down is posted, so the list is opened, waited
    // for and drawn before menu_row_centre, then closed again.
    tcl.call({"ttk::combobox::Post", combobox});
    const std::string popdown = tcl.call({"ttk::combobox::PopdownWindow", combobox});
    EXPECT_TRUE(pump_until([&] { return tcl.call({"winfo", "ismapped", popdown}) == "1"; }));
    tcl.call({"update"});
    points.format_choice = menu_row_centre(tcl, combobox, format_choice);
    tcl.call({"ttk::combobox::Unpost", combobox});
    pump_until([&] { return tcl.call({"winfo", "ismapped", popdown}) == "0"; });
    return points;
}

Point corner_of(tk::Interp& tcl, const std::string& widget) {
    return {winfo(tcl, "rootx", widget), winfo(tcl, "rooty", widget)};
}

Point centre_of(tk::Interp& tcl, const std::string& widget) {
    const Point corner = corner_of(tcl, widget);
    return {corner.x + winfo(tcl, "width", widget) / 2,
            corner.y + winfo(tcl, "height", widget) / 2};
}

Point drag_source_corner(tk::Interp& tcl) {
    // This is 160 pixels in from the right edge and 40 down, the top-right area the drag source
    // uses, which show_window keeps clear by placing the app at +300+40.
    return {winfo(tcl, "screenwidth", ".") - 160, 40};
}

}  // namespace velqo::test
