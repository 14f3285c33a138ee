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

// The widgets that stand on the window take its background from the option database,
// as the fonts above; the banner and the buttons name colours of their own.
void start_widgets_on_window_background(tk::Interp& tcl) {
    for (const char* widget_class : {"Frame", "Label", "Labelframe", "Checkbutton"}) {
        tcl.call(
            {"option", "add", std::string("*") + widget_class + ".background", kWindowBg, "19"});
    }
    tcl.call({"option", "add", "*Checkbutton.highlightBackground", kWindowBg, "19"});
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

// The builders of the window's rows, top to bottom, with the figures they share.
class WindowRows {
  public:
    explicit WindowRows(ConverterApp& app)
        : app_(app), tcl_(app.tcl_), scale_(display_scale(tcl_, app.master)) {}

    void banner() {
        const std::string banner = app_.child("banner");
        tcl_.call({"label", banner, "-text", "格式互转工具", "-font", font(22, true), "-background",
                   "#4CAF50", "-foreground", "white", "-pady", px(10)});
        tcl_.call({"pack", banner, "-fill", "x"});
    }

    void tip() {
        const std::string tip = app_.child("tip");
        const char* text =
            "拖入 文件 或 文件夹 "
            "到下方列表；或使用按钮添加。\n添加后将自动生成输出目录（可修改）。";
        tcl_.call({"label", tip, "-text", text, "-font", font(11)});
        tcl_.call({"pack", tip, "-pady", pad(8, 8)});
    }

    void list_buttons() {
        const std::string buttons = app_.child("buttons");
        tcl_.call({"frame", buttons});
        tcl_.call({"pack", buttons, "-fill", "x", "-padx", pad(16, 16)});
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
                        app_.command(b.name, [&app = app_, h = b.handler] { (app.*h)(); }));
            tcl_.call({path, "configure", "-width", "12"});
            tcl_.call({"pack", path, "-side", "left", "-padx", px(6), "-pady", px(6)});
        }
    }

    void list() {
        const std::string group = app_.child("list_group");
        tcl_.call({"labelframe", group, "-text", "拖入/显示区", "-font", font(11), "-padx", px(10),
                   "-pady", px(10)});
        tcl_.call({"pack", group, "-fill", "x", "-expand", "0", "-padx", pad(16, 16), "-pady",
                   pad(4, 10)});
        app_.file_list = group + ".file_list";
        tcl_.call({"listbox", app_.file_list, "-height", "8", "-selectmode", "extended", "-font",
                   font(10)});
        tcl_.call({"pack", app_.file_list, "-fill", "both", "-expand", "1"});
        show_focus_ring(tcl_, app_.file_list, px(kFocusRingPixels));
        for (const char* key : {"<Delete>", "<BackSpace>"})
            tcl_.call({"bind", app_.file_list, key, "::velqo_remove_selected"});
        app_._init_dnd(app_.file_list);
    }

    void output_row() {
        const std::string row = app_.child("output_row");
        tcl_.call({"frame", row});
        tcl_.call({"pack", row, "-fill", "x", "-padx", pad(16, 16), "-pady", pad(0, 8)});
        tcl_.call({"label", row + ".label", "-text", "输出目录：", "-font", font(11)});
        tcl_.call({"pack", row + ".label", "-side", "left"});
        tcl_.call({"label", row + ".hint", "-text", "（可拖入文件夹）", "-font", font(9),
                   "-foreground", "#888"});
        tcl_.call({"pack", row + ".hint", "-side", "left", "-padx", pad(0, 6)});
        app_.out_entry = row + ".entry";
        tcl_.call({"entry", app_.out_entry, "-textvariable", app_.output_folder.name(), "-font",
                   font(10), "-width", "58"});
        show_focus_ring(tcl_, app_.out_entry, px(kFocusRingPixels));
        tcl_.call({"pack", app_.out_entry, "-side", "left", "-padx", pad(6, 6)});
        app_._init_dnd_output_entry(app_.out_entry);
        flat_button(row + ".change", "更改...", "#2196F3", 10,
                    app_.command("pick_output_dir", [&app = app_] { app.pick_output_dir(); }));
        tcl_.call({"pack", row + ".change", "-side", "left"});
    }

    // The format and the open-folder box.
    void options() {
        const std::string row = app_.child("options");
        tcl_.call({"frame", row});
        tcl_.call({"pack", row, "-fill", "x", "-padx", pad(16, 16), "-pady", pad(0, 10)});
        tcl_.call({"label", row + ".label", "-text", "输出格式：", "-font", font(11)});
        tcl_.call({"pack", row + ".label", "-side", "left"});
        std::vector<std::string> values_words = {"list"};
        values_words.insert(values_words.end(), output_formats.begin(), output_formats.end());
        // A read-only combobox writes its variable on every choice, the shown one too.
        tcl_.call({"ttk::combobox", row + ".format", "-textvariable", app_.selected_format.name(),
                   "-values", tcl_.call(values_words), "-height",
                   std::to_string(output_formats.size()), "-state", "readonly", "-font", font(11),
                   "-width", "10"});
        tcl_.call({"pack", row + ".format", "-side", "left", "-padx", pad(6, 20)});
        tcl_.call({"checkbutton", row + ".open_after", "-text", "转换完成后打开输出目录",
                   "-variable", app_.open_folder_after.name(), "-font", font(11)});
        press_on_return(tcl_, row + ".open_after", "Checkbutton");
        const std::string open_after =
            show_focus_ring_on_check_box(tcl_, row + ".open_after", px(kFocusRingPixels));
        tcl_.call({"pack", open_after, "-side", "left"});
    }

    void progress() {
        const std::string group = app_.child("progress_group");
        tcl_.call({"labelframe", group, "-text", "转换进度", "-font", font(11)});
        tcl_.call({"pack", group, "-fill", "x", "-padx", pad(16, 16), "-pady", pad(4, 10)});
        app_.progress_var.emplace(tcl_, "::velqo_progress", 0.0);
        app_.progress_bar = group + ".bar";
        tcl_.call({"ttk::progressbar", app_.progress_bar, "-orient", "horizontal", "-mode",
                   "determinate", "-maximum", "100", "-variable", app_.progress_var->name()});
        tcl_.call({"pack", app_.progress_bar, "-fill", "x", "-padx", px(10), "-pady", px(10)});
        app_.status_var.emplace(tcl_, "::velqo_status", "待机…");
        app_.status_label = group + ".status";
        tcl_.call({"label", app_.status_label, "-textvariable", app_.status_var->name(), "-font",
                   font(10), "-width", "1"});
        tcl_.call(
            {"pack", app_.status_label, "-fill", "x", "-padx", pad(10, 10), "-pady", pad(0, 10)});
    }

    void controls() {
        const std::string row = app_.child("controls");
        tcl_.call({"frame", row});
        tcl_.call({"pack", row, "-pady", pad(8, 8)});
        app_.btn_start = row + ".start";
        flat_button(app_.btn_start, "开始转换", "#008CBA", 12,
                    app_.command("start", [&app = app_] { app.start(); }));
        tcl_.call({app_.btn_start, "configure", "-width", "16"});
        tcl_.call({"pack", app_.btn_start, "-side", "left", "-padx", pad(8, 8)});
        app_.btn_stop = row + ".stop";
        flat_button(app_.btn_stop, "停止", "#9E9E9E", 12,
                    app_.command("stop", [&app = app_] { app.stop(); }));
        tcl_.call({app_.btn_stop, "configure", "-width", "12", "-state", "disabled"});
        tcl_.call({"pack", app_.btn_stop, "-side", "left", "-padx", pad(8, 8)});
    }

    void footer() {
        const std::string footer = app_.child("footer");
        tcl_.call({"label", footer, "-text", APP_TITLE, "-font", font(9), "-foreground", "#666"});
        tcl_.call({"pack", footer, "-pady", pad(6, 10)});
    }

  private:
    std::string font(int points, bool bold = false) { return ui_font(tcl_, points, bold); }
    // The pixel figures of the layout are for 96 dpi; px(10) is 10 of them on this display.
    std::string px(int pixels) const { return std::to_string(scaled_pixels(pixels, scale_)); }
    std::string pad(int before, int after) const { return px(before) + " " + px(after); }

    void flat_button(const std::string& path, const std::string& text, const char* bg,
                     int font_points, const std::string& cmd) {
        tcl_.call({"button", path, "-text", text, "-background", bg, "-foreground", "white",
                   "-relief", "flat", "-font", font(font_points), "-command", cmd});
        tcl_.call({path, "configure", "-activebackground", shade(bg, kActiveShade),
                   "-activeforeground", "white", "-disabledforeground",
                   shade(bg, kDisabledTextShade)});
        show_focus_ring_on_button(tcl_, path, px(kFocusRingPixels));
        press_on_return(tcl_, path, "Button");
    }

    ConverterApp& app_;
    tk::Interp& tcl_;
    const double scale_;
};

void ConverterApp::_build_ui() {
    start_widgets_in_window_fonts(tcl_, ui_font(tcl_, 11), ui_font(tcl_, 10));
    start_widgets_on_window_background(tcl_);
    show_drop_down_focus(tcl_);
    WindowRows rows(*this);
    rows.banner();
    rows.tip();
    rows.list_buttons();
    rows.list();
    rows.output_row();
    rows.options();
    rows.progress();
    rows.controls();
    rows.footer();
}

}  // namespace velqo
