// The task list: items gathered by the two dialogs and by drops, shown one per row.
#include "app/converter_app.h"
#include "app/dnd.h"

namespace velqo {

void ConverterApp::_init_dnd(const std::string& widget) {
    std::string hint;
    if (!DND_AVAILABLE) {
        tcl_.call({widget, "configure", "-relief", "groove"});
        hint = std::string("(未安装 ") + DND_COMPONENT_NAME + "，拖放暂不可用。请使用上方按钮添加)";
    } else {
        try {
            register_file_drop(tcl_, widget, command("on_list_drop_stub", [] {}));
            hint = "将文件或文件夹拖入此处…";
        } catch (const tk::Error&) {
            hint = "(当前环境不支持拖放，使用按钮添加)";
        }
    }
    tcl_.call({widget, "insert", "end", hint});
    _placeholder_shown = true;
}

// Filled in with the task list.
void ConverterApp::_clear_placeholder_if_needed() {}
void ConverterApp::add_file() {}
void ConverterApp::add_dir() {}
void ConverterApp::_on_drop(const std::string&) {}
void ConverterApp::_add_paths(const std::vector<std::string>&) {}
void ConverterApp::remove_selected() {}
void ConverterApp::clear_list() {}

}  // namespace velqo
