// Linux: one sd-bus connection served from Tcl's event loop, the one loop the program
// runs. The connection's file descriptor wakes the loop for what sd-bus waits for, and
// a timer only while sd-bus has something due (a call's timeout); nothing runs on a
// thread of its own. Two ways to use it, on the same connection:
//   - from the event loop: whatever arrives is processed as it comes (the AT-SPI
//     server, the desktop's services), then `after_processing` runs;
//   - a nested wait, `run_until`, inside a handler that needs its answer as a return
//     value (the desktop's file chooser), as Tk's own modal dialogs run one: it lets
//     through every event of the window, the bus's among them.
//
// It needs Tcl's notifier, which the Tk-free core must not link (it cross-builds for
// Windows and is tested without Tcl), so it is a target of its own, velqo_bus_bridge
// (src/platform/CMakeLists.txt), built on Linux only, on top of velqo_tk and sd-bus.
// Everything here runs on the UI thread.
#pragma once

#include <systemd/sd-bus.h>
#include <tcl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velqo::platform {

class BusBridge {
  public:
    using Clock = std::chrono::steady_clock;

    // Watches `bus` (owned by the caller, who keeps it until the bridge is gone) from
    // Tcl's notifier from now on. `after_processing` runs after each round of
    // processing; `closed` once, when the connection breaks or sd_bus_process fails.
    // Either may destroy the bridge (not a message handler: sd-bus is inside the
    // connection then). A connection without a file descriptor is never open, and
    // `closed` does not run for it.
    explicit BusBridge(sd_bus* bus, std::function<void()> after_processing = {},
                       std::function<void()> closed = {});
    ~BusBridge();
    BusBridge(const BusBridge&) = delete;
    BusBridge& operator=(const BusBridge&) = delete;

    // After queueing a message outside a message handler: waits again for what sd-bus
    // now waits for (the socket may not have taken it all; a call's timeout is due).
    // Inside a handler the processing itself does that afterwards.
    void sent();

    // Until the connection breaks.
    bool is_open() const { return open_; }

    // Runs the window's events and the bus's messages until `done` holds: true then.
    // False when the connection broke, the deadline passed or `still_wanted` stopped
    // holding first; both are looked at after each event. Not from inside a message
    // handler of this connection (sd-bus processes one message at a time): false at
    // once there.
    bool run_until(const std::function<bool()>& done, const std::function<bool()>& still_wanted,
                   std::optional<Clock::time_point> deadline = std::nullopt);

  private:
    void process();
    void rearm();
    void arm_timer(bool now);
    static void wait_once(std::optional<Clock::time_point> deadline);
    void stop_watching();
    void close();

    sd_bus* bus_;
    int fd_;
    bool open_;
    std::function<void()> after_;
    std::function<void()> closed_;
    Tcl_TimerToken timer_ = nullptr;
    bool processing_ = false;
    // Tells run_until and process() that a callback destroyed the bridge under them.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velqo::platform
