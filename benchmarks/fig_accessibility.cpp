// Accessibility's cost to a long list: a drop of 10,000 paths and one selection change
// in a list of 10,000 rows, in three sessions measured in one run: no accessibility
// bus, the bus with no client (every GNOME session), and the bus with a client
// registered for every event (benchmarks/atspi_listener.py, as a screen reader is).
// Each session's figures come from a process of its own (`--accessibility-session`),
// since a program starts its accessibility once.
#include "accessibility/accessibility.h"
#include "bench_util.h"
#include "figures.h"
#include "files.h"
#include "tk_harness.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velqo::bench {
namespace {

namespace fs = std::filesystem;
constexpr int kRows = 10000;

// Lets the bus's hand-shakes (the address, joining the registry, the registered
// events) run their course: a settling wait, not a verdict.
void settle() {
    pump_until([] { return false; }, std::chrono::milliseconds(1500));
}

double selection_change_ms(const std::string& list, int row) {
    const Clock::time_point t0 = Clock::now();
    interp().call({list, "selection", "clear", "0", "end"});
    interp().call({list, "selection", "set", std::to_string(row)});
    interp().call({"event", "generate", list, "<<ListboxSelect>>"});
    show_now();
    return ms_since(t0);
}

void wait_for_socket(const std::string& path) {
    for (int i = 0; i < 2000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!fs::exists(path))
        throw std::runtime_error(path + " never came");
}

// The medians one session's process printed: "A11Y NAME VALUE" lines.
std::map<std::string, std::vector<double>> run_session(const std::string& kind) {
    ChildExit exit;
    const std::string text = run_capturing(
        {fs::read_symlink("/proc/self/exe").string(), "--accessibility-session", kind}, &exit);
    std::map<std::string, std::vector<double>> values;
    std::istringstream lines(text);
    std::string tag, name;
    double value = 0;
    while (lines >> tag) {
        if (tag == "A11Y" && lines >> name >> value)
            values[name].push_back(value);
    }
    return values;
}

}  // namespace

int accessibility_session(const std::string& kind) {
    note("accessibility session: " + kind);
    ScratchDir scratch;
    std::vector<std::string> paths;
    for (const auto& file : make_files(scratch / "dropped clips", kRows))
        paths.push_back(file.string());
    std::vector<std::string> list_words = {"list"};
    list_words.insert(list_words.end(), paths.begin(), paths.end());
    const std::string drop_text = interp().call(list_words);
    // Once per process; it reads whichever window is open, the one of the moment.
    static ConverterApp* shown = nullptr;
    accessibility::start(interp(), [](const std::string& list) {
        return shown != nullptr && shown->shows_hint_line(list);
    });
    settle();
    const int count = reps(7);
    for (int i = 0; i < count; ++i) {
        AppWindow window;
        shown = window.app.get();
        const std::string list = window.view.file_list;
        const std::string font = interp().call({list, "cget", "-font"});
        std::printf("A11Y bare %f\n", bare_listbox_ms(paths, font));
        const Clock::time_point t0 = Clock::now();
        window.view.drop_on_list(drop_text);
        show_now();
        std::printf("A11Y drop %f\n", ms_since(t0));
        pump();
        std::vector<double> changes;
        for (int row = 0; row < 20; ++row) {
            changes.push_back(selection_change_ms(list, row * 497));
            pump();
        }
        std::printf("A11Y select %f\n", median(changes));
        interp().call({list, "selection", "set", "2500", "7499"});
        const Clock::time_point removing = Clock::now();
        window.app->remove_selected();
        show_now();
        std::printf("A11Y remove %f\n", ms_since(removing));
        pump();
    }
    AppWindow window;
    shown = window.app.get();
    std::printf("A11Y ui %f\n", ui_answer_times(window).busy_p99);
    // A batch of 500 files with the no-op converter the UI probe put first on PATH.
    const fs::path inputs = scratch / "batch";
    make_files(inputs, 500);
    for (int i = 0; i < reps(5); ++i) {
        std::printf("A11Y batch %f\n", window.run_batch_ms({inputs.string()}, scratch / "out"));
    }
    return 0;
}

void figure_accessibility() {
    ScratchDir scratch;
    const std::string socket = scratch / "bus";
    const pid_t bus =
        spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket});
    wait_for_socket(socket);
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("GSETTINGS_BACKEND", "memory", 1);  // org.a11y.Status off at the start

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto none = run_session("none");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    const pid_t launcher = spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto quiet = run_session("bus");
    const std::string ready = scratch / "listener.out";
    const pid_t listener = spawn({"/usr/bin/python3", VELQO_ATSPI_LISTENER, ready});
    for (int i = 0; i < 2000 && test::read_file(ready).find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto listened = run_session("client");
    for (pid_t pid : {listener, launcher, bus}) {
        kill(pid, SIGTERM);
        wait_child(pid);
    }

    emit_ratio_row("drop of 10,000 paths, no accessibility bus", none["drop"], none["bare"], 2.0);
    emit_ratio_row("drop of 10,000 paths, the bus with no client", quiet["drop"], quiet["bare"],
                   2.0);
    emit_ratio_row("drop of 10,000 paths, a client listening to every event", listened["drop"],
                   listened["bare"], 2.0);
    emit_ratio_row("drop, the bus with no client vs no bus", quiet["drop"], none["drop"], 1.2);
    emit_ratio_row("remove 5,000 selected rows, the bus with no client vs no bus", quiet["remove"],
                   none["remove"], 1.2);
    emit_ratio_row("remove 5,000 selected rows, a client listening, vs the bare insert",
                   listened["remove"], listened["bare"], 2.0);
    emit_ratio_row("selection change, 10,000 rows, the bus with no client vs no bus",
                   quiet["select"], none["select"], 1.2);
    for (auto [name, session] :
         {std::pair("no accessibility bus", &none), std::pair("the bus with no client", &quiet),
          std::pair("a client listening", &listened)}) {
        const double p99 = median((*session)["ui"]);
        emit({std::string("UI answer time (p99) during a batch, ") + name, format_ms(p99),
              format_ms(median(none["ui"])), format_ratio(p99 / median(none["ui"])), "p99 ≤ 20 ms",
              p99 <= 20.0});
    }
    emit_ratio_row("batch of 500 files, no-op converter, the bus with no client vs no bus",
                   quiet["batch"], none["batch"], 1.2);
    emit_ratio_row("batch of 500 files, no-op converter, a client listening vs no bus",
                   listened["batch"], none["batch"], 1.2);
    const double listened_select = median(listened["select"]);
    emit({"selection change, 10,000 rows, a client listening", format_ms(listened_select),
          format_ms(median(none["select"])), "—", "≤ 20 ms", listened_select <= 20.0});
}

}  // namespace velqo::bench
