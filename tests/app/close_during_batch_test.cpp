// The real program, driven as a user drives it: a folder added through the folder
// dialog, Start pressed from the keyboard, and the window closed the way a window
// manager closes it while ffmpeg is running. The program must end at once, with
// status 0.
#include "posix_helpers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

extern char** environ;

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

// The program under test, with its output kept in files.
class Program {
  public:
    Program(const std::string& exe, const std::string& out_file) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

    // The raw wait status once the program has ended within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        wait_until(
            [&] {
                int raw = 0;
                if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                    status_ = raw;
                }
                return status_.has_value();
            },
            timeout);
        return status_;
    }

  private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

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

TEST(RealProgram, ClosingTheWindowDuringABatchEndsItAtOnceWithStatusZero) {
    TempDir tmp;
    FakeFfmpeg fake(tmp.path());
    ScopedEnv path("PATH", path_with(fake.bin_dir));
    make_dirs(tmp / "clips");
    write_file(tmp / "clips/silent clip.mp4", "x");

    Program program(VELQO_EXECUTABLE, tmp / "program.out");
    const std::string window = xdotool({"search", "--sync", "--onlyvisible", "--pid",
                                        std::to_string(program.pid()), "--name", "^Velqo"});
    ASSERT_FALSE(window.empty());

    // Tab, Tab: the second list button, "添加文件夹"; space presses it.
    keys(window, {"Tab", "Tab", "space"});
    const std::string dialog =
        xdotool({"search", "--sync", "--onlyvisible", "--class", "TkChooseDir"});
    xdotool({"windowfocus", "--sync", dialog});
    xdotool({"type", "--delay", "10", tmp / "clips"});
    // The dialog may first change into the typed folder, then take it.
    for (int attempt = 0;
         attempt < 3 &&
         !run({"xdotool", "search", "--onlyvisible", "--class", "TkChooseDir"}).out.empty();
         ++attempt) {
        keys(dialog, {"Return"});
        std::this_thread::sleep_for(500ms);
    }

    // Focus is back on "添加文件夹"; going backwards, past "添加文件" and round to the
    // end of the window (Stop is disabled), comes "开始转换".
    keys(window, {"shift+Tab", "shift+Tab", "space"});
    ASSERT_TRUE(wait_until([&] { return !fake.calls().empty(); }, 20s))
        << "ffmpeg never ran; program output:\n"
        << read_file(tmp / "program.out");
    const FakeFfmpeg::Call call = fake.calls()[0];
    EXPECT_EQ(call.input, tmp / "clips/silent clip.mp4");

    ASSERT_EQ(run({VELQO_WM_DELETE_WINDOW, window}).status, 0);
    const std::optional<int> status = program.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    // The converter is not the program's to stop; this test cleans it up.
    if (process_running(call.pid)) {
        ::kill(call.pid, SIGKILL);
    }
}

}  // namespace
}  // namespace velqo::test
