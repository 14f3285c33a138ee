/*
 * Tests the Tcl binding on the one shared interpreter. It checks Var's write notifications and its
 * bool and double conversions, and that call hands data over as whole words that are never
 * evaluated. It also checks how errors cross between C++ and Tcl, list splitting and building, and
 * UiThread posts from worker threads. Tests that make widgets put them in a ScratchToplevel, so
 * each test leaves none behind.
 */
#include "tk/interp.h"
#include "tk/ui_thread.h"
#include "tk/var.h"
#include "tk_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace velqo::tk {
namespace {

using test::pump_until;
using test::tk_interp;

TEST(Var, ObserversSeeCodeWritesWidgetEditsAndRepeatedValues) {
    test::ScratchToplevel top;
    Interp& tcl = tk_interp();
    Var<std::string> text(tcl, "::binding_test_text", "start");
    int notified = 0;
    text.observe([&] { ++notified; });

    text.set("from code");
    EXPECT_EQ(notified, 1);
    text.set("from code");  // the same value again still counts as a write
    EXPECT_EQ(notified, 2);

    const std::string entry = top.path() + ".entry";
    tcl.call({"entry", entry, "-textvariable", text.name()});
    tcl.call({entry, "delete", "0", "end"});
    tcl.call({entry, "insert", "end", "typed"});
    EXPECT_EQ(text.get(), "typed");
    EXPECT_GE(notified, 4);  // the delete and the insert are each a write
}

TEST(Var, BoolAndDoubleFollowTheirWidgets) {
    test::ScratchToplevel top;
    Interp& tcl = tk_interp();
    Var<bool> flag(tcl, "::binding_test_flag", false);
    Var<double> ratio(tcl, "::binding_test_ratio", 0.0);
    const std::string box = top.path() + ".box";
    tcl.call({"checkbutton", box, "-variable", flag.name()});
    // invoke toggles the checkbutton as a click would, writing its on-value into the variable,
    // which Var<bool> reads as true.
    tcl.call({box, "invoke"});
    EXPECT_TRUE(flag.get());
    ratio.set(62.5);
    EXPECT_DOUBLE_EQ(ratio.get(), 62.5);
    // 62.5 is exact in binary, so it reads back as 62.5 and also as the string "62.5".
    EXPECT_EQ(tcl.call({"set", ratio.name()}), "62.5");
}

TEST(Interp, DataFullOfTclMetacharactersIsNeverEvaluated) {
    Interp& tcl = tk_interp();
    const auto marker = std::filesystem::temp_directory_path() / "velqo_binding_marker";
    // Removed first, so the closing check sees only what this test did.
    std::filesystem::remove(marker);
    const std::string hostile =
        "[exec touch " + marker.string() + "] {a} $b \\ ; \"q\" } {unbalanced 中文 😀";

    std::vector<std::string> received;
    tcl.define("::binding_test_echo", [&](const Args& args) {
        // Skips args[0], the command's own name, and keeps only what the caller passed, including
        // the empty last word.
        received.assign(args.begin() + 1, args.end());
        return args.at(1);
    });
    EXPECT_EQ(tcl.call({"::binding_test_echo", hostile, ""}), hostile);
    EXPECT_EQ(received, (std::vector<std::string>{hostile, ""}));
    // Through a variable and a Tcl string operation and back.
    tcl.call({"set", "::binding_test_value", hostile});
    EXPECT_EQ(tcl.call({"string", "range", tcl.call({"set", "::binding_test_value"}), "0", "end"}),
              hostile);
    // Had any step evaluated the bracketed exec, the marker file would now exist.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Interp, FailuresBecomeErrorsAndCommandsCanFail) {
    Interp& tcl = tk_interp();
    EXPECT_THROW(tcl.call({"no_such_command_here"}), Error);
    EXPECT_FALSE(tcl.try_call({"error", "boom"}).has_value());
    // A C++ exception thrown in a defined command becomes a Tcl error, and call turns that back
    // into an Error with the same message.
    tcl.define("::binding_test_throw",
               [](const Args&) -> std::string { throw std::runtime_error("refused"); });
    try {
        tcl.call({"::binding_test_throw"});
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
}

TEST(Interp, SplitListFollowsTheTclListRules) {
    Interp& tcl = tk_interp();
    // Braces group a path with blanks into one element, and non-ASCII text passes through
    // unchanged.
    EXPECT_EQ(tcl.split_list("/a/b.mp4 {/c d/e f.mov} /中文/视频.mkv"),
              (std::vector<std::string>{"/a/b.mp4", "/c d/e f.mov", "/中文/视频.mkv"}));
    EXPECT_EQ(tcl.split_list("{😀 x.mp4}"), (std::vector<std::string>{"😀 x.mp4"}));
    EXPECT_EQ(tcl.split_list(""), std::vector<std::string>{});
    // An unbalanced brace makes the whole split fail rather than give part of the elements.
    EXPECT_FALSE(tcl.split_list("{unbalanced /x").has_value());
}

// A drop text is made this way from the paths a drop delivered: it must split back
// into exactly those paths, whatever they hold.
TEST(Interp, AListArgumentSplitsBackIntoItsElements) {
    Interp& tcl = tk_interp();
    const std::vector<std::string> elements = {
        "Z:\\tmp\\with some blanks.mp4",
        "Z:\\tmp\\[exec touch pwned] {x} $y;\\.mp4",
        "Z:\\tmp\\unbalanced { brace } } {.mov",
        "C:\\",
        "\\\\server\\share\\中文 视频\\😀.mkv",
        "  leading and trailing blanks  ",
        "\"quoted\"",
        "",
    };
    std::string drop_text;
    tcl.define("::binding_test_drop", [&](const Args& args) {
        drop_text = args.at(1);
        return std::string();
    });
    // call_with_list passes all the elements as one Tcl list argument, quoting each as the list
    // rules require.
    tcl.call_with_list("::binding_test_drop", elements);
    EXPECT_EQ(tcl.split_list(drop_text), elements);
    tcl.call_with_list("::binding_test_drop", {});
    EXPECT_EQ(tcl.split_list(drop_text), std::vector<std::string>{});
}

TEST(UiThread, PostedCallsRunOnTheUiThreadInOrder) {
    // Makes sure the shared interpreter exists before the UiThread is made.
    tk_interp();
    UiThread ui;
    std::vector<int> order;
    std::atomic<bool> off_thread{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            // Each call records its index, and raises the flag if it runs anywhere but the UI
            // thread.
            ui.post([&, i] {
                if (!ui.is_ui_thread()) {
                    off_thread = true;
                }
                order.push_back(i);
            });
        }
    });
    worker.join();
    // All 200 calls were posted before pumping starts, so they must be found queued in posting
    // order.
    ASSERT_TRUE(pump_until([&] { return order.size() == 200; }));
    EXPECT_FALSE(off_thread);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(UiThread, EveryPostFromAnotherThreadWakesALoopThatBlocks) {
    tk_interp();
    const UiThread ui;
    // One call at a time, each posted only once the loop has gone back to waiting
    // for the previous one: a post that doesn't wake the loop leaves it asleep here.
    constexpr int kCalls = 300;
    std::atomic<int> ran{0};
    std::atomic<bool> given_up{false};
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            // Waits for the previous call to have run before posting the next; given_up lets the
            // worker stop once the main thread has stopped waiting.
            while (ran.load() != i) {
                if (given_up) {
                    return;
                }
                std::this_thread::yield();
            }
            // Every 50th call waits 20 ms first, giving the loop time to block before the post
            // arrives.
            if (i % 50 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ui.post([&ran] { ran.fetch_add(1); });
        }
    });
    // run_events_until blocks in Tcl_DoOneEvent with no nap, so only a post's wake-up or the
    // timeout timer can bring it back.
    const bool all_ran = test::run_events_until([&] { return ran.load() == kCalls; }, test::kStuck);
    // Set before join, so a worker still spinning on a call that never ran can return.
    given_up = true;
    worker.join();
    EXPECT_TRUE(all_ran) << ran.load() << " of " << kCalls << " posted calls ran";
}

TEST(UiThread, SynchronousCallReturnsTheUiThreadsAnswer) {
    UiThread ui;
    Interp& tcl = tk_interp();
    tcl.call({"set", "::binding_test_answer", "42"});
    std::atomic<bool> done{false};
    std::string answer;
    std::thread worker([&] {
        // The worker blocks in ui.call until the main thread, pumping below, runs the lambda and
        // hands back its result.
        answer = ui.call([&] { return tcl.call({"set", "::binding_test_answer"}); });
        done = true;
    });
    ASSERT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, "42");
    EXPECT_EQ(ui.call([] { return 7; }), 7);  // on the UI thread itself: direct
}

}  // namespace
}  // namespace velqo::tk
