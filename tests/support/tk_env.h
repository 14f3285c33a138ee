// One Tk interpreter shared by a test binary: Tk starts once per process, and each
// test builds its window in a fresh toplevel that it destroys again.
#pragma once

#include "tk/interp.h"
#include "waits.h"

#include <string>

namespace velqo::test {

// The process's interpreter, created on first use on the calling (UI) thread.
tk::Interp& tk_interp();

// The waits that run Tk's events (pump_until, run_events_until) are in waits.h.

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
