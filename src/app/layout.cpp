// The main window, top to bottom: banner, tip, list buttons, the list, the output
// row, the options row, the progress group, the control buttons and the footer.
#include "app/converter_app.h"
#include "app/display_scale.h"
#include "app/focus_ring.h"
#include "app/fonts.h"
#include "convert/formats.h"

#include <cmath>
#include <cstdio>

namespace velqo {
namespace {

constexpr auto& kWindowBg = WINDOW_BACKGROUND;

// Tk sets a new widget up with its class's default font before the widget's own
// -font replaces it. With nothing else holding that default (TkDefaultFont), Tk frees
// it at once and realizes it anew for the next widget: fontconfig sorts every
// installed font and Xft opens a font, a millisecond or more per widget. Defaults in
// the window's own fonts are realized once and then held by the widgets using them.
// Priority 19, just under widgetDefault, so Tk's own entries (the combobox's drop-down
// list) still win; only the classes built here are named, and Tk's dialogs are ttk
// widgets, which don't take fonts from the option database.
void start_widgets_in_window_fonts(tk::Interp& tcl, const std::string& text_font,
                                   const std::string& list_font) {
    for (const char* widget_class : {"Label", "Button", "Checkbutton", "Labelframe"}) {
        tcl.call({"option", "add", std::string("*") + widget_class + ".font", text_font, "19"});
    }
    for (const char* widget_class : {"Listbox", "Entry"}) {
        tcl.call({"option", "add", std::string("*") + widget_class + ".font", list_font, "19"});
    }
}

// A button keeps its own colour in every state, by one rule for all of them: hovered
// or pressed it darkens a little under its white text; disabled it keeps its colour
// and writes the text in a deep shade of it (Tk's grey text would vanish on the grey
// Stop button). That shade is readable on every button's colour: 3.6:1 at the least.
constexpr double kActiveShade = 0.85;
constexpr double kDisabledTextShade = 0.35;

// "#RRGGBB" with each channel multiplied by factor.
std::string shade(const std::string& rgb, double factor) {
    unsigned channels[3] = {0, 0, 0};
    std::sscanf(rgb.c_str(), "#%2x%2x%2x", &channels[0], &channels[1], &channels[2]);
    char out[8];
    std::snprintf(out, sizeof out, "#%02X%02X%02X",
                  static_cast<unsigned>(std::lround(channels[0] * factor)),
                  static_cast<unsigned>(std::lround(channels[1] * factor)),
                  static_cast<unsigned>(std::lround(channels[2] * factor)));
    return out;
}

// The keyboard focus shows as a ring two pixels wide at 96 dpi (focus_ring.h).
constexpr int kFocusRingPixels = 2;

// Return on a focused button does what Space does. Tk binds Space for every button
// class, Return only for some (check boxes on X11): a class binding is left alone,
// or Return would press twice.
void press_on_return(tk::Interp& tcl, const std::string& widget, const char* widget_class) {
    if (tcl.call({"bind", widget_class, "<Return>"}).empty())
        tcl.call({"bind", widget, "<Return>", tcl.call({"bind", widget_class, "<space>"})});
}

// The read-only drop-down draws no focus of its own in Tk's default theme: focused,
// its field takes the selection's colours, as a focused entry's selected text does.
// Windows' themes draw the field themselves and fill only its focus element, in the
// system's highlight colour unless told (-focusfill).
void show_drop_down_focus(tk::Interp& tcl) {
    const std::string focused = std::string("{readonly focus} ") + kFocusRing;
    tcl.call({"ttk::style", "map", "TCombobox", "-fieldbackground",
              focused + " readonly #d9d9d9 disabled #d9d9d9", "-foreground",
              "{readonly focus} white", "-selectbackground", focused, "-selectforeground",
              "{readonly focus} white", "-focusfill", focused});
}

}  // namespace

void ConverterApp::_build_ui() {
    tk::Interp& tcl = tcl_;
    auto font = [&tcl](int points, bool bold = false) { return ui_font(tcl, points, bold); };
    // The pixel figures below are for 96 dpi; px(10) is 10 of them on this display.
    const double scale = display_scale(tcl, master);
    auto px = [scale](int pixels) { return std::to_string(scaled_pixels(pixels, scale)); };
    auto pad = [&px](int before, int after) { return px(before) + " " + px(after); };
    auto flat_button = [&](const std::string& path, const std::string& text, const char* bg,
                           int font_points, const std::string& cmd) {
        tcl.call({"button", path, "-text", text, "-background", bg, "-foreground", "white",
                  "-relief", "flat", "-font", font(font_points), "-command", cmd});
        const std::string active_bg = shade(bg, kActiveShade);
        const std::string disabled_fg = shade(bg, kDisabledTextShade);
        tcl.call({path, "configure", "-activebackground", active_bg, "-activeforeground", "white",
                  "-disabledforeground", disabled_fg});
        show_focus_ring_on_button(tcl, path, px(kFocusRingPixels));
        press_on_return(tcl, path, "Button");
    };
    start_widgets_in_window_fonts(tcl, font(11), font(10));
    show_drop_down_focus(tcl);

    // 1. Title banner.
    const std::string banner = child("banner");
    tcl.call({"label", banner, "-text", "格式互转工具", "-font", font(22, true), "-background",
              "#4CAF50", "-foreground", "white", "-pady", px(10)});
    tcl.call({"pack", banner, "-fill", "x"});

    // 2. Tip, two lines.
    const std::string tip = child("tip");
    const char* tip_text =
        "拖入 文件 或 文件夹 到下方列表；或使用按钮添加。\n添加后将自动生成输出目录（可修改）。";
    tcl.call({"label", tip, "-text", tip_text, "-font", font(11), "-background", kWindowBg});
    tcl.call({"pack", tip, "-pady", pad(8, 8)});

    // 3. List buttons.
    const std::string buttons = child("buttons");
    tcl.call({"frame", buttons, "-background", kWindowBg});
    tcl.call({"pack", buttons, "-fill", "x", "-padx", pad(16, 16)});
    struct ListButton {
        const char* name;
        const char* text;
        const char* bg;
        void (ConverterApp::*handler)();
    };
    const ListButton list_buttons[] = {
        {"add_file", "添加文件", "#4CAF50", &ConverterApp::add_file},
        {"add_dir", "添加文件夹", "#4CAF50", &ConverterApp::add_dir},
        {"remove_selected", "移除选中", "#FF9800", &ConverterApp::remove_selected},
        {"clear_list", "清空列表", "#f44336", &ConverterApp::clear_list},
    };
    for (const ListButton& b : list_buttons) {
        const std::string path = buttons + "." + b.name;
        flat_button(path, b.text, b.bg, 11,
                    command(b.name, [this, h = b.handler] { (this->*h)(); }));
        tcl.call({path, "configure", "-width", "12"});
        tcl.call({"pack", path, "-side", "left", "-padx", px(6), "-pady", px(6)});
    }

    // 4. List group with the task list.
    const std::string list_group = child("list_group");
    tcl.call({"labelframe", list_group, "-text", "拖入/显示区", "-font", font(11), "-background",
              kWindowBg, "-padx", px(10), "-pady", px(10)});
    tcl.call({"pack", list_group, "-fill", "x", "-expand", "0", "-padx", pad(16, 16), "-pady",
              pad(4, 10)});
    file_list = list_group + ".file_list";
    tcl.call({"listbox", file_list, "-height", "8", "-selectmode", "extended", "-font", font(10)});
    tcl.call({"pack", file_list, "-fill", "both", "-expand", "1"});
    show_focus_ring(tcl, file_list, px(kFocusRingPixels));
    for (const char* key : {"<Delete>", "<BackSpace>"})
        tcl.call({"bind", file_list, key, "::velqo_remove_selected"});
    _init_dnd(file_list);

    // 5. Output row.
    const std::string output_row = child("output_row");
    tcl.call({"frame", output_row, "-background", kWindowBg});
    tcl.call({"pack", output_row, "-fill", "x", "-padx", pad(16, 16), "-pady", pad(0, 8)});
    tcl.call({"label", output_row + ".label", "-text", "输出目录：", "-font", font(11),
              "-background", kWindowBg});
    tcl.call({"pack", output_row + ".label", "-side", "left"});
    tcl.call({"label", output_row + ".hint", "-text", "（可拖入文件夹）", "-font", font(9),
              "-foreground", "#888", "-background", kWindowBg});
    tcl.call({"pack", output_row + ".hint", "-side", "left", "-padx", pad(0, 6)});
    out_entry = output_row + ".entry";
    tcl.call({"entry", out_entry, "-textvariable", output_folder.name(), "-font", font(10),
              "-width", "58"});
    show_focus_ring(tcl, out_entry, px(kFocusRingPixels));
    tcl.call({"pack", out_entry, "-side", "left", "-padx", pad(6, 6)});
    _init_dnd_output_entry(out_entry);
    flat_button(output_row + ".change", "更改...", "#2196F3", 10,
                command("pick_output_dir", [this] { pick_output_dir(); }));
    tcl.call({"pack", output_row + ".change", "-side", "left"});

    // 6. Options row: format and the open-folder box.
    const std::string options = child("options");
    tcl.call({"frame", options, "-background", kWindowBg});
    tcl.call({"pack", options, "-fill", "x", "-padx", pad(16, 16), "-pady", pad(0, 10)});
    tcl.call({"label", options + ".label", "-text", "输出格式：", "-font", font(11), "-background",
              kWindowBg});
    tcl.call({"pack", options + ".label", "-side", "left"});
    std::vector<std::string> values_words = {"list"};
    values_words.insert(values_words.end(), output_formats.begin(), output_formats.end());
    const std::string format_values = tcl.call(values_words);
    // A read-only combobox writes its variable on every choice, the shown one too.
    tcl.call({"ttk::combobox", options + ".format", "-textvariable", selected_format.name(),
              "-values", format_values, "-height", std::to_string(output_formats.size()), "-state",
              "readonly", "-font", font(11), "-width", "10"});
    tcl.call({"pack", options + ".format", "-side", "left", "-padx", pad(6, 20)});
    tcl.call({"checkbutton", options + ".open_after", "-text", "转换完成后打开输出目录",
              "-variable", open_folder_after.name(), "-background", kWindowBg,
              "-highlightbackground", kWindowBg, "-font", font(11)});
    press_on_return(tcl, options + ".open_after", "Checkbutton");
    const std::string open_after =
        show_focus_ring_on_check_box(tcl, options + ".open_after", px(kFocusRingPixels));
    tcl.call({"pack", open_after, "-side", "left"});

    // 7. Progress group.
    const std::string progress_group = child("progress_group");
    tcl.call({"labelframe", progress_group, "-text", "转换进度", "-font", font(11), "-background",
              kWindowBg});
    tcl.call({"pack", progress_group, "-fill", "x", "-padx", pad(16, 16), "-pady", pad(4, 10)});
    progress_var.emplace(tcl, "::velqo_progress", 0.0);
    progress_bar = progress_group + ".bar";
    tcl.call({"ttk::progressbar", progress_bar, "-orient", "horizontal", "-mode", "determinate",
              "-maximum", "100", "-variable", progress_var->name()});
    tcl.call({"pack", progress_bar, "-fill", "x", "-padx", px(10), "-pady", px(10)});
    status_var.emplace(tcl, "::velqo_status", "待机…");
    status_label = progress_group + ".status";
    tcl.call({"label", status_label, "-textvariable", status_var->name(), "-font", font(10),
              "-background", kWindowBg, "-width", "1"});
    tcl.call({"pack", status_label, "-fill", "x", "-padx", pad(10, 10), "-pady", pad(0, 10)});

    // 8. Control buttons.
    const std::string controls = child("controls");
    tcl.call({"frame", controls, "-background", kWindowBg});
    tcl.call({"pack", controls, "-pady", pad(8, 8)});
    btn_start = controls + ".start";
    flat_button(btn_start, "开始转换", "#008CBA", 12, command("start", [this] { start(); }));
    tcl.call({btn_start, "configure", "-width", "16"});
    tcl.call({"pack", btn_start, "-side", "left", "-padx", pad(8, 8)});
    btn_stop = controls + ".stop";
    flat_button(btn_stop, "停止", "#9E9E9E", 12, command("stop", [this] { stop(); }));
    tcl.call({btn_stop, "configure", "-width", "12", "-state", "disabled"});
    tcl.call({"pack", btn_stop, "-side", "left", "-padx", pad(8, 8)});

    // 9. Footer.
    const std::string footer = child("footer");
    tcl.call({"label", footer, "-text", APP_TITLE, "-font", font(9), "-background", kWindowBg,
              "-foreground", "#666"});
    tcl.call({"pack", footer, "-pady", pad(6, 10)});
}

}  // namespace velqo
