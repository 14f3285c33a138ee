// A ConverterApp in a test window, driven through its own buttons, with the fake
// ffmpeg on PATH in the mode kMode (fake_ffmpeg.h) and a record of every write of
// the status and the progress in the order the window saw them.
#pragma once

#include "app_fixture.h"
#include "fake_ffmpeg.h"
#include "posix_helpers.h"
#include "tk_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velqo::test {

// One write of the status (is_status) or of the progress.
struct Write {
    bool is_status;
    std::string status;
    double progress;

    bool operator==(const Write&) const = default;
};

inline Write status_write(std::string text) {
    return {true, std::move(text), 0.0};
}
inline Write progress_write(double value) {
    return {false, "", value};
}

inline void PrintTo(const Write& w, std::ostream* os) {
    if (w.is_status) {
        *os << "status \"" << w.status << "\"";
    } else {
        *os << "progress " << w.progress;
    }
}

// The modes the suites use: the real ffmpeg behind the fake; each call checking that
// the one before it has ended; plain quick calls.
inline constexpr char kPassThrough[] = "pass-through";
inline constexpr char kExclusive[] = "exclusive";
inline constexpr char kQuick[] = "by-name";

template <const char* kMode>
class WindowBatch : public AppTest {
  protected:
    void SetUp() override {
        make_app(false);
        status_watch.emplace(tcl(), view().status_var,
                             [this] { writes.push_back(status_write(status())); });
        progress_watch.emplace(tcl(), view().progress_var,
                               [this] { writes.push_back(progress_write(progress())); });
    }

    void TearDown() override {
        // Never leave a worker running into the next test's window.
        if (app && !idle()) {
            app->stop();
            ffmpeg.release();
            EXPECT_TRUE(wait_for_batch_end());
        }
        progress_watch.reset();
        status_watch.reset();
        AppTest::TearDown();
    }

    void press(const std::string& button) { tcl().call({button, "invoke"}); }
    void wait_until_idle() { ASSERT_TRUE(wait_for_batch_end()); }
    void wait_for_status(const std::string& text) {
        ASSERT_TRUE(pump_until([&] { return status() == text; })) << "never showed " << text;
    }
    std::string status() { return view().status(); }
    double progress() { return view().progress(); }

    ScratchDir tmp;
    FakeFfmpeg ffmpeg{tmp.path(), kMode};
    ScopedEnv path{"PATH", path_with(ffmpeg.bin_dir)};
    std::vector<Write> writes;
    std::optional<VariableWatch> status_watch, progress_watch;
};

}  // namespace velqo::test
