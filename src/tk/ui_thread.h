// Handing work to the UI thread from any thread.
//
// A posted call is queued as a Tcl event on the UI thread's queue and runs there,
// from the event loop, in the order posted. The worker never touches the interpreter
// itself; everything it wants shown goes through here.
#pragma once

#include <tcl.h>

#include <functional>
#include <future>
#include <type_traits>

namespace velqo::tk {

class UiThread {
  public:
    // Must be constructed on the UI thread, after the interpreter exists.
    UiThread();

    // Queues fn to run on the UI thread; returns at once. Safe from any thread.
    // Exceptions thrown by fn are swallowed: a posted call has nobody to report to.
    void post(std::function<void()> fn) const;

    // Runs fn on the UI thread and returns its result. Called on the UI thread it
    // runs fn directly; from another thread it posts and waits.
    template <typename F>
    auto call(F fn) const -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (is_ui_thread()) {
            return fn();
        }
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        std::future<R> result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    bool is_ui_thread() const;

  private:
    Tcl_ThreadId thread_;
};

}  // namespace velqo::tk
