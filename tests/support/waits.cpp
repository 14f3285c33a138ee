/*
 * Both plain waits reduce to wait_while_moving. It polls done(), calls meanwhile() between looks,
 * and restarts its stall clock whenever the watched text changes.
 */
#include "waits.h"

#include <thread>

namespace velqo::test {

bool wait_for(const std::function<bool()>& done, const std::function<void()>& meanwhile,
              std::chrono::milliseconds limit) {
    // A moving() that always gives the empty string never changes, so the stall clock is never
    // reset and `limit` counts from the start of the wait.
    return wait_while_moving(
        done, [] { return std::string(); }, meanwhile, limit);
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return wait_for(
        pred, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, timeout);
}

bool wait_while_moving(const std::function<bool()>& done,
                       const std::function<std::string()>& moving,
                       const std::function<void()>& meanwhile, std::chrono::milliseconds stall) {
    using Clock = std::chrono::steady_clock;
    std::string last = moving();
    Clock::time_point last_change = Clock::now();
    while (!done()) {
        std::string now = moving();
        if (now != last) {
            last = std::move(now);
            last_change = Clock::now();
        } else if (Clock::now() - last_change >= stall) {
            // One last look, so a state that came during the final meanwhile() still counts as
            // reached.
            return done();
        }
        meanwhile();
    }
    return true;
}

}  // namespace velqo::test
