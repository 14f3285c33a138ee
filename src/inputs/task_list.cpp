// The task list: items gathered by the two dialogs and by drops, shown one per row.
// Rows and task_items correspond one to one whenever the hint line is gone.
#include "app/converter_app.h"
#include "app/dnd.h"
#include "app/native_dialogs.h"
#include "inputs/input_sources.h"
#include "inputs/path_rules.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace velqo {
namespace {

// The selected rows as numbers, ascending.
std::vector<size_t> selected_rows(tk::Interp& tcl, const std::string& list) {
    std::vector<size_t> rows;
    for (const std::string& index :
         tcl.split_list(tcl.call({list, "curselection"})).value_or(std::vector<std::string>{})) {
        rows.push_back(std::strtoul(index.c_str(), nullptr, 10));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The row at the top of the list's view.
size_t first_visible_row(tk::Interp& tcl, const std::string& list) {
    return std::strtoul(tcl.try_call({list, "index", "@0,0"}).value_or("0").c_str(), nullptr, 10);
}

// Removes the items at `rows` (ascending) in one pass.
void remove_items(std::vector<std::string>& items, const std::vector<size_t>& rows) {
    size_t kept = 0;
    auto next_removed = rows.begin();
    for (size_t i = 0; i < items.size(); ++i) {
        if (next_removed != rows.end() && *next_removed == i) {
            ++next_removed;
        } else {
            if (kept != i)
                items[kept] = std::move(items[i]);  // never onto itself
            ++kept;
        }
    }
    items.resize(kept);
}

// Appends a row for each of `texts` in one insert: thousands of rows stay one call.
void show_rows(tk::Interp& tcl, const std::string& list, const std::vector<std::string>& texts) {
    if (texts.empty())
        return;
    std::vector<std::string> insert = {list, "insert", "end"};
    insert.insert(insert.end(), texts.begin(), texts.end());
    tcl.call(insert);
}

}  // namespace

void ConverterApp::_init_dnd(const std::string& widget) {
    std::string hint;
    if (!DND_AVAILABLE) {
        tcl_.call({widget, "configure", "-relief", "groove"});
        hint = std::string("(未安装 ") + DND_COMPONENT_NAME + "，拖放暂不可用。请使用上方按钮添加)";
    } else if (accept_file_drops(tcl_, widget, "::velqo_on_drop",
                                 [this](const std::string& text) { _on_drop(text); })) {
        hint = "将文件或文件夹拖入此处…";
    } else {
        hint = "(当前环境不支持拖放，使用按钮添加)";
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
    const std::vector<std::string> chosen = choose_files(tcl_, master, "选择文件");
    if (chosen.empty())
        return;
    _add_paths(chosen);
}

void ConverterApp::add_dir() {
    _clear_placeholder_if_needed();
    const std::string chosen = choose_folder(tcl_, master, "选择文件夹");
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
    show_rows(tcl_, file_list, added);
    task_items.insert(task_items.end(), std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    _refresh_default_output();
}

void ConverterApp::remove_selected() {
    // Only rows that show an item count; the hint line has none and stays.
    std::vector<size_t> rows = selected_rows(tcl_, file_list);
    std::erase_if(rows, [this](size_t row) { return row >= task_items.size(); });
    if (!rows.empty()) {
        const size_t top_row = first_visible_row(tcl_, file_list);
        const size_t removed_above =
            static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), top_row) - rows.begin());
        remove_items(task_items, rows);
        if (rows.back() - rows.front() + 1 == rows.size()) {
            tcl_.try_call(
                {file_list, "delete", std::to_string(rows.front()), std::to_string(rows.back())});
        } else {
            // Scattered rows: one delete per row would cost Tk a full re-measure of the
            // list each time a widest row goes, so show what is left in one go.
            tcl_.try_call({file_list, "delete", "0", "end"});
            show_rows(tcl_, file_list, task_items);
            tcl_.try_call({file_list, "yview", std::to_string(top_row - removed_above)});
        }
    }
    _refresh_default_output();
}

void ConverterApp::clear_list() {
    task_items.clear();
    tcl_.try_call({file_list, "delete", "0", "end"});
    _refresh_default_output();
}

}  // namespace velqo
