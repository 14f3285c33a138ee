// Real XDND drops from another program: a GTK 3 drag source that offers text/uri-list
// as a file manager does (drag_source.py), dragged by xdotool onto the window, with
// Debian's tkdnd receiving. Runs alone (RUN_SERIAL): it moves the display's pointer.
#include "app/dnd.h"
#include "app_fixture.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// A helper program started by argument vector; its standard output can be read.
class Helper {
  public:
    explicit Helper(const Strings& argv) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Helper() {
        if (running()) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool started() const { return pid_ > 0; }

    bool running() {
        if (pid_ <= 0)
            return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }

    // Waits for `text` on the helper's standard output.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p = {out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buf[256];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
};

class RealDrop : public AppTest {
  protected:
    void SetUp() override {
        make_app(true);
        ASSERT_TRUE(DND_AVAILABLE) << "tkdnd must be installed";
        // Without a window manager the window stands where it is asked to.
        tcl().call({"wm", "geometry", top->path(), "+300+40"});
        tcl().call({"wm", "deiconify", top->path()});
        ASSERT_TRUE(pump_until([&] {
            return tcl().call({"winfo", "ismapped", app->out_entry}) == "1";
        }));
        tcl().call({"update"});
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // where `exec touch pwned` would write
    }

    int winfo(const char* what, const std::string& widget) {
        return std::stoi(tcl().call({"winfo", what, widget}));
    }

    // Drags `paths` from a GTK drag source at the top left onto the middle of widget;
    // returns once `arrived` holds (or after a timeout) and the helpers are done.
    void drag_onto(const std::string& widget, const Strings& paths,
                   const std::function<bool()>& arrived) {
        Strings source_argv = {"/usr/bin/python3", VELQO_DRAG_SOURCE, "20", "20"};
        source_argv.insert(source_argv.end(), paths.begin(), paths.end());
        Helper source(source_argv);
        ASSERT_TRUE(source.started());
        ASSERT_TRUE(source.wait_for_output("ready", 20s)) << "the drag source did not start";

        const int x = winfo("rootx", widget) + winfo("width", widget) / 2;
        const int y = winfo("rooty", widget) + winfo("height", widget) / 2;
        auto to = [](int a, int b) {
            return Strings{"mousemove", std::to_string(a), std::to_string(b)};
        };
        Strings moves = {"xdotool"};
        auto add = [&moves](const Strings& words) {
            moves.insert(moves.end(), words.begin(), words.end());
        };
        add(to(70, 50));
        add({"mousedown", "1", "sleep", "0.3"});
        add(to(80, 60));
        add({"sleep", "0.2"});
        add(to((70 + x) / 2, (50 + y) / 2));
        add({"sleep", "0.2"});
        add(to(x - 4, y - 2));
        add({"sleep", "0.3"});
        add(to(x, y));
        add({"sleep", "0.5", "mouseup", "1"});
        Helper pointer(moves);
        ASSERT_TRUE(pointer.started());
        // Tk must keep answering the drag protocol while xdotool moves the pointer.
        pump_until([&] { return !pointer.running() && arrived(); }, 20s);
        pump_until([&] { return !source.running(); }, 5s);
    }

    ScratchDir dir;
};

TEST_F(RealDrop, ThreeFilesArriveWholeOnTheList) {
    const Strings files = {dir.file("with some blanks.mp4"), dir.file("中文.mp4"),
                           dir.file("[exec touch pwned] {x} $y;\\.mp4")};
    drag_onto(app->file_list, files, [&] { return app->task_items.size() >= files.size(); });
    EXPECT_EQ(app->task_items, files);
    EXPECT_EQ(rows(), files);
    EXPECT_EQ(app->output_folder.get(), dir.path() + "/转换输出_mp3");
    EXPECT_FALSE(dir.exists("pwned"));
}

TEST_F(RealDrop, AFileOnTheEntrySetsItsFolderAndTheStatus) {
    const std::string clip = dir.file("目标 文件夹/片段 一.mp4");
    const std::string folder = dir.path() + "/目标 文件夹";
    drag_onto(app->out_entry, {clip}, [&] { return app->user_set_output; });
    EXPECT_EQ(app->output_folder.get(), folder);
    EXPECT_TRUE(app->user_set_output);
    EXPECT_EQ(app->status_var->get(), "输出目录已设置：" + folder);
    EXPECT_TRUE(app->task_items.empty());
}

}  // namespace
}  // namespace velqo::test
