// The output directory: the proposal that follows the list and the format, and the
// user's own choice by dialog or drop, which from then on nothing else overrides.
#include "app/converter_app.h"
#include "app/dnd.h"
#include "app/native_dialogs.h"
#include "inputs/input_sources.h"
#include "inputs/path_rules.h"

namespace velqo {

void ConverterApp::_refresh_default_output() {
    if (user_set_output)
        return;
    output_folder.set(
        inputs::propose_output_dir(task_items, selected_format.get(), inputs::real_file_system()));
}

void ConverterApp::pick_output_dir() {
    const std::string chosen = choose_folder(tcl_, master, "选择输出目录");
    if (chosen.empty())
        return;
    output_folder.set(chosen);
    user_set_output = true;
}

void ConverterApp::_init_dnd_output_entry(const std::string& widget) {
    if (!DND_AVAILABLE)
        return;
    // A failure is not shown: the entry then simply accepts no drops.
    accept_file_drops(tcl_, widget, "::velqo_on_drop_output_entry",
                      [this](const std::string& text) { _on_drop_output_entry(text); });
}

void ConverterApp::_on_drop_output_entry(const std::string& drop_text) {
    const std::vector<std::string> paths = inputs::paths_of_drop(tcl_, drop_text);
    if (paths.empty())
        return;
    const std::optional<std::string> dir =
        inputs::dropped_output_dir(paths.front(), inputs::real_file_system());
    if (!dir)
        return;
    output_folder.set(*dir);
    user_set_output = true;
    if (status_var)
        status_var->set("输出目录已设置：" + *dir);
}

}  // namespace velqo
