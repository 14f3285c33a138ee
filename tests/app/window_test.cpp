#include "app/display_scale.h"
#include "app/dnd.h"
#include "app_fixture.h"
#include "convert/formats.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velqo::test {
namespace {

class Window : public AppTest {
  protected:
    // The row shown is a hint, not an item: the first file added takes its place.
    void expect_the_first_file_to_replace_the_hint() {
        const std::string file = scratch.file("a.mp4");
        add_paths({file});
        EXPECT_EQ(rows(), std::vector<std::string>{file});
    }

    ScratchDir scratch;
};

// The window's size on the test's display: 760 x 700 at 96 dpi (scripts/lib/with-display.sh
// starts its Xvfb so), scaled on a denser display (dense_display_test.cpp).
std::string window_size(tk::Interp& tcl, const std::string& window, const char* separator) {
    const double scale = display_scale(tcl, window);
    return std::to_string(scaled_pixels(760, scale)) + separator +
           std::to_string(scaled_pixels(700, scale));
}

TEST_F(Window, AFreshStartShowsTheDefaults) {
    make_app();
    EXPECT_EQ(view().format(), "mp3");
    EXPECT_EQ(view().output(), "");
    EXPECT_FALSE(view().open_after_ticked());
    EXPECT_TRUE(output_follows_format());
    EXPECT_EQ(rows(), std::vector<std::string>{"将文件或文件夹拖入此处…"});  // no items
    EXPECT_EQ(view().status(), "待机…");
    EXPECT_DOUBLE_EQ(view().progress(), 0.0);
    EXPECT_EQ(cget(view().btn_stop, "-state"), "disabled");
    EXPECT_TRUE(enabled(view().btn_start));
    // The widgets show their values.
    EXPECT_EQ(cget(view().status_label, "-text"), "待机…");
    EXPECT_EQ(std::stod(cget(view().progress_bar, "-value")), 0.0);
    EXPECT_EQ(cget(view().progress_bar, "-maximum"), "100");
    EXPECT_EQ(tcl().call({view().out_entry, "get"}), "");
}

TEST_F(Window, KeepsItsFixedSizeTitleAndBackground) {
    make_app();
    const std::string& w = top->path();
    EXPECT_EQ(tcl().call({"wm", "title", w}), APP_TITLE);
    EXPECT_EQ(std::string(APP_TITLE).rfind("Velqo音视频格式转换工具 ", 0), 0u);
    EXPECT_EQ(tcl().call({"wm", "resizable", w}), "0 0");
    EXPECT_EQ(cget(w, "-background"), "#f7f7f7");
    tcl().call({"wm", "deiconify", w});
    ASSERT_TRUE(pump_until([&] { return tcl().call({"winfo", "ismapped", w}) == "1"; }));
    pump();
    EXPECT_EQ(tcl().call({"winfo", "width", w}) + "x" + tcl().call({"winfo", "height", w}),
              window_size(tcl(), w, "x"));
}

#ifndef _WIN32  // as X11 sees the window; Windows sees it in windows_app_test.cpp
// A user resizes through the window manager, which honours the size hints Tk sets on
// the toplevel's wrapper window: minimum and maximum both 760 x 700.
TEST_F(Window, TellsTheWindowManagerItCannotBeResized) {
    const std::string wrapper = mapped_wrapper_window();
    ASSERT_FALSE(wrapper.empty());
    const std::string hints = tcl().call({"exec", "xprop", "-id", wrapper, "WM_NORMAL_HINTS"});
    const std::string size = window_size(tcl(), top->path(), " by ");
    EXPECT_NE(hints.find("program specified minimum size: " + size), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: " + size), std::string::npos) << hints;
}

// The window manager shows the program's own 48 x 48 icon, read from the wrapper.
TEST_F(Window, CarriesTheProgramsIcon) {
    const std::string wrapper = mapped_wrapper_window();
    ASSERT_FALSE(wrapper.empty());
    // As numbers (width, height, then one ARGB value per pixel), not as a picture.
    const std::string icon = tcl().call(
        {"exec", "xprop", "-id", wrapper, "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"});
    const std::string prefix = "_NET_WM_ICON(CARDINAL) = ";
    ASSERT_EQ(icon.rfind(prefix, 0), 0u) << icon.substr(0, 200);
    std::vector<unsigned long> values;
    for (size_t at = prefix.size(); at < icon.size();) {
        size_t used = 0;
        values.push_back(std::stoul(icon.substr(at, 12), &used));
        at = icon.find_first_of("0123456789", at + used);
    }
    ASSERT_EQ(values.size(), 2u + 48 * 48);
    EXPECT_EQ(values[0], 48u);
    EXPECT_EQ(values[1], 48u);
    // Not a blank square: the picture has opaque and transparent pixels.
    const auto alpha = [](unsigned long argb) { return argb >> 24; };
    EXPECT_TRUE(
        std::any_of(values.begin() + 2, values.end(), [&](auto v) { return alpha(v) == 255; }));
    EXPECT_TRUE(
        std::any_of(values.begin() + 2, values.end(), [&](auto v) { return alpha(v) == 0; }));
}

#endif

// Every row of the window, top to bottom, with its text and look.
TEST_F(Window, WidgetsStandInOrderWithTheirTextsAndColours) {
    make_app();
    const std::string& w = top->path();
    auto kids = tcl().split_list(tcl().call({"pack", "slaves", w})).value();
    std::vector<std::string> expected_rows = {"banner",         "tip",        "buttons",
                                              "list_group",     "output_row", "options",
                                              "progress_group", "controls",   "footer"};
    ASSERT_EQ(kids.size(), expected_rows.size());
    for (size_t i = 0; i < kids.size(); ++i) {
        EXPECT_EQ(kids[i], w + "." + expected_rows[i]);
    }
    EXPECT_EQ(cget(w + ".banner", "-text"), "格式互转工具");
    EXPECT_EQ(cget(w + ".banner", "-background"), "#4CAF50");
    EXPECT_EQ(
        cget(w + ".tip", "-text"),
        "拖入 文件 或 文件夹 到下方列表；或使用按钮添加。\n添加后将自动生成输出目录（可修改）。");

    struct Button {
        std::string path, text, bg;
    };
    const std::vector<Button> buttons = {
        {w + ".buttons.add_file", "添加文件", "#4CAF50"},
        {w + ".buttons.add_dir", "添加文件夹", "#4CAF50"},
        {w + ".buttons.remove_selected", "移除选中", "#FF9800"},
        {w + ".buttons.clear_list", "清空列表", "#f44336"},
        {w + ".output_row.change", "更改...", "#2196F3"},
        {view().btn_start, "开始转换", "#008CBA"},
        {view().btn_stop, "停止", "#9E9E9E"},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.path);
        EXPECT_EQ(cget(b.path, "-text"), b.text);
        EXPECT_EQ(cget(b.path, "-background"), b.bg);
        EXPECT_EQ(cget(b.path, "-foreground"), "white");
        EXPECT_EQ(cget(b.path, "-relief"), "flat");
        EXPECT_NE(cget(b.path, "-command"), "");
    }
    EXPECT_EQ(tcl().call({"pack", "slaves", w + ".buttons"}),
              w + ".buttons.add_file " + w + ".buttons.add_dir " + w + ".buttons.remove_selected " +
                  w + ".buttons.clear_list");
    EXPECT_EQ(cget(w + ".list_group", "-text"), "拖入/显示区");
    EXPECT_EQ(cget(view().file_list, "-height"), "8");
    EXPECT_EQ(cget(view().file_list, "-selectmode"), "extended");
    EXPECT_EQ(cget(w + ".output_row.label", "-text"), "输出目录：");
    EXPECT_EQ(cget(w + ".output_row.hint", "-text"), "（可拖入文件夹）");
    EXPECT_EQ(cget(w + ".output_row.hint", "-foreground"), "#888");
    EXPECT_EQ(cget(view().out_entry, "-width"), "58");
    EXPECT_EQ(cget(w + ".options.label", "-text"), "输出格式：");
    EXPECT_EQ(cget(w + ".options.open_after", "-text"), "转换完成后打开输出目录");
    EXPECT_EQ(cget(w + ".progress_group", "-text"), "转换进度");
    EXPECT_EQ(cget(w + ".footer", "-text"), APP_TITLE);
    EXPECT_EQ(cget(w + ".footer", "-foreground"), "#666");
}

TEST_F(Window, FontsUseACjkFamilyAtTheGivenSizes) {
    make_app();
    const std::string& w = top->path();
    auto actual = [&](const std::string& widget, const char* option) {
        return tcl().call({"font", "actual", cget(widget, "-font"), option});
    };
    EXPECT_EQ(actual(w + ".banner", "-size"), "22");
    EXPECT_EQ(actual(w + ".banner", "-weight"), "bold");
    EXPECT_EQ(actual(w + ".tip", "-size"), "11");
    EXPECT_EQ(actual(view().file_list, "-size"), "10");
    EXPECT_EQ(actual(w + ".output_row.hint", "-size"), "9");
    EXPECT_EQ(actual(view().btn_start, "-size"), "12");
    // The family must be one that holds Chinese glyphs, not a Latin fallback.
    const std::string family = actual(w + ".banner", "-family");
    EXPECT_TRUE(
        family.find("Hei") != std::string::npos || family.find("CJK") != std::string::npos ||
        family.find("雅黑") != std::string::npos || family.find("YaHei") != std::string::npos ||
        family.find("Fallback") != std::string::npos)
        << family;

    // The window's widgets start from its own fonts; Tk's own keep Tk's: the format
    // drop-down's list and the menus of Tk's file dialogs.
    const std::string combo = w + ".options.format";
    tcl().call({"ttk::combobox::Post", combo});
    const std::string popdown = tcl().call({"ttk::combobox::PopdownWindow", combo});
    EXPECT_EQ(cget(popdown + ".f.l", "-font"), "TkTextFont");
    tcl().call({"ttk::combobox::Unpost", combo});
#ifndef _WIN32  // Windows draws Tk's menus in its own menu font
    tcl().call({"menu", w + ".menu"});
    EXPECT_EQ(cget(w + ".menu", "-font"), "TkMenuFont");
#endif
}

TEST_F(Window, TheFormatDropDownWritesOnEveryChoice) {
    make_app();
    const std::string combo = top->path() + ".options.format";
    auto values = tcl().split_list(cget(combo, "-values")).value();
    ASSERT_EQ(values.size(), output_formats.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], output_formats[i]);
    }
    int writes = 0;
    const VariableWatch watch(tcl(), view().format_var, [&] { ++writes; });
    // Choose as the drop-down's own menu does: "mp3" (already shown), then "m4a".
    tcl().call({"ttk::combobox::SelectEntry", combo, "6"});
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(view().format(), "mp3");
    tcl().call({"ttk::combobox::SelectEntry", combo, "8"});
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(view().format(), "m4a");
    EXPECT_EQ(tcl().call({combo, "get"}), "m4a");
}

TEST_F(Window, WithTkdndTheListInvitesDrops) {
    make_app(true);
    ASSERT_TRUE(DND_AVAILABLE) << "tkdnd must be installed for this test";
    EXPECT_EQ(rows(), std::vector<std::string>{"将文件或文件夹拖入此处…"});
    EXPECT_NE(cget(view().file_list, "-relief"), "groove");
    expect_the_first_file_to_replace_the_hint();
}

TEST_F(Window, WithoutTkdndTheListSaysSoAndHasAGroovedBorder) {
    make_app(false);
    EXPECT_EQ(rows(), std::vector<std::string>{"(未安装 tkdnd，拖放暂不可用。请使用上方按钮添加)"});
    EXPECT_EQ(cget(view().file_list, "-relief"), "groove");
    expect_the_first_file_to_replace_the_hint();
}

#ifndef _WIN32  // tkdnd's own failures; Windows takes drops without it
TEST_F(Window, ARefusedRegistrationGivesTheSecondHintLine) {
    ASSERT_TRUE(probe_dnd(tcl()));
    // tkdnd loaded but refusing to register any target.
    tcl().call({"rename", "tkdnd::drop_target", "tkdnd::drop_target_real"});
    tcl().call({"proc", "tkdnd::drop_target", "args", "error refused"});
    make_app(true);
    tcl().call({"rename", "tkdnd::drop_target", ""});
    tcl().call({"rename", "tkdnd::drop_target_real", "tkdnd::drop_target"});
    EXPECT_EQ(rows(), std::vector<std::string>{"(当前环境不支持拖放，使用按钮添加)"});
    expect_the_first_file_to_replace_the_hint();
}

TEST(DndProbe, AnyFailureToLoadGivesFalse) {
    tk::Interp& tcl = tk_interp();
    tcl.call({"package", "forget", "tkdnd"});
    tcl.call({"package", "ifneeded", "tkdnd", "99", "error {broken install}"});
    EXPECT_FALSE(probe_dnd(tcl));
    tcl.call({"package", "forget", "tkdnd"});
}

#endif

}  // namespace
}  // namespace velqo::test
