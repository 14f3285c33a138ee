// One Tk interpreter shared by a test binary: Tk starts once per process, and each
// test builds its window in a fresh toplevel that it destroys again.
#pragma once

#include "tk/interp.h"
#include "waits.h"

#include <chrono>
#include <functional>
#include <string>

namespace velqo::test {

// The process's interpreter, created on first use on the calling (UI) thread.
tk::Interp& tk_interp();

// Runs Tk events until pred() holds or the timeout passes (waits.h); returns pred().
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kStuck);
// Runs the pending Tk events, then naps a millisecond: what a wait does between looks
// while this process's windows must keep answering.
void pump_and_nap();

// Runs Tk events, waiting for them as Tk_MainLoop does, until pred() holds or the
// timeout passes; returns pred(). Wakes for Tk events only (a worker's posts
// included), so no nap delays what is measured; for anything else, pump_until.
bool run_events_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// Processes every pending event once ("update").
void pump();

// A new toplevel with a unique name; destroyed with the guard.
class ScratchToplevel {
  public:
    ScratchToplevel();
    ~ScratchToplevel();
    ScratchToplevel(const ScratchToplevel&) = delete;
    ScratchToplevel& operator=(const ScratchToplevel&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace velqo::test
