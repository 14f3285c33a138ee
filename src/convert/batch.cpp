// The batch run: Start, Stop, and the worker thread that converts file after file.
//
// The worker never touches the interpreter: every status text, progress value, redraw
// and the final button swap is posted to the UI thread, in order, and the open-folder
// box is read once through it at completion.
#include "app/converter_app.h"
#include "convert/batch_rules.h"
#include "convert/conversion.h"
#include "convert/convert_files.h"
#include "convert/expand.h"
#include "convert/input_guard.h"
#include "platform/files.h"
#include "platform/open_location.h"
#include "platform/utf8.h"

#include <cstddef>
#include <thread>

namespace velqo {
namespace {

void show_error(tk::Interp& tcl, const std::string& parent, const std::string& message) {
    tcl.call({"tk_messageBox", "-parent", parent, "-title", "错误", "-icon", "error", "-message",
              message});
}

}  // namespace

void ConverterApp::start() {
    if (task_items.empty()) {
        show_error(tcl_, master, "请先添加文件或文件夹");
        return;
    }
    std::string out_dir(platform::trim_white_space(output_folder.get()));
    if (out_dir.empty()) {
        show_error(tcl_, master, "输出目录为空");
        return;
    }
    if (const std::error_code ec = platform::create_folders(out_dir)) {
        show_error(tcl_, master, "无法创建输出目录：" + ec.message());
        return;
    }

    stop_event.clear();
    tcl_.call({btn_start, "configure", "-state", "disabled"});
    tcl_.call({btn_stop, "configure", "-state", "normal"});
    status_var->set("准备开始…");
    progress_var->set(0.0);
    desktop_->batch_started();

    BatchSpec batch{ascii_lower(selected_format.get()), std::move(out_dir), task_items};
    // Detached: closing the window ends the program without waiting for the batch.
    std::thread([this, batch = std::move(batch)] { _run_convert(batch); }).detach();
}

void ConverterApp::stop() {
    stop_event.set();
    status_var->set("请求停止…");
}

void ConverterApp::_run_convert(const BatchSpec& batch) {
    // A copy, so that handing over the last call reads nothing of `this` afterwards.
    const tk::UiThread ui = ui_;
    std::vector<std::string> files;
    _iter_all_files(batch.items, stop_event,
                    [&files](const std::string& file) { files.push_back(file); });
    if (files.empty()) {
        ui.post([this] { _on_finish("未发现可处理的文件"); });
        return;
    }

    const InputGuard guard(files);
    FileConverter::Hooks hooks;
    hooks.show_status = [this, ui](const std::string& text) {
        ui.post([this, text] { status_var->set(text); });
    };
    FileConverter converter(batch.fmt, batch.out_dir, stop_event, guard, std::move(hooks));

    const BatchEnd end = convert_files(files, converter, stop_event,
                                       [this, ui](double progress, std::size_t failed) {
                                           ui.post([this, progress, failed] {
                                               progress_var->set(progress);
                                               desktop_->batch_progressed(progress, failed > 0);
                                               tcl_.redraw_now();
                                           });
                                       });

    // The last handed-over call is the last use of `this`: the window may close at
    // any moment after it without the worker noticing.
    if (end.stopped) {
        ui.post([this, status = end.status] { _on_finish(status); });
        return;
    }
    const std::string& message = end.status;
    bool open_after = false;
    try {
        open_after = ui.call([this, &message] {
            _on_finish(message);
            return open_folder_after.get();
        });
    } catch (const std::exception&) {
        // The window is going away; nothing is left to show or to open.
    }
    if (open_after) {
        platform::open_location(platform::folder_location(batch.out_dir));
    }
}

void ConverterApp::_on_finish(const std::string& msg) {
    status_var->set(msg);
    tcl_.call({btn_start, "configure", "-state", "normal"});
    tcl_.call({btn_stop, "configure", "-state", "disabled"});
    // The bar moved only if the batch handled a file: a batch that found none, or was
    // stopped before its first file ended, has nothing to give notice of.
    desktop_->batch_ended(msg, progress_var->get() > 0.0);
}

}  // namespace velqo
