// The real program's batch as the desktop sees it, on buses of the test's own: a
// session bus and a stand-in for the system bus (dbus-daemon), with python3-dbusmock's
// logind and notification daemon and the portal's Inhibit and Notification
// (support/dbusmock_portal.py) on them as each case wants. dbus-monitor records the
// taskbar's LauncherEntry signals. The program is driven through its own handlers by
// Tk's send (the commands its buttons and its drop target call), its window made
// active or not by moving the X focus.
#include "desktop.h"
#include "desktop_portal.h"
#include "fake_ffmpeg.h"
#include "files.h"
#include "posix_helpers.h"
#include "program.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "tk_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

namespace velqo::test {
namespace {

constexpr char kReason[] = "正在转换文件";
// The taskbar's progress is for the desktop entry the packages install.
constexpr char kDesktopEntry[] = "example.velqo.convert.desktop";

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A bus of dbus-daemon's started by the test, in a folder of its own.
std::unique_ptr<SessionBus> bus_in(const std::string& folder) {
    make_dirs(folder);
    auto bus = std::make_unique<SessionBus>(folder);
    EXPECT_TRUE(bus->running());
    return bus;
}

// Which of the desktop's services run.
struct Services {
    bool buses = true;  // without, the program finds no bus at all
    bool portal = false;
    bool logind = false;
    bool notifications = false;
};

// The desktop of one case and the program on it, its converter the fake.
class Desktop {
  public:
    explicit Desktop(const Services& services)
        : tcl_(tk_interp()),
          session_(bus_in(root_ / "session")),
          system_(bus_in(root_ / "system")),
          session_env_("DBUS_SESSION_BUS_ADDRESS", services.buses ? session_->address() : ""),
          system_env_("DBUS_SYSTEM_BUS_ADDRESS",
                      services.buses ? system_->address() : "unix:path=" + root_ / "none"),
          fake_(root_ / "fake"),
          path_("PATH", path_with(fake_.bin_dir)) {
        if (services.portal)
            portal_ =
                mock(VELQO_DBUSMOCK_PORTAL, "portal", *session_, "org.freedesktop.portal.Desktop");
        if (services.logind)
            logind_ = mock("logind", "logind", *system_, "org.freedesktop.login1");
        if (services.notifications)
            notifications_ = mock("notification_daemon", "notifications", *session_,
                                  "org.freedesktop.Notifications");
        monitor_ = std::make_unique<Program>(
            std::vector<std::string>{"dbus-monitor", "--address", session_->address(),
                                     "type='signal',interface='com.canonical.Unity.LauncherEntry'"},
            Program::Output{root_ / "launcher.log", "", true});
        // It is listening once the bus has taken its name away (it became a monitor).
        EXPECT_TRUE(wait_until([&] {
            return read_file(root_ / "launcher.log").find("NameLost") != std::string::npos;
        }));
        program_ = std::make_unique<Program>(std::vector<std::string>{VELQO_EXECUTABLE},
                                             Program::Output{root_ / "program.out", "", true});
        wait_until([&] {
            window_ =
                first_line(run({"xdotool", "search", "--onlyvisible", "--name", "^Velqo"}).out);
            return !window_.empty() && shows_banner(window_);
        });
        EXPECT_FALSE(window_.empty());
        EXPECT_TRUE(
            wait_until([&] { return interps().find("velqo-convert") != std::string::npos; }));
    }

    // Files for a batch, in a folder of their own; *hold* files wait for release().
    std::string clips(const std::vector<std::string>& names) const {
        for (const std::string& name : names)
            root_.file("clips/" + name);
        return root_ / "clips";
    }

    // Calls one of the program's Tcl commands with these words, as its buttons do.
    std::string send(const std::vector<std::string>& words) {
        std::vector<std::string> list = {"list"};
        list.insert(list.end(), words.begin(), words.end());
        tk::Interp& tcl = tk_interp();
        return tcl.call({"send", "velqo-convert", tcl.call(list)});
    }
    std::string status() { return send({"set", "::velqo_status"}); }

    // The folder in the list and Start pressed.
    void start_batch(const std::string& folder) {
        send({"::velqo_on_drop", tk_interp().call({"list", folder})});
        send({"::velqo_start"});
    }

    // Waits until the converter has been called: the batch converts.
    void wait_for_conversion() {
        ASSERT_TRUE(wait_until([&] { return !fake_.calls().empty(); }));
    }
    void release_converter() const { fake_.release(); }

    // The batch is over once the taskbar has been told to hide the progress.
    void wait_for_batch_end() {
        ASSERT_TRUE(wait_until([&] {
            const std::vector<std::string> seen = taskbar();
            return !seen.empty() && seen.back() == "hidden";
        })) << read_file(root_ / "launcher.log");
    }

    // The window active (the X focus in it, as a window manager gives it) or the test's
    // own window active instead.
    void activate_program() {
        ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", window_}).status, 0);
        ASSERT_TRUE(wait_until([&] { return !send({"focus"}).empty(); }));
    }
    // Tk under no window manager takes the focus the pointer gives it for its own, and
    // keeps it when another window takes it; given explicitly, it follows.
    void activate_other_window() {
        activate_program();
        tk::Interp& tcl = tk_interp();
        tcl.call({"wm", "deiconify", "."});
        pump_until([&] { return tcl.call({"winfo", "ismapped", "."}) == "1"; });
        tcl.call({"focus", "-force", "."});
        ASSERT_TRUE(pump_until([&] { return send({"focus"}).empty(); }));
    }

    // Every Update for the program's entry: "P" for progress P shown, "hidden".
    std::vector<std::string> taskbar() const {
        std::vector<std::string> seen;
        std::istringstream log(read_file(root_ / "launcher.log"));
        std::string line;
        std::string progress;
        bool ours = false;
        while (std::getline(log, line)) {
            if (line.find("member=Update") != std::string::npos)
                ours = false;
            if (line.find("string \"application://" + std::string(kDesktopEntry) + "\"") !=
                std::string::npos)
                ours = true;
            if (const size_t at = line.find("double "); ours && at != std::string::npos)
                progress = line.substr(at + 7);
            if (ours && line.find("boolean ") != std::string::npos)
                seen.push_back(line.find("boolean true") != std::string::npos ? progress
                                                                              : "hidden");
        }
        return seen;
    }

    // The inhibitions held now: the portal's ("FLAGS REASON") and logind's.
    std::string portal_held() const {
        return call(*session_, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                    "org.freedesktop.DBus.Mock.Held");
    }
    bool logind_holds() const {
        const std::string listed =
            call(*system_, "org.freedesktop.login1", "/org/freedesktop/login1",
                 "org.freedesktop.login1.Manager.ListInhibitors");
        return listed.find(kReason) != std::string::npos;
    }

    std::string portal_log() const { return read_file(root_ / "portal.log"); }
    std::string logind_log() const { return read_file(root_ / "logind.log"); }
    std::string notifications_log() const { return read_file(root_ / "notifications.log"); }

    // The window's WM_HINTS flags carry XUrgencyHint.
    bool urgent() const {
        const std::string hints = run({"xprop", "-id", window_, "-notype", "-f", "WM_HINTS", "32i",
                                       " = $0\n", "WM_HINTS"})
                                      .out;
        const size_t at = hints.find(" = ");
        return at != std::string::npos && (std::atol(hints.c_str() + at + 3) & 256) != 0;
    }

    void close_window() const {
        ASSERT_EQ(run({VELQO_WM_DELETE_WINDOW, window_}).status, 0);
        EXPECT_EQ(program_->wait_exit(kStuck), 0);
    }

    // The program runs on and has printed nothing.
    void check_quiet() const {
        EXPECT_TRUE(program_->running());
        EXPECT_EQ(read_file(root_ / "program.out"), "");
    }

  private:
    std::unique_ptr<Program> mock(const std::string& template_name, const std::string& name,
                                  const SessionBus& bus, const std::string& bus_name) {
        auto mock = std::make_unique<Program>(
            std::vector<std::string>{"env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                     "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address(), "/usr/bin/python3",
                                     "-m", "dbusmock", "--template", template_name, "-l",
                                     root_ / (name + ".log")},
            Program::Output{root_ / (name + ".out"), "", true});
        EXPECT_TRUE(wait_until([&] { return bus.has_owner(bus_name); }))
            << read_file(root_ / (name + ".out"));
        return mock;
    }

    static std::string call(const SessionBus& bus, const std::string& dest, const std::string& path,
                            const std::string& method) {
        return run({"dbus-send", "--bus=" + bus.address(), "--print-reply", "--dest=" + dest, path,
                    method})
            .out;
    }

    static std::string interps() { return tk_interp().call({"winfo", "interps"}); }

    // First: creating the interpreter clears the session bus from the environment.
    tk::Interp& tcl_;
    ScratchDir root_;
    std::unique_ptr<SessionBus> session_;
    std::unique_ptr<SessionBus> system_;
    ScopedEnv session_env_;
    ScopedEnv system_env_;
    FakeFfmpeg fake_;
    ScopedEnv path_;
    std::unique_ptr<Program> portal_;
    std::unique_ptr<Program> logind_;
    std::unique_ptr<Program> notifications_;
    std::unique_ptr<Program> monitor_;
    std::unique_ptr<Program> program_;
    std::string window_;
};

const std::vector<std::string> kFourHeld = {"hold_1.mp4", "hold_2.mp4", "hold_3.mp4", "hold_4.mp4"};

TEST(BatchDesktop, ThePortalKeepsTheMachineAwakeTheTaskbarFollowsAndANoticeComesAtTheEnd) {
    Desktop desktop({.portal = true, .logind = true, .notifications = true});
    desktop.activate_other_window();
    EXPECT_EQ(desktop.portal_held().find(kReason), std::string::npos) << "held before Start";
    desktop.start_batch(desktop.clips(kFourHeld));
    desktop.wait_for_conversion();
    EXPECT_TRUE(wait_until([&] {
        return desktop.portal_held().find(std::string("\"5 ") + kReason + "\"") !=
               std::string::npos;
    })) << desktop.portal_log();
    EXPECT_FALSE(desktop.logind_holds()) << "the portal is there: logind is not asked";

    desktop.release_converter();
    desktop.wait_for_batch_end();
    EXPECT_EQ(desktop.taskbar(),
              (std::vector<std::string>{"0", "0.25", "0.5", "0.75", "1", "hidden"}));
    EXPECT_TRUE(std::filesystem::exists(std::string(VELQO_PACKAGING_DIR) + "/" + kDesktopEntry));
    EXPECT_EQ(desktop.status(), "所有文件已处理完成！");
    EXPECT_TRUE(wait_until([&] {
        return desktop.portal_held().find(kReason) == std::string::npos;
    })) << desktop.portal_log();
    EXPECT_NE(desktop.portal_log().find("Close"), std::string::npos);

    // The notice through the portal, not the daemon too; the window asks for attention
    // until it is activated.
    EXPECT_TRUE(wait_until([&] {
        return desktop.portal_log().find(
                   "AddNotification \"batch-ended\" {\"title\": \"格式转换完成\", \"body\": "
                   "\"所有文件已处理完成！\"}") != std::string::npos;
    })) << desktop.portal_log();
    EXPECT_EQ(desktop.notifications_log().find("Notify"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return desktop.urgent(); }));
    desktop.activate_program();
    EXPECT_TRUE(wait_until([&] { return !desktop.urgent(); }));
    desktop.check_quiet();
}

TEST(BatchDesktop, WithoutAPortalLogindHoldsTheMachineUntilStopAndTheDaemonGivesTheNotice) {
    Desktop desktop({.logind = true, .notifications = true});
    desktop.activate_other_window();
    EXPECT_FALSE(desktop.logind_holds()) << "held before Start";
    desktop.start_batch(desktop.clips(kFourHeld));
    desktop.wait_for_conversion();
    EXPECT_TRUE(wait_until([&] { return desktop.logind_holds(); }));
    EXPECT_NE(desktop.logind_log().find(std::string("Inhibit \"sleep\" \"velqo-convert\" \"") +
                                        kReason + "\" \"block\""),
              std::string::npos)
        << desktop.logind_log();

    desktop.send({"::velqo_stop"});
    desktop.wait_for_batch_end();
    EXPECT_EQ(desktop.status(), "已停止。");
    EXPECT_TRUE(wait_until([&] { return !desktop.logind_holds(); }));
    EXPECT_TRUE(wait_until([&] {
        return desktop.notifications_log().find(
                   "\"格式转换完成\" \"已停止。\" [] {\"desktop-entry\": "
                   "\"example.velqo.convert\"}") != std::string::npos;
    })) << desktop.notifications_log();
    desktop.check_quiet();
}

// The window closed by the window manager while the first file converts.
void closing_gives_back(bool portal) {
    Desktop desktop({.portal = portal, .logind = !portal});
    desktop.start_batch(desktop.clips(kFourHeld));
    desktop.wait_for_conversion();
    auto held = [&] {
        return portal ? desktop.portal_held().find(kReason) != std::string::npos
                      : desktop.logind_holds();
    };
    EXPECT_TRUE(wait_until(held));
    desktop.close_window();
    EXPECT_TRUE(wait_until([&] { return !held(); }));
}

TEST(BatchDesktop, ClosingTheWindowMidBatchGivesThePortalsInhibitorBack) {
    closing_gives_back(true);
}

TEST(BatchDesktop, ClosingTheWindowMidBatchGivesLogindsInhibitorBack) {
    closing_gives_back(false);
}

TEST(BatchDesktop, AnActiveWindowGetsNoNoticeAndNoUrgency) {
    Desktop desktop({.portal = true, .notifications = true});
    desktop.activate_program();
    desktop.start_batch(desktop.clips({"one.mp4", "two.mp4"}));
    desktop.wait_for_batch_end();
    EXPECT_EQ(desktop.status(), "所有文件已处理完成！");
    EXPECT_EQ(desktop.portal_log().find("AddNotification"), std::string::npos);
    EXPECT_EQ(desktop.notifications_log().find("Notify"), std::string::npos);
    EXPECT_FALSE(desktop.urgent());
    desktop.check_quiet();
}

// Two batches in a row, on buses where nobody answers or without buses at all.
void runs_as_before(bool buses) {
    Desktop desktop({.buses = buses});
    desktop.activate_other_window();
    desktop.start_batch(desktop.clips({"one.mp4", "two.mp4"}));
    const std::string done = "所有文件已处理完成！";
    ASSERT_TRUE(wait_until([&] { return desktop.status() == done; })) << desktop.status();
    desktop.send({"::velqo_start"});
    EXPECT_TRUE(wait_until([&] { return desktop.status() == done; })) << desktop.status();
    // Signals need no listener; without a bus there are none.
    EXPECT_EQ(desktop.taskbar().empty(), !buses);
    desktop.check_quiet();
}

TEST(BatchDesktop, OnBusesWithNoneOfTheServicesTheBatchRunsAsBeforeAndNothingIsPrinted) {
    runs_as_before(true);
}

TEST(BatchDesktop, WithoutAnyBusTheBatchRunsAsBeforeAndNothingIsPrinted) {
    runs_as_before(false);
}

}  // namespace
}  // namespace velqo::test
