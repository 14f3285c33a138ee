/*
 * Builds the benchmarks' Tk fixtures on the tests' shared interpreter. interp() runs the
 * drag-and-drop probe once, and the other Tk helpers reach the interpreter through it, so the
 * probe runs before any widget is made. bare_listbox_ms times a plain listbox as the baseline.
 * AppWindow builds a ConverterApp in a scratch toplevel and fills its list and output entry
 * through the test view. run_batch_ms times a batch from start() until the Start button is enabled
 * again.
 */
#include "tk_harness.h"

#include "app/dnd.h"
#include "bench_util.h"

#include <stdexcept>
#include <thread>

namespace velqo::bench {

tk::Interp& interp() {
    // A function-local static runs this lambda only on the first call, so DND_AVAILABLE is set
    // before any caller gets the interpreter.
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

void show_now() {
    interp().call({"update", "idletasks"});
}

double bare_listbox_ms(const std::vector<std::string>& rows, const std::string& font) {
    test::ScratchToplevel top;
    const std::string list = top.path() + ".list";
    interp().call({"listbox", list, "-height", "8", "-selectmode", "extended", "-font", font});
    interp().call({"pack", list, "-fill", "both", "-expand", "1"});
    interp().call({"update"});
    std::vector<std::string> insert = {list, "insert", "end"};
    insert.insert(insert.end(), rows.begin(), rows.end());
    // The clock starts after the first update, so building and mapping the listbox are not
    // counted. Only the single insert and the idle redraw are timed.
    const Clock::time_point t0 = Clock::now();
    interp().call(insert);
    show_now();
    return ms_since(t0);
}

// The comma expression calls interp() before the toplevel exists, so the probe has already run.
// Members are built in declaration order: top, then app and view on top's path.
AppWindow::AppWindow()
    : top((interp(), std::make_unique<test::ScratchToplevel>())),
      app(std::make_unique<ConverterApp>(interp(), top->path())),
      view(interp(), top->path()) {
    interp().call({"update"});
}

// The app is destroyed before the toplevel it lives in, which is the reverse of construction.
AppWindow::~AppWindow() {
    app.reset();
    top.reset();
    pump();
}

void AppWindow::set_batch(const std::vector<std::string>& items, const std::string& out_dir) {
    app->clear_list();
    std::vector<std::string> list = {"list"};
    list.insert(list.end(), items.begin(), items.end());
    // Tcl's list command quotes the items into one list string, which the view hands over as a
    // drop's payload.
    view.drop_on_list(interp().call(list));
    view.type_output(out_dir);
}

bool AppWindow::batch_running() {
    return interp().call({view.btn_start, "cget", "-state"}) == "disabled";
}

double AppWindow::run_batch_ms(const std::vector<std::string>& items, const std::string& out_dir) {
    set_batch(items, out_dir);
    Clock::time_point t0 = Clock::now();
    app->start();
    // start() must disable Start at once. Otherwise pump_until would see the batch as already
    // ended and time nothing.
    if (!batch_running()) {
        throw std::runtime_error("the batch did not start");
    }
    if (!pump_until([this] { return !batch_running(); })) {
        throw std::runtime_error("the batch did not end");
    }
    // The time is taken as soon as Start is enabled again, before the settling wait below.
    double elapsed = ms_since(t0);
    // The worker may still be on its way out (it reads the open-folder box last).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pump();
    return elapsed;
}

}  // namespace velqo::bench
