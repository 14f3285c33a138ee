// The desktop's file chooser for the tests, on a session bus of the test's own: the bus
// (dbus-daemon, started and ended here), the desktop portal with GTK's backend on it as
// GNOME runs them, a user at GTK's chooser driven by xdotool from a thread of its own,
// a bus that never answers, and a sampler of whether the window takes input meanwhile.
#pragma once

#include "program.h"
#include "tk/interp.h"

#include <tcl.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velqo::test {

// A session bus of its own (no services to start on demand: what runs on it, the test
// starts), reached at unix:path=<root>/bus.
class SessionBus {
  public:
    explicit SessionBus(const std::string& root);
    std::string address() const { return "unix:path=" + socket_; }
    bool running() const { return daemon_->running(); }
    bool has_owner(const std::string& name) const;
    // Kills the daemon, as a crash would: every connection to it breaks.
    void kill() const;

  private:
    std::string socket_;
    std::string config_;
    std::unique_ptr<Program> daemon_;
};

// The desktop portal with GTK's backend on `bus`, as GNOME runs them. GTK's chooser
// starts in `start_folder` rather than in its Recent view, where a typed path is
// not taken.
class Portal {
  public:
    Portal(const std::string& root, const SessionBus& bus, const std::string& start_folder);
    bool ready() const { return ready_; }
    // Ends the chooser's process: the portal then answers that the dialog failed.
    void end_backend() const;

  private:
    std::unique_ptr<Program> gtk_;
    std::unique_ptr<Program> portal_;
    bool ready_ = false;
};

// A user at GTK's chooser, on a thread of its own: the test's thread is inside the
// dialog's handler meanwhile, answering the window's events.
class ChooserUser {
  public:
    using Step = std::vector<std::string>;  // one xdotool command
    // Waits for the chooser, notes which window it belongs to, then takes `steps` in
    // it. Without a chooser by the time the handler returns, or when a step fails, it
    // ends the chooser's process so that the handler returns.
    ChooserUser(const Portal& portal, std::vector<Step> steps);
    ~ChooserUser() { finish(); }
    ChooserUser(const ChooserUser&) = delete;
    ChooserUser& operator=(const ChooserUser&) = delete;

    // Called once the handler has returned: a chooser not seen by then won't come.
    void finish();
    // Every step was taken.
    bool done() {
        finish();
        return done_;
    }
    // The X window the chooser was transient for, as xprop prints it ("0x...").
    std::string parent() {
        finish();
        return parent_;
    }

  private:
    void act(const Portal& portal, const std::vector<Step>& steps);

    std::atomic<bool> handler_returned_ = false;
    bool done_ = false;
    std::string parent_;
    std::thread thread_;
};

// A listening socket that never answers: a bus that has hung.
class SilentSocket {
  public:
    explicit SilentSocket(const std::string& path);
    ~SilentSocket();
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

  private:
    int fd_;
};

// Samples, while a handler runs, whether the window takes input, from the window's
// own event loop (a Tcl timer, so it also shows that the loop goes on).
class BusySampler {
  public:
    BusySampler(tk::Interp& tcl, std::string toplevel);
    ~BusySampler() { Tcl_DeleteTimerHandler(timer_); }
    BusySampler(const BusySampler&) = delete;
    BusySampler& operator=(const BusySampler&) = delete;
    int busy_samples = 0;
    int idle_samples = 0;

  private:
    void schedule();
    tk::Interp& tcl_;
    std::string toplevel_;
    Tcl_TimerToken timer_ = nullptr;
};

}  // namespace velqo::test
