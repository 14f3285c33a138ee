// The real program, driven as a user drives it: a folder added through the folder
// dialog, Start pressed from the keyboard, and the window closed the way a window
// manager closes it in the middle of the batch. The program must end at once, with
// status 0 and nothing printed, twenty times in a row, wherever the close falls:
// while ffmpeg runs silent or chatty, between two quick files, as the batch ends.
#include "desktop.h"
#include "fake_ffmpeg.h"
#include "posix_helpers.h"
#include "program.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"timeout", std::to_string(kStuck.count()), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv);
    EXPECT_EQ(result.status, 0) << testing::PrintToString(args);
    return result.out.substr(0, result.out.find('\n'));
}

// Sends keys to the window that has the keyboard focus (real key events, as from a
// keyboard).
void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--delay", "50"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(args);
}

// The first window that `xdotool search` finds with these criteria, once there is one;
// "" if none came. (Polled here: search --sync waits half a second a time.)
std::string find_window(const std::vector<std::string>& criteria) {
    std::vector<std::string> argv = {"xdotool", "search", "--onlyvisible"};
    argv.insert(argv.end(), criteria.begin(), criteria.end());
    std::string found;
    wait_until([&] {
        found = run(argv).out;
        found = found.substr(0, found.find('\n'));
        return !found.empty();
    });
    return found;
}

// The focused control as the window shows it: the box inside its 2-pixel #005A9E
// focus ring, and the colour just inside the ring (a button's face, "#RRGGBB").
struct FocusRing {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::string face;
};

std::optional<FocusRing> focus_ring(const std::string& window) {
    const RunResult shot = run({"import", "-window", window, "-depth", "8", "ppm:-"});
    std::istringstream header(shot.out);
    std::string magic;
    int width = 0;
    int height = 0;
    int max_value = 0;
    header >> magic >> width >> height >> max_value;
    if (magic != "P6" || width <= 0 || height <= 0 || max_value != 255)
        return std::nullopt;
    const size_t pixels = static_cast<size_t>(header.tellg()) + 1;  // one blank ends it
    if (shot.out.size() < pixels + 3 * static_cast<size_t>(width) * height)
        return std::nullopt;
    auto at = [&](int x, int y) {
        return reinterpret_cast<const unsigned char*>(shot.out.data()) + pixels +
               3 * (static_cast<size_t>(y) * width + x);
    };
    auto rgb = [&](int x, int y) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", at(x, y)[0], at(x, y)[1], at(x, y)[2]);
        return std::string(text);
    };
    std::optional<FocusRing> ring;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = at(x, y);
            if (p[0] != 0x00 || p[1] != 0x5A || p[2] != 0x9E)
                continue;
            if (!ring)
                ring = FocusRing{x, y, x, y, ""};
            ring->left = std::min(ring->left, x);
            ring->right = std::max(ring->right, x);
            ring->top = std::min(ring->top, y);
            ring->bottom = std::max(ring->bottom, y);
        }
    }
    if (ring && ring->right - ring->left > 6)
        ring->face = rgb(ring->left + 3, (ring->top + ring->bottom) / 2);
    return ring;
}

// A button's face: its colour, or the darker one while the pointer is over it.
const std::vector<std::string> kAddFolderFace = {"#4CAF50", "#419544"};
const std::vector<std::string> kStartFace = {"#008CBA", "#00779E"};

bool shows(const std::optional<FocusRing>& ring, const std::vector<std::string>& face) {
    return ring && std::find(face.begin(), face.end(), ring->face) != face.end();
}

// The screen now, left in the working directory for a failure to show; its path.
std::string screenshot(const std::string& name) {
    const std::string shot =
        (std::filesystem::current_path() / ("close_during_batch-" + name + ".png")).string();
    run({"import", "-window", "root", shot});
    return shot;
}

// Waits until the window shows its focus ring where `wanted` says: a key sent before
// the focus has arrived (a dialog just closed, a busy machine) would go elsewhere.
std::optional<FocusRing> wait_for_focus(
    const std::string& window, const std::string& what,
    const std::function<bool(const std::optional<FocusRing>&)>& wanted) {
    std::optional<FocusRing> ring;
    if (wait_until([&] { return wanted(ring = focus_ring(window)); }))
        return ring;
    ADD_FAILURE() << "the focus never came to " << what << " (" << screenshot(what) << ")";
    return std::nullopt;
}

bool dialog_shown() {
    return !run({"xdotool", "search", "--onlyvisible", "--class", "TkChooseDir"}).out.empty();
}

// Waits until the converter has been called `count` times, for as long as the calls
// keep coming: a busy machine slows the batch down, a stuck one stops it.
bool wait_for_calls(const FakeFfmpeg& fake, int count) {
    return wait_while_moving([&] { return static_cast<int>(fake.calls().size()) >= count; },
                             [&] { return std::to_string(fake.calls().size()); }, just_wait);
}

// One run: the program started, `folder` added and Start pressed; closed once its
// converter has been called `close_after` times and `linger` has passed.
void close_mid_batch(const std::string& root, const std::string& folder, int close_after,
                     std::chrono::milliseconds linger) {
    FakeFfmpeg fake(root);
    ScopedEnv path("PATH", path_with(fake.bin_dir));
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");  // Tk's folder dialog, not the desktop's
    ScopedEnv no_system_bus("DBUS_SYSTEM_BUS_ADDRESS", kNoBusAddress);  // nor the machine's logind
    // Started in `folder`, where the folder dialog opens with that folder in its field:
    // Return takes it, and no typing (which a loaded display can garble) is needed.
    Program program({"env", "-C", folder, VELQO_EXECUTABLE}, {root + "/program.out", "", true});
    ASSERT_TRUE(program.started());
    const std::string window =
        find_window({"--pid", std::to_string(program.pid()), "--name", "^Velqo"});
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_until([&] { return shows_banner(window); })) << "window not drawn";

    // Nothing has the focus yet: it goes to the window as a window manager would give it.
    // Tab, Tab: the second list button, "添加文件夹"; space presses it.
    xdotool({"windowfocus", "--sync", window});
    keys({"Tab"});
    const std::optional<FocusRing> add_file = wait_for_focus(
        window, "添加文件",
        [](const std::optional<FocusRing>& at) { return shows(at, kAddFolderFace); });
    ASSERT_TRUE(add_file);
    keys({"Tab"});
    const std::optional<FocusRing> add_folder =
        wait_for_focus(window, "添加文件夹", [&](const std::optional<FocusRing>& at) {
            return shows(at, kAddFolderFace) && at->left > add_file->right;
        });
    ASSERT_TRUE(add_folder);
    keys({"space"});
    const std::string dialog = find_window({"--class", "TkChooseDir"});
    ASSERT_FALSE(dialog.empty()) << "the folder dialog did not open";
    ASSERT_TRUE(wait_for_keyboard(dialog))
        << "the dialog never got the focus (" << screenshot("dialog") << ")";
    keys({"Return"});
    ASSERT_TRUE(wait_until([] { return !dialog_shown(); }))
        << "the folder dialog did not take " << folder;

    // Focus comes back to "添加文件夹"; going backwards, past "添加文件" and round to
    // the end of the window (Stop is disabled), comes "开始转换".
    ASSERT_TRUE(wait_for_keyboard(window))
        << "the window never got the focus back (" << screenshot("back") << ")";
    ASSERT_TRUE(wait_for_focus(window, "添加文件夹-again", [&](const std::optional<FocusRing>& at) {
        return shows(at, kAddFolderFace) && at->left == add_folder->left;
    }));
    keys({"shift+Tab", "shift+Tab"});
    ASSERT_TRUE(wait_for_focus(window, "开始转换", [](const std::optional<FocusRing>& at) {
        return shows(at, kStartFace);
    }));
    keys({"space"});
    ASSERT_TRUE(wait_for_calls(fake, close_after))
        << "ffmpeg was run " << fake.calls().size() << " times, not " << close_after << " ("
        << screenshot("calls") << "); program output:\n"
        << read_file(root + "/program.out");
    EXPECT_EQ(fake.calls()[0].input.rfind(folder + "/", 0), 0u) << fake.calls()[0].input;
    std::this_thread::sleep_for(linger);

    const pid_t converting = fake.calls().back().pid;
    ASSERT_EQ(run({VELQO_WM_DELETE_WINDOW, window}).status, 0);
    const std::optional<int> status = program.wait_exit(kStuck);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0) << "(128 + N: ended by signal N)";
    // At once: it did not wait for its converter, which stays silent for 30 s (a chatty
    // one, which never ends, ends when it next writes to the program that has gone).
    if (folder.find("silent") != std::string::npos) {
        EXPECT_TRUE(process_running(converting)) << "the program waited for its converter";
    }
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
