// The task list: items gathered by the two dialogs and by drops, shown one per row.
// Rows and task_items correspond one to one whenever the hint line is gone.
#include "app/converter_app.h"
#include "app/dnd.h"
#include "inputs/input_sources.h"
#include "inputs/path_rules.h"

#include <cstdlib>
#include <iterator>

namespace velqo {
namespace {

// The selected rows as numbers, in the listbox's (ascending) order.
std::vector<size_t> selected_rows(tk::Interp& tcl, const std::string& list) {
    std::vector<size_t> rows;
    for (const std::string& index :
         tcl.split_list(tcl.call({list, "curselection"})).value_or(std::vector<std::string>{})) {
        rows.push_back(std::strtoul(index.c_str(), nullptr, 10));
    }
    return rows;
}

}  // namespace

void ConverterApp::_init_dnd(const std::string& widget) {
    std::string hint;
    if (!DND_AVAILABLE) {
        tcl_.call({widget, "configure", "-relief", "groove"});
        hint = std::string("(未安装 ") + DND_COMPONENT_NAME + "，拖放暂不可用。请使用上方按钮添加)";
    } else {
        try {
            const std::string handler = "::velqo_on_drop";
            tcl_.define(handler, [this](const tk::Args& args) {
                _on_drop(args.size() > 1 ? args[1] : "");
                return std::string(DROP_ACTION);
            });
            register_file_drop(tcl_, widget, handler);
            hint = "将文件或文件夹拖入此处…";
        } catch (const tk::Error&) {
            hint = "(当前环境不支持拖放，使用按钮添加)";
        }
    }
    tcl_.call({widget, "insert", "end", hint});
    _placeholder_shown = true;
}

void ConverterApp::_clear_placeholder_if_needed() {
    if (!_placeholder_shown)
        return;
    tcl_.try_call({file_list, "delete", "0", "end"});
    _placeholder_shown = false;
}

void ConverterApp::add_file() {
    _clear_placeholder_if_needed();  // also when the dialog is then cancelled
    const std::string chosen =
        inputs::run_dialog(tcl_, {"tk_getOpenFile", "-title", "选择文件", "-multiple", "1"});
    if (chosen.empty())
        return;
    _add_paths(inputs::paths_of_drop(tcl_, chosen));
}

void ConverterApp::add_dir() {
    _clear_placeholder_if_needed();
    const std::string chosen =
        inputs::run_dialog(tcl_, {"tk_chooseDirectory", "-title", "选择文件夹"});
    if (chosen.empty())
        return;
    _add_paths({chosen});
}

void ConverterApp::_on_drop(const std::string& drop_text) {
    _clear_placeholder_if_needed();
    _add_paths(inputs::paths_of_drop(tcl_, drop_text));
}

void ConverterApp::_add_paths(const std::vector<std::string>& paths) {
    _clear_placeholder_if_needed();
    std::vector<std::string> added = inputs::accepted_items(paths, inputs::real_file_system());
    if (added.empty())
        return;
    // One insert with every new row: a drop of thousands of paths stays one call.
    std::vector<std::string> insert = {file_list, "insert", "end"};
    insert.insert(insert.end(), added.begin(), added.end());
    tcl_.call(insert);
    task_items.insert(task_items.end(), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    _refresh_default_output();
}

void ConverterApp::remove_selected() {
    // Only rows that show an item count; the hint line has none and stays.
    std::vector<size_t> rows = selected_rows(tcl_, file_list);
    std::erase_if(rows, [this](size_t row) { return row >= task_items.size(); });

    std::vector<bool> doomed(task_items.size(), false);
    for (size_t row : rows)
        doomed[row] = true;
    size_t kept = 0;
    for (size_t i = 0; i < task_items.size(); ++i) {
        if (!doomed[i])
            task_items[kept++] = std::move(task_items[i]);
    }
    task_items.resize(kept);

    // Delete the rows run by run, from the highest, so that earlier deletions shift
    // no row still to be deleted.
    for (size_t end = rows.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] + 1 == rows[begin])
            --begin;
        tcl_.try_call(
            {file_list, "delete", std::to_string(rows[begin]), std::to_string(rows[end - 1])});
        end = begin;
    }
    _refresh_default_output();
}

void ConverterApp::clear_list() {
    task_items.clear();
    tcl_.try_call({file_list, "delete", "0", "end"});
    _refresh_default_output();
}

}  // namespace velqo
