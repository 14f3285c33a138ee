// The window by keyboard, with real key presses (xdotool): Tab goes through the
// controls in their order, Delete and BackSpace remove the selected rows, Return
// presses the focused button, and the focused control shows it on the screen.
#include "app_fixture.h"
#include "desktop.h"
#include "posix_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

class Keyboard : public AppTest {
  protected:
    void SetUp() override {
        make_app(false);
        ASSERT_TRUE(show_window());
        xdotool({"windowfocus", "--sync", tcl().call({"wm", "frame", top->path()})},
                keep_window_answering);
    }
    void keys(const Strings& names) {
        Strings words = {"key", "--delay", "60"};
        words.insert(words.end(), names.begin(), names.end());
        xdotool(words, keep_window_answering);
    }
    // The keys' effect, once the window has taken them in.
    bool then(const std::function<bool()>& effect) { return pump_until(effect); }
    void focus(const std::string& widget) {
        tcl().call({"focus", "-force", widget});
        pump();
    }
    std::string focused() { return tcl().call({"focus"}); }
    std::string button(const std::string& name) { return top->path() + ".buttons." + name; }
    std::string format_box() { return top->path() + ".options.format"; }
    std::string open_after() { return top->path() + ".options.open_after"; }
    std::string change() { return top->path() + ".output_row.change"; }

    // The colour shown on the screen at a widget's pixel (x, y), "#RRGGBB".
    std::string pixel(const std::string& widget, int x, int y) {
        tcl().call({"update"});
        const Point corner = corner_of(tcl(), widget);
        const RunResult shown = run(
            {"import", "-window", "root", "-depth", "8", "-crop",
             "1x1+" + std::to_string(corner.x + x) + "+" + std::to_string(corner.y + y), "txt:-"});
        // "0,0: (0,90,158)  #005A9E  srgb(0,90,158)" after a comment line.
        const size_t hash = shown.out.find("  #");
        return hash == std::string::npos ? "" : shown.out.substr(hash + 2, 7);
    }

    std::vector<std::string> three_files(const ScratchDir& dir) {
        Strings files;
        for (const char* name : {"a.mp4", "b 2.mp3", "c.wav"}) {
            write_file(dir / name, "x");
            files.push_back(dir / name);
        }
        return files;
    }
};

TEST_F(Keyboard, TabGoesThroughTheControlsInTheirOrder) {
    focus(button("add_file"));
    const Strings expected = {
        button("add_dir"),    button("remove_selected"),
        button("clear_list"), view().file_list,
        view().out_entry,     change(),
        format_box(),         open_after(),
        view().btn_start,
        button("add_file"),  // Stop is disabled: past Start comes the first control again
    };
    Strings seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string before = focused();
        keys({"Tab"});
        then([&] { return focused() != before; });
        seen.push_back(focused());
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(Keyboard, DeleteAndBackSpaceRemoveTheSelectedRows) {
    for (const char* key : {"Delete", "BackSpace"}) {
        SCOPED_TRACE(key);
        ScratchDir dir;
        const Strings files = three_files(dir);
        add_paths(files);
        for (const char* row : {"0", "2"})
            tcl().call({view().file_list, "selection", "set", row});
        focus(view().file_list);
        keys({key});
        then([&] { return rows().size() < 3; });
        EXPECT_EQ(rows(), Strings{files[1]});
        app->clear_list();
    }
}

TEST_F(Keyboard, ReturnPressesTheFocusedButtonAsSpaceDoes) {
    ScratchDir dir;
    add_paths(three_files(dir));
    tcl().call({view().file_list, "selection", "set", "1"});
    focus(button("remove_selected"));
    keys({"Return"});
    EXPECT_TRUE(then([&] { return rows().size() == 2; }));
    focus(button("clear_list"));
    keys({"Return"});
    EXPECT_TRUE(then([&] { return rows().empty(); }));

    focus(open_after());
    keys({"Return"});
    EXPECT_TRUE(then([&] { return view().open_after_ticked(); }));
    keys({"space"});
    EXPECT_TRUE(then([&] { return !view().open_after_ticked(); }));
}

TEST_F(Keyboard, TheFocusedControlShowsItAndTheOthersKeepTheirColours) {
    const std::string ring = "#005A9E";
    const std::string window = "#F7F7F7";
    // Just inside each control's outer edge: its focus ring.
    const Strings ringed = {button("add_file"), view().file_list, view().out_entry,
                            change(),           open_after(),     view().btn_start};
    for (const std::string& widget : ringed) {
        SCOPED_TRACE(widget);
        focus(widget);
        EXPECT_EQ(pixel(widget, 0, 0), ring);
        EXPECT_EQ(pixel(widget, 1, 1), ring);
        focus(widget == view().btn_start ? button("add_file") : view().btn_start);
        EXPECT_EQ(pixel(widget, 0, 0), window);
    }
    // A button keeps its own colour inside the ring, focused or not.
    focus(button("add_file"));
    EXPECT_EQ(pixel(button("add_file"), 6, 6), "#4CAF50");

    // The drop-down's field changes colour while it has the focus.
    const std::string unfocused = pixel(format_box(), 4, 4);
    focus(format_box());
    const std::string focused_colour = pixel(format_box(), 4, 4);
    EXPECT_NE(focused_colour, unfocused);
    EXPECT_EQ(focused_colour, ring);
}

}  // namespace
}  // namespace velqo::test
