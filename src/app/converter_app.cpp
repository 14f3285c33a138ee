/*
 * Sets up the main window (title, a size scaled to the display's density, background, fixed size,
 * icon), builds its widgets and attaches the batch's desktop integration, and offers helpers for
 * child path names and for Tcl commands that run C++ callbacks.
 */
#include "app/converter_app.h"
#include "app/display_scale.h"
#include "app/window_icon.h"
#include "convert/formats.h"

namespace velqo {

ConverterApp::ConverterApp(tk::Interp& interp, std::string master_window)
    : _placeholder_shown(false),
      master(std::move(master_window)),
      selected_format(interp, "::velqo_selected_format", std::string(default_format)),
      open_folder_after(interp, "::velqo_open_folder_after", false),
      user_set_output(false),
      output_folder(interp, "::velqo_output_folder", ""),
      tcl_(interp) {
    tcl_.call({"wm", "title", master, APP_TITLE});
    const double scale = display_scale(tcl_, master);
    // 760 by 700 layout pixels; at 144 dpi the scale is 1.5, giving 1140x1050.
    tcl_.call({"wm", "geometry", master,
               std::to_string(scaled_pixels(760, scale)) + "x" +
                   std::to_string(scaled_pixels(700, scale))});
    tcl_.call({master, "configure", "-background", WINDOW_BACKGROUND});
    tcl_.call({"wm", "resizable", master, "0", "0"});
    set_window_icon(tcl_, master);
    selected_format.observe([this] { _refresh_default_output(); });
    _build_ui();
    desktop_ = open_batch_desktop(tcl_, master);
}

std::string ConverterApp::child(const std::string& name) const {
    // The root's path is ".", so a child of it is ".name" rather than "..name".
    return master == "." ? "." + name : master + "." + name;
}

std::string ConverterApp::command(const std::string& name, std::function<void()> fn) {
    std::string full = "::velqo_" + name;
    tcl_.define(full, [fn = std::move(fn)](const tk::Args&) {
        fn();
        return std::string();
    });
    return full;
}

}  // namespace velqo
