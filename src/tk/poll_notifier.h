// The event loop's waiting, on POSIX: each thread that runs a Tcl event loop waits in
// its own poll() on its file handlers (the X connection, for Tk) and on an eventfd
// that other threads write to when they queue an event for it (Tcl_ThreadAlert).
//
// Tcl 8.6's own Unix notifier routes every wait through a shared notifier thread:
// a wait, and even a zero-timeout look, is a write to that thread's pipe, its
// select(), and a condition variable back. With a batch handing the window two
// calls per file that is a dozen system calls and thread switches per file. The
// posted calls and their order are Tcl's event queue either way; only the waiting
// changes.
#pragma once

namespace velqo::tk {

// Replaces Tcl's notifier for the whole process. Must run before the first Tcl call
// (Tcl_FindExecutable). Does nothing on Windows, whose notifier has no such thread.
void install_poll_notifier();

}  // namespace velqo::tk
