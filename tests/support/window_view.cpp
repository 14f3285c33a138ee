/*
 * Builds the converter window's widget paths from a top path and asks each widget once which Tcl
 * variable it is bound to. Reads and inputs then go through those variables, and drops go straight
 * to the Tcl commands the window registered. VariableWatch pairs a uniquely named Tcl command with
 * a write trace and removes both when destroyed.
 */
#include "window_view.h"

#include <cstdlib>

namespace velqo::test {

// Members are initialised in declaration order: top first, then the widget paths that widget()
// builds from it, then the cget lookups that need those widgets to exist already.
WindowView::WindowView(tk::Interp& tcl, const std::string& top_window)
    : top(top_window),
      file_list(widget(".list_group.file_list")),
      out_entry(widget(".output_row.entry")),
      change(widget(".output_row.change")),
      format_box(widget(".options.format")),
      open_after(widget(".options.open_after")),
      progress_bar(widget(".progress_group.bar")),
      status_label(widget(".progress_group.status")),
      btn_start(widget(".controls.start")),
      btn_stop(widget(".controls.stop")),
      output_var(bound_variable_of(tcl, out_entry, "-textvariable")),
      format_var(bound_variable_of(tcl, format_box, "-textvariable")),
      open_after_var(bound_variable_of(tcl, open_after, "-variable")),
      progress_var(bound_variable_of(tcl, progress_bar, "-variable")),
      status_var(bound_variable_of(tcl, status_label, "-textvariable")),
      tcl_(tcl) {}

std::string WindowView::widget(const std::string& relative) const {
    // For the root window the relative path is already absolute; under ".main" it becomes
    // ".main.controls.start".
    return top == "." ? relative : top + relative;
}

std::string WindowView::bound_variable_of(tk::Interp& tcl, const std::string& widget,
                                          const char* option) {
    // A configured name such as "status" becomes "::status" below, and "::status" stays as it is.
    std::string name = tcl.call({widget, "cget", option});
    // Widgets name their variables relative to the global namespace.
    return name.starts_with("::") ? name : "::" + name;
}

std::vector<std::string> WindowView::rows() const {
    // value() throws when the listbox text is not a well-formed Tcl list.
    return tcl_.split_list(tcl_.call({file_list, "get", "0", "end"})).value();
}

std::string WindowView::output() const {
    return tcl_.call({"set", output_var});
}

void WindowView::type_output(const std::string& text) const {
    tcl_.call({"set", output_var, text});
}

std::string WindowView::format() const {
    return tcl_.call({"set", format_var});
}

void WindowView::choose_format(const std::string& format) const {
    tcl_.call({"set", format_var, format});
}

bool WindowView::open_after_ticked() const {
    // Any text other than exactly "1", such as "true", reads as unticked.
    return tcl_.call({"set", open_after_var}) == "1";
}

void WindowView::tick_open_after(bool ticked) const {
    tcl_.call({"set", open_after_var, ticked ? "1" : "0"});
}

std::string WindowView::status() const {
    return tcl_.call({"set", status_var});
}

double WindowView::progress() const {
    // Text that does not start with a number, such as an empty variable, reads as 0.0.
    return std::strtod(tcl_.call({"set", progress_var}).c_str(), nullptr);
}

void WindowView::drop_on_list(const std::string& drop_text) const {
    tcl_.call({"::velqo_on_drop", drop_text});
}

void WindowView::drop_on_entry(const std::string& drop_text) const {
    tcl_.call({"::velqo_on_drop_output_entry", drop_text});
}

VariableWatch::VariableWatch(tk::Interp& tcl, std::string name, std::function<void()> fn)
    : tcl_(tcl), name_(std::move(name)) {
    static int watches = 0;
    // The counter gives each watch its own command name, so two watches on one variable don't
    // replace each other's command.
    command_ = "::velqo_test_watch_" + std::to_string(++watches);
    tcl_.define(command_, [fn = std::move(fn)](const tk::Args&) {
        fn();
        return std::string();
    });
    tcl_.call({"trace", "add", "variable", name_, "write", command_});
}

VariableWatch::~VariableWatch() {
    // try_call lets teardown go on when the trace or the command is already gone. Renaming the
    // command to the empty name deletes it.
    tcl_.try_call({"trace", "remove", "variable", name_, "write", command_});
    tcl_.try_call({"rename", command_, ""});
}

}  // namespace velqo::test
