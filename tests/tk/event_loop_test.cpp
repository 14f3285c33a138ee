// The event loop's waiting: posts from other threads, file events and timers, each
// met the way the program meets them, in a loop that really blocks.
#include "tk/interp.h"
#include "tk/ui_thread.h"
#include "tk_env.h"

#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace velqo::tk {
namespace {

using test::pump;
using test::tk_interp;
using Clock = std::chrono::steady_clock;

// Runs the event loop as Tk_MainLoop does, each turn free to block, until done()
// holds; a timer only keeps a lost wake-up from hanging the test. False on timeout.
bool run_blocking_until(const std::function<bool()>& done) {
    bool timed_out = false;
    Tcl_TimerToken guard = Tcl_CreateTimerHandler(
        10000, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &timed_out);
    while (!done() && !timed_out) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    }
    Tcl_DeleteTimerHandler(guard);
    return done();
}

TEST(EventLoop, EveryPostFromAnotherThreadWakesTheBlockedLoop) {
    tk_interp();
    const UiThread ui;
    // One call at a time, each posted only once the loop has gone back to waiting
    // for the previous one: a wake-up lost between looking and waiting hangs here.
    constexpr int kCalls = 300;
    std::atomic<int> ran{0};
    std::atomic<bool> given_up{false};
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            while (ran.load() != i) {
                if (given_up) {
                    return;
                }
                std::this_thread::yield();
            }
            if (i % 50 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ui.post([&ran] { ran.fetch_add(1); });
        }
    });
    const bool all_ran = run_blocking_until([&] { return ran.load() == kCalls; });
    given_up = true;
    worker.join();
    EXPECT_TRUE(all_ran) << ran.load() << " of " << kCalls << " posted calls ran";
}

struct PipeChannel {
    std::string read_end;
    std::string write_end;
};

PipeChannel nonblocking_pipe(Interp& tcl) {
    auto ends = tcl.split_list(tcl.call({"chan", "pipe"}));
    PipeChannel pipe{ends->at(0), ends->at(1)};
    tcl.call({"fconfigure", pipe.read_end, "-blocking", "0", "-encoding", "utf-8"});
    tcl.call({"fconfigure", pipe.write_end, "-blocking", "0", "-buffering", "none", "-encoding",
              "utf-8"});
    return pipe;
}

TEST(EventLoop, ChannelEventsReachTheirScriptsUpToTheEndOfTheStream) {
    Interp& tcl = tk_interp();
    PipeChannel pipe = nonblocking_pipe(tcl);
    std::string received;
    bool at_end = false;
    tcl.define("event_loop_test_readable", [&](const Args&) {
        received += tcl.call({"read", pipe.read_end});
        at_end = tcl.call({"eof", pipe.read_end}) == "1";
        return std::string();
    });
    bool writable = false;
    tcl.define("event_loop_test_writable", [&](const Args&) {
        writable = true;
        tcl.call({"fileevent", pipe.write_end, "writable", ""});
        return std::string();
    });
    tcl.call({"fileevent", pipe.read_end, "readable", "event_loop_test_readable"});
    tcl.call({"fileevent", pipe.write_end, "writable", "event_loop_test_writable"});

    EXPECT_TRUE(run_blocking_until([&] { return writable; })) << "an empty pipe is writable";
    tcl.call({"puts", "-nonewline", pipe.write_end, "第一段"});
    EXPECT_TRUE(run_blocking_until([&] { return received == "第一段"; })) << received;
    tcl.call({"puts", "-nonewline", pipe.write_end, " and more"});
    EXPECT_TRUE(run_blocking_until([&] { return received == "第一段 and more"; })) << received;
    // Closing the writer hangs the pipe up, which must read as readable: the end.
    tcl.call({"close", pipe.write_end});
    EXPECT_TRUE(run_blocking_until([&] { return at_end; }));

    tcl.call({"close", pipe.read_end});
    tcl.call({"rename", "event_loop_test_readable", ""});
    tcl.call({"rename", "event_loop_test_writable", ""});
}

TEST(EventLoop, AHandlerDeletedWhileItsEventWaitsNeverRunsAndANewOneDoes) {
    tk_interp();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    int old_calls = 0;
    int new_calls = 0;
    auto count = [](ClientData calls, int /*mask*/) { ++*static_cast<int*>(calls); };

    Tcl_CreateFileHandler(fds[0], TCL_READABLE, count, &old_calls);
    const Tcl_Time no_wait{0, 0};
    Tcl_WaitForEvent(&no_wait);  // sees the byte and queues the handler's event
    Tcl_DeleteFileHandler(fds[0]);
    pump();
    EXPECT_EQ(old_calls, 0);

    // The byte is still unread: a handler registered now hears of it.
    Tcl_CreateFileHandler(fds[0], TCL_READABLE, count, &new_calls);
    EXPECT_TRUE(run_blocking_until([&] { return new_calls > 0; }));
    Tcl_DeleteFileHandler(fds[0]);
    EXPECT_EQ(old_calls, 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(EventLoop, TimersFireAfterTheirTimeAndALookWithNothingToDoReturns) {
    Interp& tcl = tk_interp();
    pump();
    // Nothing pending: a look that may not block comes back with nothing.
    EXPECT_EQ(Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT), 0);

    bool fired = false;
    const Clock::time_point start = Clock::now();
    Tcl_TimerToken timer = Tcl_CreateTimerHandler(
        80, [](ClientData flag) { *static_cast<bool*>(flag) = true; }, &fired);
    EXPECT_TRUE(run_blocking_until([&] { return fired; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
    Tcl_DeleteTimerHandler(timer);

    // And the script side of the same: after and vwait.
    tcl.call({"after", "30", "set", "::event_loop_test_done", "1"});
    tcl.call({"vwait", "::event_loop_test_done"});
    EXPECT_EQ(tcl.call({"set", "::event_loop_test_done"}), "1");
}

}  // namespace
}  // namespace velqo::tk
