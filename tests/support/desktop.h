// What the desktop does to the converter's window from outside, as a user would: the
// pointer (xdotool), a file-manager-like drag source (tests/support/drag_source.py), and
// other programs started by argument vector. Works the same on a window of this test
// process (the waits keep its Tk events flowing) and on the real executable.
#pragma once

#include "app/converter_app.h"
#include "program.h"
#include "waits.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqo::test {

using Strings = std::vector<std::string>;

struct Point {
    int x = 0;
    int y = 0;
};

// Pumps the events of this process's own windows and naps a millisecond.
void keep_window_answering();

// Runs xdotool with `words` and waits for it to finish.
void xdotool(const Strings& words, const WhileWaiting& meanwhile);
// Moves the pointer to `at` and clicks the first button.
void click(Point at, const WhileWaiting& meanwhile);
// Clicks a drop-down at `box`, waits for its list to open, clicks `choice` on it and
// waits for the list to close.
void pick_from_drop_down(Point box, Point choice, const WhileWaiting& meanwhile);

// The drag sources of tests/support/drag_source.py.
enum class DragSource {
    gtk3,        // text/uri-list, as a GTK 3 file manager offers it, at the point asked
    gtk4,        // a Gdk.FileList, at the screen's top left (GTK 4 places it so)
    unreadable,  // text/uri-list offered, nothing given when the data is asked for
};

// Shows the drag source at `source` offering `paths`, drags from it onto `target` and
// drops there; returns when the source has seen the drop end.
void drag_and_drop(const Strings& paths, Point source, Point target, const WhileWaiting& meanwhile,
                   DragSource kind = DragSource::gtk3);

// The id of a shown top-level window whose title matches `title_regex` (as xdotool
// reads titles: ASCII only), once there is one; "" after the timeout.
std::string wait_for_window(const std::string& title_regex, std::chrono::seconds timeout = kStuck);
// True once the converter's window `window` shows its green title banner: its event
// loop runs, so the keys and the pointer that come now are taken.
bool shows_banner(const std::string& window);
// Waits until `window` has the keyboard focus. Where the program hands the focus on
// itself (to its dialog and back), a test waits for it instead of moving it: moving it
// at the same moment races with the program's own move, and the keys then go astray.
bool wait_for_keyboard(const std::string& window);
// The root coordinates of a window's top left corner.
Point window_corner(const std::string& window);

// Where a user clicks on the converter's window: the centres of its widgets and of
// one row of the format drop-down's menu, in root coordinates.
struct WindowPoints {
    Point list;
    Point format_box;
    Point format_choice;
    Point open_after;
    Point start;

    // The same points for the same window with its corner at `corner`.
    WindowPoints moved(Point from_corner, Point to_corner) const;
};

// Measures the points on `app`, shown in its top-level window `top` of this process.
// The drop-down's menu is opened for the measurement and closed again.
WindowPoints measure_window(ConverterApp& app, const std::string& top,
                            const std::string& format_choice);

// The root coordinates of a widget's top left corner, and of its centre.
Point corner_of(tk::Interp& tcl, const std::string& widget);
Point centre_of(tk::Interp& tcl, const std::string& widget);

// Where the drag source goes: in the screen's top right corner, clear of a 760 pixel
// wide window at the left.
Point drag_source_corner(tk::Interp& tcl);

}  // namespace velqo::test
