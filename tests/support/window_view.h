// Reading and driving the converter's window from outside ConverterApp: for the tests and the
// benchmarks.
#pragma once

#include "tk/interp.h"

#include <functional>
#include <string>
#include <vector>

namespace velqo::test {

// The main window as a user meets it: its widgets at the path names the layout gives
// them, what they show read from the variables they are bound to, and input given as
// the window takes it (typing into the entry's variable, a choice in the drop-down, a
// drop through the command the drop calls).
class WindowView {
  public:
    WindowView(tk::Interp& tcl, const std::string& top);

    // A child of the window at `relative`: ".controls.start" under the window.
    std::string widget(const std::string& relative) const;

    // The list's rows, as shown.
    std::vector<std::string> rows() const;
    // The output entry's text.
    std::string output() const;
    void type_output(const std::string& text) const;
    // The format the drop-down shows, and a choice in it (also of the shown one).
    std::string format() const;
    void choose_format(const std::string& format) const;
    bool open_after_ticked() const;
    void tick_open_after(bool ticked) const;
    std::string status() const;
    double progress() const;

    // A drop on the list or on the output entry, as tkdnd's binding or the native drop
    // target hands it over: the drop text to the command the window registered.
    void drop_on_list(const std::string& drop_text) const;
    void drop_on_entry(const std::string& drop_text) const;

    const std::string top;
    const std::string file_list, out_entry, change, format_box, open_after;
    const std::string progress_bar, status_label, btn_start, btn_stop;
    // The variables the widgets are bound to.
    const std::string output_var, format_var, open_after_var, progress_var, status_var;

  private:
    static std::string bound_variable_of(tk::Interp& tcl, const std::string& widget,
                                         const char* option);
    tk::Interp& tcl_;
};

// Calls `fn` after each write of the global Tcl variable `name`, while it lives.
class VariableWatch {
  public:
    VariableWatch(tk::Interp& tcl, std::string name, std::function<void()> fn);
    ~VariableWatch();
    VariableWatch(const VariableWatch&) = delete;
    VariableWatch& operator=(const VariableWatch&) = delete;

  private:
    tk::Interp& tcl_;
    std::string name_;
    std::string command_;
};

}  // namespace velqo::test
