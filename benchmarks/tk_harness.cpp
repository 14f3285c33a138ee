#include "tk_harness.h"

#include "app/dnd.h"
#include "bench_util.h"
#include "tk/ui_thread.h"

#include <tcl.h>

#include <stdexcept>
#include <thread>

namespace velqo::bench {

tk::Interp& interp() {
    static tk::Interp& probed = []() -> tk::Interp& {
        tk::Interp& shared = test::tk_interp();
        DND_AVAILABLE = probe_dnd(shared);
        return shared;
    }();
    return probed;
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return test::run_events_until(pred, timeout);
}

AppWindow::AppWindow()
    : top((interp(), std::make_unique<test::ScratchToplevel>())),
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

namespace {
constexpr std::chrono::milliseconds kProbePeriod(10);
}  // namespace

std::vector<double> probe_answer_times(std::chrono::milliseconds span,
                                       const std::function<void()>& between_events) {
    const tk::UiThread ui;
    const auto samples = static_cast<size_t>(span / kProbePeriod);
    std::vector<double> delays(samples, 0.0);
    bool done = false;  // set on the UI thread, by the prober's last post
    std::thread prober([&] {
        Clock::time_point next = Clock::now();
        for (size_t i = 0; i < samples; ++i) {
            next += kProbePeriod;
            std::this_thread::sleep_until(next);
            Clock::time_point posted = Clock::now();
            ui.post([&delays, i, posted] { delays[i] = ms_since(posted); });
        }
        ui.post([&done] { done = true; });
    });
    while (!done) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
        between_events();
    }
    prober.join();
    return delays;
}

std::vector<double> answer_times_during_batches(AppWindow& window,
                                                const std::vector<std::string>& items,
                                                const std::string& out_dir,
                                                std::chrono::milliseconds span, int* batches) {
    window.app->task_items = items;
    window.app->output_folder.set(out_dir);
    auto keep_a_batch_running = [&] {
        if (!window.batch_running()) {
            ++*batches;
            window.app->start();
        }
    };
    keep_a_batch_running();
    std::vector<double> delays = probe_answer_times(span, keep_a_batch_running);
    window.app->stop();
    pump_until([&] { return !window.batch_running(); });
    return delays;
}

}  // namespace velqo::bench
