// How the tests wait. A loaded machine makes everything slower, but never makes a state
// that must come stay away for good, nor a running batch stand still for long. So a
// wait ends when its state has come, and gives up only on a hang:
//   - a state that comes in one step (a window mapped, a file written, a process
//     ended) within kStuck;
//   - a state reached through many steps (a batch: its status, its progress, its
//     converter calls) while those steps keep coming, until nothing has moved for
//     kStuck (wait_while_moving).
// Never a fixed short time: what takes 0.2 s here can take 20 s beside two other
// builds. Every wait of the tests is here; the ones that run Tk's events between looks
// are defined with the Tk interpreter (tk_env.cpp, velqo_tk_test_support).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace velqo::test {

// Nothing happening for this long is a hang, not a slow machine.
inline constexpr std::chrono::seconds kStuck{120};

// Waits until done() holds, calling meanwhile() between looks; false after `limit`.
bool wait_for(const std::function<bool()>& done, const std::function<void()>& meanwhile,
              std::chrono::milliseconds limit = kStuck);

// Polls pred every millisecond until it holds or the timeout passes.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kStuck);

// Waits until done() holds, calling meanwhile() between looks, for as long as
// moving() keeps changing (what the wait watches: a status, a count, written as text);
// false once it has shown the same value for `stall`. done() is checked first.
bool wait_while_moving(const std::function<bool()>& done,
                       const std::function<std::string()>& moving,
                       const std::function<void()>& meanwhile,
                       std::chrono::milliseconds stall = kStuck);

// --- With Tk (velqo_tk_test_support) ------------------------------------------------
// Runs Tk events until pred() holds or the timeout passes; returns pred().
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kStuck);
// Runs the pending Tk events, then naps a millisecond: what a wait does between looks
// while this process's windows must keep answering.
void pump_and_nap();
// Runs Tk events, waiting for them as Tk_MainLoop does, until pred() holds or the
// timeout passes; returns pred(). Wakes for Tk events only (a worker's posts
// included), so no nap delays what is measured; for anything else, pump_until.
bool run_events_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace velqo::test
