#include "tk_harness.h"

#include "app/dnd.h"
#include "bench_util.h"

#include <tcl.h>

#include <stdexcept>
#include <thread>

namespace velqo::bench {

tk::Interp& interp() {
    static std::unique_ptr<tk::Interp> created = [] {
        auto made = tk::Interp::create("velqo-bench");
        DND_AVAILABLE = probe_dnd(*made);
        made->call({"wm", "withdraw", "."});
        return made;
    }();
    return *created;
}

void pump() {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
    }
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // Waits in the event loop as Tk_MainLoop does; the timer only bounds the wait.
    bool timed_out = false;
    Tcl_TimerToken timer = Tcl_CreateTimerHandler(
        static_cast<int>(timeout.count()),
        [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &timed_out);
    while (!pred() && !timed_out) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    }
    Tcl_DeleteTimerHandler(timer);
    return pred();
}

Toplevel::Toplevel() {
    static int counter = 0;
    path_ = ".bench" + std::to_string(++counter);
    interp().call({"toplevel", path_});
}

Toplevel::~Toplevel() {
    interp().try_call({"destroy", path_});
}

AppWindow::AppWindow()
    : top(std::make_unique<Toplevel>()),
      app(std::make_unique<ConverterApp>(interp(), top->path())) {
    interp().call({"update"});
}

AppWindow::~AppWindow() {
    app.reset();
    top.reset();
    pump();
}

bool AppWindow::batch_running() {
    return interp().call({app->btn_start, "cget", "-state"}) == "disabled";
}

double AppWindow::run_batch_ms(const std::vector<std::string>& items, const std::string& out_dir) {
    app->task_items = items;
    app->output_folder.set(out_dir);
    Clock::time_point t0 = Clock::now();
    app->start();
    if (!batch_running()) {
        throw std::runtime_error("the batch did not start");
    }
    if (!pump_until([this] { return !batch_running(); })) {
        throw std::runtime_error("the batch did not end");
    }
    double elapsed = ms_since(t0);
    // The worker may still be on its way out (it reads the open-folder box last).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pump();
    return elapsed;
}

}  // namespace velqo::bench
