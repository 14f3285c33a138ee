/*
 * Lets the user pick files or a folder for a window. Each function first asks the desktop's own
 * chooser and keeps whatever it answers, even an empty cancel. It falls back to Tk's dialog only
 * when no desktop chooser answered (nullopt), and turns Tk's answer into paths in native spelling.
 */
#include "app/native_dialogs.h"

#include "inputs/dialog_answers.h"
#include "inputs/input_sources.h"

namespace velqo {
namespace {

// Runs one of Tk's dialog commands given as words; a dialog that fails counts as
// cancelled ("").
std::string run_tk_dialog(tk::Interp& tcl, const std::vector<std::string>& words) {
    try {
        return tcl.call(words);
    } catch (const tk::Error&) {
        return "";
    }
}

}  // namespace

std::vector<std::string> choose_files(tk::Interp& tcl, const std::string& toplevel,
                                      const std::string& title) {
    if (auto chosen = ask_desktop_file_chooser(tcl, toplevel, {title, false}))
        return *chosen;
    const std::string answer =
        run_tk_dialog(tcl, {"tk_getOpenFile", "-title", title, "-multiple", "1"});
    // An empty answer from Tk is either a cancel or a dialog that failed, so it returns no paths
    // before any splitting.
    if (answer.empty())
        return {};
    std::vector<std::string> paths = inputs::paths_of_drop(tcl, answer);
    for (std::string& path : paths)
        path = inputs::in_native_spelling(path);
    return paths;
}

std::string choose_folder(tk::Interp& tcl, const std::string& toplevel, const std::string& title) {
    // A desktop chooser that answered with no paths means a cancel, given as ""; otherwise only
    // its first path is used.
    if (auto chosen = ask_desktop_file_chooser(tcl, toplevel, {title, true}))
        return chosen->empty() ? "" : chosen->front();
    return inputs::in_native_spelling(run_tk_dialog(tcl, {"tk_chooseDirectory", "-title", title}));
}

}  // namespace velqo
