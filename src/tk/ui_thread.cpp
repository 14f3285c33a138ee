#include "tk/ui_thread.h"

#include <memory>

namespace velqo::tk {
namespace {

// Tcl frees the event itself (ckfree) after the handler returns 1, so the
// std::function lives behind a pointer that the handler deletes.
struct PostedCall {
    Tcl_Event header;
    std::function<void()>* fn;
};

int run_posted_call(Tcl_Event* event, int /*flags*/) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<PostedCall*>(event)->fn);
    try {
        (*fn)();
    } catch (...) {
        // Nobody to report to; the UI keeps running.
    }
    return 1;
}

}  // namespace

UiThread::UiThread() : thread_(Tcl_GetCurrentThread()) {}

bool UiThread::is_ui_thread() const {
    return Tcl_GetCurrentThread() == thread_;
}

void UiThread::post(std::function<void()> fn) const {
    auto* event = reinterpret_cast<PostedCall*>(Tcl_Alloc(sizeof(PostedCall)));
    event->header.proc = run_posted_call;
    event->header.nextPtr = nullptr;
    event->fn = new std::function<void()>(std::move(fn));
    Tcl_ThreadQueueEvent(thread_, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(thread_);
}

}  // namespace velqo::tk
