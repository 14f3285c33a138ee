// The real program, driven as a user drives it: a folder added through the folder
// dialog, Start pressed from the keyboard, and the window closed the way a window
// manager closes it in the middle of the batch. The program must end at once, with
// status 0 and nothing printed, twenty times in a row, wherever the close falls:
// while ffmpeg runs silent or chatty, between two quick files, as the batch ends.
#include "fake_ffmpeg.h"
#include "posix_helpers.h"
#include "program.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"timeout", "20", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv);
    EXPECT_EQ(result.status, 0) << testing::PrintToString(args);
    return result.out.substr(0, result.out.find('\n'));
}

// Focuses a window and sends it keys (real key events, as from a keyboard).
void keys(const std::string& window, const std::vector<std::string>& names) {
    xdotool({"windowfocus", "--sync", window});
    std::vector<std::string> args = {"key", "--delay", "50"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(args);
}

// The first window that `xdotool search` finds with these criteria, waiting up to 20 s
// for it; "" if none came. (Polled here: search --sync waits half a second a time.)
std::string find_window(const std::vector<std::string>& criteria) {
    std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible"};
    argv.insert(argv.end(), criteria.begin(), criteria.end());
    std::string found;
    wait_until(
        [&] {
            found = run(argv).out;
            found = found.substr(0, found.find('\n'));
            return !found.empty();
        },
        20s);
    return found;
}

// True once the window shows its green title banner: its event loop is running and
// keys sent now are taken (a window found just as it maps may miss them).
bool banner_drawn(const std::string& window) {
    const RunResult pixel = run({"import", "-window", window, "-crop", "1x1+10+10", "txt:-"});
    return pixel.out.find("srgb(76,175,80)") != std::string::npos;
}

bool dialog_shown() {
    return !run({"xdotool", "search", "--onlyvisible", "--class", "TkChooseDir"}).out.empty();
}

// Waits until the converter has been called `count` times, for as long as the calls
// keep coming: a busy machine slows the batch down, a stuck one stops it.
bool wait_for_calls(const FakeFfmpeg& fake, int count) {
    for (size_t seen = 0; static_cast<int>(seen) < count; seen = fake.calls().size()) {
        if (!wait_until([&] { return fake.calls().size() > seen; }, 20s)) {
            return false;
        }
    }
    return true;
}

// One run: the program started, `folder` added and Start pressed; closed once its
// converter has been called `close_after` times and `linger` has passed.
void close_mid_batch(const std::string& root, const std::string& folder, int close_after,
                     std::chrono::milliseconds linger) {
    FakeFfmpeg fake(root);
    ScopedEnv path("PATH", path_with(fake.bin_dir));
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");  // Tk's folder dialog, not the desktop's
    Program program({VELQO_EXECUTABLE}, {root + "/program.out", "", true});
    ASSERT_TRUE(program.started());
    const std::string window =
        find_window({"--pid", std::to_string(program.pid()), "--name", "^Velqo"});
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_until([&] { return banner_drawn(window); }, 20s)) << "window not drawn";

    // Tab, Tab: the second list button, "添加文件夹"; space presses it.
    keys(window, {"Tab", "Tab", "space"});
    const std::string dialog = find_window({"--class", "TkChooseDir"});
    ASSERT_FALSE(dialog.empty()) << "the folder dialog did not open";
    xdotool({"windowfocus", "--sync", dialog});
    xdotool({"type", "--delay", "3", folder});
    // Return changes into the typed folder, a second Return takes it. Both at once: a
    // Return sent later, on a clock, could reach the window once the dialog has gone.
    keys(dialog, {"Return", "Return"});
    ASSERT_TRUE(wait_until([] { return !dialog_shown(); }, 20s))
        << "the folder dialog did not take " << folder;

    // Focus is back on "添加文件夹"; going backwards, past "添加文件" and round to the
    // end of the window (Stop is disabled), comes "开始转换".
    keys(window, {"shift+Tab", "shift+Tab", "space"});
    ASSERT_TRUE(wait_for_calls(fake, close_after))
        << "ffmpeg was run " << fake.calls().size() << " times, not " << close_after
        << "; program output:\n"
        << read_file(root + "/program.out");
    EXPECT_EQ(fake.calls()[0].input.rfind(folder + "/", 0), 0u) << fake.calls()[0].input;
    std::this_thread::sleep_for(linger);

    ASSERT_EQ(run({VELQO_WM_DELETE_WINDOW, window}).status, 0);
    const std::optional<int> status = program.wait_exit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0) << "(128 + N: ended by signal N)";
    // No failure lines, no sanitizer report, no toolkit complaint.
    EXPECT_EQ(read_file(root + "/program.out"), "");

    // The converter is not the program's to stop; this test cleans it up.
    for (const FakeFfmpeg::Call& call : fake.calls()) {
        std::error_code gone;
        if (process_running(call.pid) &&
            std::filesystem::read_symlink("/proc/" + std::to_string(call.pid) + "/exe", gone) ==
                fake.program) {
            ::kill(call.pid, SIGKILL);
        }
    }
}

TEST(RealProgram, ClosingTheWindowMidBatchTwentyTimesEndsItAtOnceWithStatusZero) {
    ScratchDir tmp;
    make_dirs(tmp / "silent");
    write_file(tmp / "silent/silent clip.mp4", "x");
    make_dirs(tmp / "chatty");
    write_file(tmp / "chatty/chatty clip.mp4", "x");
    constexpr int kQuick = 60;
    make_dirs(tmp / "quick");
    for (int i = 0; i < kQuick; ++i) {
        write_file(tmp / ("quick/" + std::to_string(i) + ".mp4"), "x");
    }

    for (int run_index = 0; run_index < 20; ++run_index) {
        // Runs 1, 4, 7 ... close while a silent ffmpeg runs, 2, 5, 8 ... while one
        // prints progress; the others after a varying number of quick files, up to
        // the last ones, where the close meets the batch's end.
        const int kind = run_index % 3;
        const std::string folder = tmp / (kind == 0 ? "silent" : kind == 1 ? "chatty" : "quick");
        const int close_after = kind == 2 ? 1 + (run_index * 23) % kQuick : 1;
        const auto linger = std::chrono::milliseconds(kind == 2 ? 0 : (run_index * 37) % 200);
        SCOPED_TRACE("run " + std::to_string(run_index + 1) + ": " + folder + ", after " +
                     std::to_string(close_after) + " calls and " + std::to_string(linger.count()) +
                     " ms");
        const std::string root = tmp / ("run" + std::to_string(run_index + 1));
        make_dirs(root);
        close_mid_batch(root, folder, close_after, linger);
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace velqo::test
