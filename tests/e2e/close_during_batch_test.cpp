// The real executable closed by its window's close button in the middle of a batch,
// twenty times in a row: each time the program must end at once with status 0 and
// print nothing on standard error, wherever the close falls (during a conversion,
// between two files, as the batch completes).
//
// Each run is driven as a user would: a click on "添加文件夹", the folder's path typed
// into Tk's folder dialog, a click on "开始转换", then WM_DELETE_WINDOW as a window
// manager sends it. Where the buttons are is taken from the same layout built in this
// process. Runs alone (RUN_SERIAL): it moves the pointer and types.
#include "app_fixture.h"
#include "posix_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace velqo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

struct Point {
    int x;
    int y;
};

// The program under test, started with its standard output and error in files.
class Program {
  public:
    Program(const std::string& exe, const std::string& out, const std::string& err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0 && !exit_status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }

    // The raw wait status once the program has ended within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!exit_status_ && Clock::now() < deadline) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                exit_status_ = raw;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return exit_status_;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

RunResult xdotool(const Strings& args) {
    Strings argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// The first mapped window whose WM_CLASS name matches `pattern`, or "". (Tk keeps
// its dialogs once shown, withdrawn.)
std::string find_window(const std::string& pattern) {
    std::istringstream ids(xdotool({"search", "--onlyvisible", "--classname", pattern}).out);
    std::string id;
    ids >> id;
    return id;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry_of(const std::string& window) {
    Geometry g;
    std::istringstream lines(xdotool({"getwindowgeometry", "--shell", window}).out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        if (key == "Y")
            g.y = value;
        if (key == "WIDTH")
            g.width = value;
        if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

void click(Point p) {
    xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

// Kills `pid` if it is still a stand-in ffmpeg from `bin_dir` (and not a process
// that has since been given the same id).
void end_stand_in(pid_t pid, const std::string& bin_dir) {
    const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (process_running(pid) && cmdline.find(bin_dir + "/ffmpeg") != std::string::npos) {
        ::kill(pid, SIGKILL);
    }
}

class CloseDuringBatch : public AppTest {
  protected:
    // Centres of "添加文件夹" and "开始转换" relative to the window, from the very
    // layout the program builds.
    void SetUp() override {
        make_app(true);
        tcl().call({"update"});
        auto centre = [&](const std::string& widget) {
            auto winfo = [&](const char* what, const std::string& w) {
                return std::stoi(tcl().call({"winfo", what, w}));
            };
            return Point{
                winfo("rootx", widget) - winfo("rootx", top->path()) + winfo("width", widget) / 2,
                winfo("rooty", widget) - winfo("rooty", top->path()) + winfo("height", widget) / 2};
        };
        add_dir_button = centre(top->path() + ".buttons.add_dir");
        start_button = centre(app->btn_start);
        // Out of the way of the program's window.
        app.reset();
        top.reset();
        pump();
    }

    // The program's main window, once it is mapped at its size.
    std::optional<Geometry> wait_for_main_window() {
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            const std::string id = find_window("^velqo-convert$");
            if (!id.empty()) {
                const Geometry g = geometry_of(id);
                if (g.width == 760 && g.height == 700) {
                    main_window = id;
                    return g;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // "添加文件夹", then the folder's path typed into the dialog and confirmed: the
    // first Return opens the typed folder in the dialog, the second chooses it.
    // A window just mapped may not take clicks yet, so the click is repeated until
    // the dialog shows (once it does, its grab keeps further clicks away).
    ::testing::AssertionResult add_folder(const Geometry& window, const std::string& folder) {
        std::string dialog;
        for (int clicks = 0; clicks < 10 && dialog.empty(); ++clicks) {
            click({window.x + add_dir_button.x, window.y + add_dir_button.y});
            wait_until([&] { return !(dialog = find_window("^__tk_choosedir$")).empty(); }, 1s);
        }
        if (dialog.empty()) {
            return ::testing::AssertionFailure() << "the folder dialog did not open";
        }
        std::this_thread::sleep_for(200ms);  // until it has taken the focus
        const Geometry d = geometry_of(dialog);
        // Without a window manager the keyboard follows the pointer.
        xdotool(
            {"mousemove", std::to_string(d.x + d.width / 2), std::to_string(d.y + d.height / 2)});
        xdotool({"type", "--delay", "2", folder});
        xdotool({"key", "Return", "sleep", "0.05", "key", "Return"});
        for (int presses = 0;
             presses < 5 && !wait_until([] { return find_window("^__tk_choosedir$").empty(); }, 1s);
             ++presses) {
            xdotool({"key", "Return"});
        }
        if (!find_window("^__tk_choosedir$").empty()) {
            return ::testing::AssertionFailure() << "the folder dialog did not close";
        }
        return ::testing::AssertionSuccess();
    }

    Point add_dir_button{};
    Point start_button{};
    std::string main_window;
};

TEST_F(CloseDuringBatch, TwentyTimesInARowTheProgramEndsAtOnceWithStatusZero) {
    TempDir tmp;
    make_dirs(tmp / "one/chatty");
    write_file(tmp / "one/chatty/chatty.mp4", "x");
    constexpr int kMany = 60;
    make_dirs(tmp / "many/files");
    for (int i = 0; i < kMany; ++i) {
        write_file(tmp / ("many/files/" + std::to_string(i) + ".mp4"), "x");
    }

    for (int run_index = 0; run_index < 20; ++run_index) {
        // Even runs close while one file converts; odd runs close after a varying
        // number of quick files, up to the batch's very end.
        const bool mid_file = run_index % 2 == 0;
        const int close_after = mid_file ? 1 : 1 + (run_index * 13) % kMany;
        SCOPED_TRACE("run " + std::to_string(run_index + 1) + ", close after " +
                     std::to_string(close_after) + (mid_file ? " (mid-file)" : " files"));
        const std::string root = tmp / ("run" + std::to_string(run_index));
        make_dirs(root);
        FakeFfmpeg fake(root);
        ScopedEnv path("PATH", path_with(fake.bin_dir));

        Program program(VELQO_CONVERT_EXE, root + "/stdout", root + "/stderr");
        ASSERT_TRUE(program.started());
        const std::optional<Geometry> window = wait_for_main_window();
        ASSERT_TRUE(window) << "the window did not appear";
        ASSERT_TRUE(add_folder(*window, tmp / (mid_file ? "one/chatty" : "many/files")));
        click({window->x + start_button.x, window->y + start_button.y});
        ASSERT_TRUE(wait_until([&] {
            return static_cast<int>(fake.calls().size()) >= close_after;
        })) << "the batch did not start";
        if (mid_file) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30 * run_index % 150));
        }

        const RunResult closed = run({VELQO_WM_DELETE_WINDOW, main_window});
        ASSERT_EQ(closed.status, 0) << "the window refused WM_DELETE_WINDOW";
        const Clock::time_point asked = Clock::now();
        const std::optional<int> status = program.wait_for_exit(10s);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        ASSERT_TRUE(status) << "still running 10 s after the close";
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_LT(took, 3s) << "the close took " << took.count() << " ms";
        EXPECT_EQ(read_file(root + "/stderr"), "");

        // The program leaves its converter alone; this test does not.
        for (const FakeFfmpeg::Call& call : fake.calls()) {
            end_stand_in(call.pid, fake.bin_dir);
        }
    }
}

}  // namespace
}  // namespace velqo::test
