#include "platform/bus_bridge.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace velqo::platform {
namespace {

using Clock = BusBridge::Clock;

// Rounded up: a Tcl timer that fires before sd-bus' moment would find nothing due.
int milliseconds_until(Clock::time_point at) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

}  // namespace

BusBridge::BusBridge(sd_bus* bus, std::function<void()> after_processing,
                     std::function<void()> closed)
    : bus_(bus),
      fd_(sd_bus_get_fd(bus)),
      open_(fd_ >= 0),
      after_(std::move(after_processing)),
      closed_(std::move(closed)) {
    rearm();
}

BusBridge::~BusBridge() {
    stop_watching();
}

void BusBridge::sent() {
    if (!processing_)
        rearm();
}

bool BusBridge::run_until(const std::function<bool()>& done,
                          const std::function<bool()>& still_wanted,
                          std::optional<Clock::time_point> deadline) {
    if (processing_)
        return false;
    const std::weak_ptr<bool> alive = alive_;
    for (;;) {
        // Also what came with an earlier read: the socket won't signal that again.
        process();
        if (alive.expired())
            return false;
        if (done())
            return true;
        if (!open_ || (deadline && Clock::now() >= *deadline) || !still_wanted())
            return false;
        wait_once(deadline);
        if (alive.expired())
            return false;
    }
}

// Processes everything that has come or is due, then waits again.
void BusBridge::process() {
    if (!open_ || processing_)
        return;
    processing_ = true;
    int result = 0;
    while ((result = sd_bus_process(bus_, nullptr)) > 0) {
    }
    processing_ = false;
    if (result < 0) {
        close();
        return;
    }
    if (after_) {
        const std::weak_ptr<bool> alive = alive_;
        after_();
        if (alive.expired())
            return;
    }
    rearm();
}

void BusBridge::rearm() {
    if (!open_)
        return;
    const int events = sd_bus_get_events(bus_);
    // Always readable: a hang-up of the other end shows as that.
    int mask = TCL_READABLE;
    if (events > 0 && (events & POLLOUT) != 0)
        mask |= TCL_WRITABLE;
    Tcl_CreateFileHandler(
        fd_, mask, [](ClientData self, int) { static_cast<BusBridge*>(self)->process(); }, this);
    arm_timer(events < 0);
}

// A timer only while sd-bus has something due; at once when it can't say, so that
// processing finds out what is wrong.
void BusBridge::arm_timer(bool now) {
    if (timer_ != nullptr)
        Tcl_DeleteTimerHandler(timer_);
    timer_ = nullptr;
    int wait = 0;
    if (!now) {
        uint64_t at_usec = 0;
        if (sd_bus_get_timeout(bus_, &at_usec) < 0 || at_usec == UINT64_MAX)
            return;
        // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does here.
        wait = milliseconds_until(Clock::time_point(std::chrono::microseconds(at_usec)));
    }
    timer_ = Tcl_CreateTimerHandler(
        wait,
        [](ClientData data) {
            auto* self = static_cast<BusBridge*>(data);
            self->timer_ = nullptr;
            self->process();
        },
        this);
}

// One event of any kind, and no later than the caller's deadline.
void BusBridge::wait_once(std::optional<Clock::time_point> deadline) {
    Tcl_TimerToken wake = nullptr;
    if (deadline)
        wake = Tcl_CreateTimerHandler(
            milliseconds_until(*deadline), [](ClientData) {}, nullptr);
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
    if (wake != nullptr)
        Tcl_DeleteTimerHandler(wake);
}

void BusBridge::stop_watching() {
    if (timer_ != nullptr)
        Tcl_DeleteTimerHandler(timer_);
    timer_ = nullptr;
    if (open_)
        Tcl_DeleteFileHandler(fd_);
}

// Once: processing never runs again. `closed` may destroy the bridge, so it is the last
// thing done here, from a copy.
void BusBridge::close() {
    stop_watching();
    open_ = false;
    const std::function<void()> closed = std::exchange(closed_, nullptr);
    if (closed)
        closed();
}

}  // namespace velqo::platform
