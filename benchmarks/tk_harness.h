// The Tk side of the in-process benchmarks: the tests' Tk environment, and a real,
// mapped ConverterApp window built the way the program builds it.
#pragma once

#include "app/converter_app.h"
#include "tk/interp.h"
#include "tk_env.h"
#include "window_view.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velqo::bench {

// The tests' interpreter (tests/support/tk_env.h), with tkdnd loaded as the program
// loads it (DND_AVAILABLE is set from the probe).
tk::Interp& interp();

using test::pump;
// Waits in the event loop, as the program does, for at most ten minutes.
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::minutes(10));

// Runs the idle callbacks, which draw what changed.
void show_now();

// The baseline of a list: the rows inserted into a plain listbox of that font, eight
// rows high, all in one insert (the cheapest way Tk offers), then drawn; in ms.
double bare_listbox_ms(const std::vector<std::string>& rows, const std::string& font);

// A ConverterApp in its own toplevel, mapped and drawn before it is handed out.
struct AppWindow {
    AppWindow();
    ~AppWindow();
    std::unique_ptr<test::ScratchToplevel> top;
    std::unique_ptr<ConverterApp> app;
    test::WindowView view;

    // Puts items in the list, as a drop does, and out_dir in the output entry.
    void set_batch(const std::vector<std::string>& items, const std::string& out_dir);
    // True while a batch runs: Start is disabled exactly then.
    bool batch_running();
    // Starts a batch over items into out_dir and waits until it has ended.
    // Returns the time from start() to the batch's end as the window shows it.
    double run_batch_ms(const std::vector<std::string>& items, const std::string& out_dir);
};

}  // namespace velqo::bench
