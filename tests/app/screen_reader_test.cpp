// The real program read by real screen-reader clients over AT-SPI: a session bus of the
// test's own with the desktop's accessibility bus launcher on it, then pyatspi
// (screen_reader_client.py: the whole window, its actions, the focus, a batch) and
// Orca, whose debug log writes down every utterance. Without an accessibility bus the
// program starts as before and says nothing.
#include "desktop.h"
#include "desktop_portal.h"
#include "fake_ffmpeg.h"
#include "files.h"
#include "posix_helpers.h"
#include "program.h"
#include "scoped_env.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velqo::test {
namespace {

constexpr char kLauncher[] = "/usr/libexec/at-spi-bus-launcher";

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The program on a session bus of its own, with or without the accessibility bus, and
// the fake converter on PATH (a slow file takes 50 ms).
class Session {
  public:
    explicit Session(bool accessibility)
        : bus_(root_.path()),
          session_("DBUS_SESSION_BUS_ADDRESS", bus_.address()),
          no_other_bus_("AT_SPI_BUS_ADDRESS", ""),
          fake_(root_ / "fake"),
          path_("PATH", path_with(fake_.bin_dir)),
          // Tk's dialogs and Orca's words in English, whatever the caller's locale.
          locale_("LC_ALL", "C.UTF-8"),
          // The launcher's org.a11y.Status off at the start, whatever the user's own
          // settings say.
          settings_("GSETTINGS_BACKEND", "memory") {
        if (accessibility) {
            launcher_ = std::make_unique<Program>(
                std::vector<std::string>{kLauncher, "--launch-immediately"},
                Program::Output{root_ / "launcher.log", "", true});
            EXPECT_TRUE(wait_until([this] { return bus_.has_owner("org.a11y.Bus"); }));
        }
        program_ = std::make_unique<Program>(std::vector<std::string>{VELQO_EXECUTABLE},
                                             Program::Output{root_ / "program.out", "", true});
    }

    const ScratchDir& root() const { return root_; }
    const SessionBus& bus() const { return bus_; }

    // The program's window, once it shows its banner.
    std::string window() {
        std::string found;
        wait_until([&] {
            found = first_line(run({"xdotool", "search", "--onlyvisible", "--name", "^Velqo"}).out);
            return !found.empty() && shows_banner(found);
        });
        return found;
    }

    // A folder of four slow files.
    std::string clips() const {
        for (const char* name : {"slow_1.mp4", "slow_2.mp4", "slow_3.mp4", "slow_4.mp4"})
            root_.file("clips/" + std::string(name));
        return root_ / "clips";
    }

    // Runs the pyatspi client with `args`; its report on failure.
    void client(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/python3", VELQO_SCREEN_READER_CLIENT};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult result = run(argv);
        EXPECT_EQ(result.status, 0) << result.out;
    }

    // The program runs on and has printed nothing.
    void check_quiet() {
        EXPECT_TRUE(program_->running());
        EXPECT_EQ(read_file(root_ / "program.out"), "");
    }

  private:
    ScratchDir root_;
    SessionBus bus_;
    ScopedEnv session_;
    ScopedEnv no_other_bus_;
    FakeFfmpeg fake_;
    ScopedEnv path_;
    ScopedEnv locale_;
    ScopedEnv settings_;
    std::unique_ptr<Program> launcher_;
    std::unique_ptr<Program> program_;
};

TEST(ScreenReader, ReadsEveryControlWithItsRoleNameStatesAndValuesAndTheErrorBox) {
    Session session(true);
    session.window();
    session.client({"table"});
    session.check_quiet();
}

TEST(ScreenReader, FollowsTheFocusAsTabWalksEveryControl) {
    Session session(true);
    session.window();
    session.client({"tab"});
}

TEST(ScreenReader, FollowsABatchAndClearsTheListByItsAction) {
    Session session(true);
    session.window();
    session.client({"batch", session.clips()});
    session.check_quiet();
}

// What Orca said, one utterance a line, from its debug log.
std::vector<std::string> spoken(const std::string& log) {
    std::vector<std::string> out;
    const std::string mark = "SPEECH OUTPUT: '";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at)) {
        at += mark.size();
        const size_t end = log.find("'{", at);
        out.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
}

// Orca, on the session's buses, with settings of its own in memory and a home of its own.
class Orca {
  public:
    explicit Orca(const Session& session)
        : log_(session.root() / "orca.log"),
          out_(session.root() / "orca.out"),
          home_("HOME", home_of(session)),
          settings_("GSETTINGS_BACKEND", "memory"),
          orca_({"/usr/bin/python3", VELQO_ORCA_LINE_BUFFERED, "--debug-file=" + log_},
                Program::Output{out_, "", true}) {}

    // Waits until Orca, since utterance `from`, has said something holding each of
    // `words` in one utterance; returns where it said it, or nullopt.
    std::optional<size_t> wait_to_say(const std::vector<std::string>& words, size_t from) {
        std::optional<size_t> found;
        wait_until([&] {
            const std::vector<std::string> said = spoken(read_file(log_));
            for (size_t i = from; i < said.size(); ++i) {
                bool all = true;
                for (const std::string& word : words)
                    all = all && said[i].find(word) != std::string::npos;
                if (all) {
                    found = i;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(found) << "Orca never said " << testing::PrintToString(words)
                           << "; it said: " << testing::PrintToString(spoken(read_file(log_)))
                           << "; it printed: " << read_file(out_);
        return found;
    }

  private:
    static std::string home_of(const Session& session) {
        make_dirs(session.root() / "home");
        return session.root() / "home";
    }

    std::string log_;
    std::string out_;
    ScopedEnv home_;
    ScopedEnv settings_;
    Program orca_;
};

TEST(ScreenReader, OrcaSpeaksEachControlAsTabReachesItAndTheCompletionOfABatch) {
    Session session(true);
    const std::string window = session.window();
    Orca orca(session);
    std::optional<size_t> at = orca.wait_to_say({"Screen reader on."}, 0);
    ASSERT_TRUE(at);
    // The keys to the window (it may have had the focus before Orca came: then Orca
    // hears of the window with the first control's focus).
    run({"xdotool", "windowfocus", "--sync", window});
    const std::vector<std::vector<std::string>> tab_order = {
        {"添加文件 push button"},
        {"添加文件夹 push button"},
        {"移除选中 push button"},
        {"清空列表 push button"},
        {"拖入/显示区"},
        {"输出目录： text"},
        {"更改... push button"},
        {"输出格式： combo box"},
        {"转换完成后打开输出目录 check box", "not checked"},
        {"开始转换 push button"},
    };
    for (const std::vector<std::string>& words : tab_order) {
        run({"xdotool", "key", "Tab"});
        at = orca.wait_to_say(words, *at + 1);
        ASSERT_TRUE(at);
    }
    session.client({"batch", session.clips()});
    orca.wait_to_say({"所有文件已处理完成！"}, *at);
}

TEST(ScreenReader, WithoutAnAccessibilityBusTheProgramStartsAsBeforeAndSaysNothing) {
    Session session(false);
    session.window();
    EXPECT_FALSE(session.bus().has_owner("org.a11y.Bus"));  // nothing was started
    session.check_quiet();
}

}  // namespace
}  // namespace velqo::test
