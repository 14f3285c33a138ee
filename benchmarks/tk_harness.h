// The Tk side of the in-process benchmarks: one interpreter per figure process, and
// a real, mapped ConverterApp window built the way the program builds it.
#pragma once

#include "app/converter_app.h"
#include "tk/interp.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velqo::bench {

// The process's interpreter, created on first use; the calling thread is the UI thread.
// Loads tkdnd as the program does (DND_AVAILABLE is set from the probe).
tk::Interp& interp();

// Processes every pending event once.
void pump();
// Runs events (waiting for them) until pred() holds or the timeout passes.
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::minutes(10));

// A toplevel with a fresh name, destroyed with the guard.
class Toplevel {
  public:
    Toplevel();
    ~Toplevel();
    Toplevel(const Toplevel&) = delete;
    Toplevel& operator=(const Toplevel&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A ConverterApp in its own toplevel, mapped and drawn before it is handed out.
struct AppWindow {
    AppWindow();
    ~AppWindow();
    std::unique_ptr<Toplevel> top;
    std::unique_ptr<ConverterApp> app;

    // True while a batch runs: Start is disabled exactly then.
    bool batch_running();
    // Starts a batch over items into out_dir and waits until it has ended.
    // Returns the time from start() to the batch's end as the window shows it.
    double run_batch_ms(const std::vector<std::string>& items, const std::string& out_dir);
};

}  // namespace velqo::bench
