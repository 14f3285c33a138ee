#include "tk_env.h"

#include "scoped_env.h"

#include <tcl.h>

#include <cstdlib>

#include <memory>
#include <thread>

namespace velqo::test {

tk::Interp& tk_interp() {
    static std::unique_ptr<tk::Interp> interp = [] {
#ifndef _WIN32
        // The windows of a test answer the dialogs that the test scripts (Tk's), and
        // their batches take no suspend inhibitor from the machine's logind; a suite
        // that wants the desktop's services names buses of its own.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kNoBusAddress, 1);
#endif
        auto created = tk::Interp::create("velqo-tests");
        created->call({"wm", "withdraw", "."});
        return created;
    }();
    return *interp;
}

void pump() {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
    }
}

void pump_and_nap() {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

bool run_events_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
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

ScratchToplevel::ScratchToplevel() {
    static int counter = 0;
    path_ = ".scratch" + std::to_string(++counter);
    tk_interp().call({"toplevel", path_});
}

ScratchToplevel::~ScratchToplevel() {
    tk_interp().try_call({"destroy", path_});
}

}  // namespace velqo::test
