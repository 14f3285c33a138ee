// A long batch seen from outside the window: its progress on the taskbar button, the
// machine kept from suspending while it converts, and a notice when it ends while the
// user is in another window. One implementation per system (batch_desktop_posix.cpp,
// batch_desktop_windows.cpp).
//
// Best effort, never in the way: where the desktop offers none of it (no session bus,
// no portal, no taskbar), nothing happens, nothing is shown and nothing is waited for.
// Everything here runs on the UI thread.
#pragma once

#include "tk/interp.h"

#include <memory>
#include <string>

namespace velqo {

class BatchDesktop {
  public:
    virtual ~BatchDesktop() = default;
    // Start accepted: the taskbar shows progress 0 and the machine stays awake.
    virtual void batch_started() = 0;
    // After each file: the progress bar's new value, 0 to 100; `failed` once any file
    // of this batch has failed.
    virtual void batch_progressed(double percent, bool failed) = 0;
    // The batch is over (completed, stopped, or no file found), with the status line's
    // final text: the taskbar's progress goes, suspend is allowed again, and when the
    // batch converted and the window is not the active one, a notice says `status`.
    virtual void batch_ended(const std::string& status, bool converted) = 0;
};

// The desktop of this system for the top-level window `toplevel`; never null. Opening
// it waits for nothing: what the desktop offers is found out later, off the critical
// path of start-up.
std::unique_ptr<BatchDesktop> open_batch_desktop(tk::Interp& tcl, const std::string& toplevel);

}  // namespace velqo
