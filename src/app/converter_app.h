// The application: one ConverterApp owns every piece of state and every widget of
// the main window for the life of the program. Its handlers are defined in the
// folder of the subsystem they belong to:
//   src/app      construction, layout, drop support of the window
//   src/inputs   the task list and the output directory
//   src/convert  the batch run on the worker thread
#pragma once

#include "app/batch_desktop.h"
#include "app/build_config.h"
#include "convert/stop_flag.h"
#include "tk/interp.h"
#include "tk/ui_thread.h"
#include "tk/var.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velqo {

// The application title: window title and footer line.
inline constexpr char APP_TITLE[] = "Velqo音视频格式转换工具 " VELQO_PUBLISHER_URL;

// The background of the window and of the widgets that stand on it.
inline constexpr char WINDOW_BACKGROUND[] = "#f7f7f7";

// True when file drops work: tkdnd loaded at start-up, or, on Windows, the
// program's own drop target stands in for it (see probe_dnd in app/dnd.h).
extern bool DND_AVAILABLE;

// What a batch works on, fixed when Start accepts it.
struct BatchSpec {
    std::string fmt;
    std::string out_dir;
    std::vector<std::string> items;
};

class ConverterApp {
  public:
    // master: Tk path name of the top-level window ("." for the main window).
    ConverterApp(tk::Interp& interp, std::string master);
    ConverterApp(const ConverterApp&) = delete;
    ConverterApp& operator=(const ConverterApp&) = delete;

    // Button handlers.
    void add_file();
    void add_dir();
    void remove_selected();
    void clear_list();
    void pick_output_dir();
    void start();
    void stop();

    // True while `list` is the task list showing its hint line instead of items: a
    // screen reader then reads no rows in it.
    bool shows_hint_line(const std::string& list) const {
        return list == file_list && _placeholder_shown;
    }

  private:
    friend class WindowRows;  // the builders of the window's rows (layout.cpp)

    // Internal steps and event handlers.
    void _build_ui();
    void _init_dnd(const std::string& widget);
    void _clear_placeholder_if_needed();
    void _on_drop(const std::string& drop_text);
    void _add_paths(const std::vector<std::string>& paths);
    void _refresh_default_output();
    void _init_dnd_output_entry(const std::string& widget);
    void _on_drop_output_entry(const std::string& drop_text);
    void _run_convert(const BatchSpec& batch);
    void _on_finish(const std::string& msg);

    // Path name of a child of the top-level window: ".banner" under ".".
    std::string child(const std::string& name) const;
    // Registers a Tcl command ::velqo_<name> that runs fn; returns its full name.
    std::string command(const std::string& name, std::function<void()> fn);

    // State, in the order the constructor sets it.
    bool _placeholder_shown = false;
    std::string master;
    tk::Var<std::string> selected_format;
    tk::Var<bool> open_folder_after;
    StopFlag stop_event;
    bool user_set_output = false;
    tk::Var<std::string> output_folder;
    std::vector<std::string> task_items;

    // Widgets (Tk path names) and values created while the layout is built.
    std::string file_list;
    std::string out_entry;
    std::optional<tk::Var<double>> progress_var;
    std::string progress_bar;
    std::optional<tk::Var<std::string>> status_var;
    std::string status_label;
    std::string btn_start;
    std::string btn_stop;

    tk::Interp& tcl_;
    tk::UiThread ui_;
    // The batch as the desktop shows it: taskbar progress, no suspend, the end notice.
    std::unique_ptr<BatchDesktop> desktop_;
};

}  // namespace velqo
