// The three dialogs through the desktop's own file chooser: a private session bus with
// the desktop portal and its GTK backend, started here and killed here, and GTK's
// chooser driven from the keyboard by xdotool as a user drives it. Where no chooser
// answers, Tk's dialog (scripted here) opens instead.
#include "app_fixture.h"
#include "posix_helpers.h"
#include "program.h"
#include "scripted_dialog.h"
#include "session_bus.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <tcl.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr char kChooserClass[] = "xdg-desktop-portal-gtk";

// The desktop portal with GTK's backend on `bus`, as GNOME runs them. GTK's chooser
// starts in `start_folder` rather than in its Recent view, where a typed path is
// not taken.
class Portal {
  public:
    Portal(const std::string& root, const SessionBus& bus, const std::string& start_folder) {
        make_dirs(root + "/config/glib-2.0/settings");
        write_file(root + "/config/glib-2.0/settings/keyfile",
                   "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
        make_dirs(root + "/data");
        const Strings env = {"env",
                             "-C",
                             start_folder,
                             "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                             "XDG_CURRENT_DESKTOP=GNOME",
                             "GSETTINGS_BACKEND=keyfile",
                             "XDG_CONFIG_HOME=" + root + "/config",
                             "XDG_DATA_HOME=" + root + "/data",
                             "GTK_USE_PORTAL=0",
                             "NO_AT_BRIDGE=1"};
        // The backend first: the portal looks for it as it starts.
        gtk_ = start(env, "/usr/libexec/xdg-desktop-portal-gtk", root + "/gtk.log");
        ready_ =
            wait_until([&] { return bus.has_owner("org.freedesktop.impl.portal.desktop.gtk"); });
        portal_ = start(env, "/usr/libexec/xdg-desktop-portal", root + "/portal.log");
        ready_ =
            ready_ && wait_until([&] { return bus.has_owner("org.freedesktop.portal.Desktop"); });
    }
    bool ready() const { return ready_; }
    // Ends the chooser's process: the portal then answers that the dialog failed.
    void end_backend() const { ::kill(gtk_->pid(), SIGTERM); }

  private:
    static std::unique_ptr<Program> start(Strings argv, const std::string& program,
                                          const std::string& log) {
        argv.push_back(program);
        return std::make_unique<Program>(argv, Program::Output{log, "", true});
    }
    std::unique_ptr<Program> gtk_;
    std::unique_ptr<Program> portal_;
    bool ready_ = false;
};

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// True once the window's picture stays the same for a quarter of a second (or it is
// gone: the last step answered).
bool settled(const std::string& window) {
    std::string before;
    return wait_until([&] {
        const RunResult now = run({"import", "-window", window, "rgb:-"});
        const bool same = now.status != 0 || (!now.out.empty() && now.out == before);
        before = now.out;
        if (!same)
            std::this_thread::sleep_for(250ms);
        return same;
    });
}

// A user at GTK's chooser, on a thread of its own: the test's thread is inside the
// dialog's handler meanwhile, answering the window's events.
class ChooserUser {
  public:
    // Waits for the chooser, notes which window it belongs to, then takes `steps` in
    // it (each one xdotool command). Without a chooser after 20 s, or when a step
    // fails, it ends the chooser's process so that the handler returns.
    ChooserUser(const Portal& portal, std::vector<Strings> steps)
        : thread_([this, &portal, steps = std::move(steps)] { act(portal, steps); }) {}
    ~ChooserUser() { finish(); }
    ChooserUser(const ChooserUser&) = delete;
    ChooserUser& operator=(const ChooserUser&) = delete;

    // Called once the handler has returned: a chooser not seen by then won't come.
    void finish() {
        handler_returned_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Every step was taken.
    bool done() {
        finish();
        return done_;
    }
    // The X window the chooser was transient for, as xprop prints it ("0x...").
    std::string parent() {
        finish();
        return parent_;
    }

  private:
    void act(const Portal& portal, const std::vector<Strings>& steps) {
        std::string chooser;
        wait_until([&] {
            chooser = first_line(
                run({"xdotool", "search", "--onlyvisible", "--class", kChooserClass}).out);
            return !chooser.empty() || handler_returned_;
        });
        if (chooser.empty()) {
            if (!handler_returned_)
                portal.end_backend();
            return;
        }
        const std::string transient = run({"xprop", "-id", chooser, "WM_TRANSIENT_FOR"}).out;
        const size_t id = transient.find("0x");
        parent_ = id == std::string::npos ? "" : first_line(transient.substr(id));
        bool ok = run({"xdotool", "windowfocus", "--sync", chooser}).status == 0;
        for (const Strings& step : steps) {
            // GTK's chooser loads a folder after it shows it; keys that come before
            // it has settled go astray.
            ok = ok && settled(chooser);
            Strings argv = {"xdotool"};
            argv.insert(argv.end(), step.begin(), step.end());
            ok = ok && run(argv).status == 0;
        }
        // A chooser still open would keep the handler waiting: a failure, not a hang.
        ok = ok && wait_until([&] {
                 return run({"xdotool", "search", "--onlyvisible", "--class", kChooserClass})
                     .out.empty();
             });
        if (!ok)
            portal.end_backend();
        done_ = ok;
    }

    std::atomic<bool> handler_returned_ = false;
    bool done_ = false;
    std::string parent_;
    std::thread thread_;
};

// The chooser starts in a folder that holds only the clips' folder. (xdotool can't
// type Chinese reliably: a character now and then goes missing.)
const std::vector<Strings> kIntoTheFolder = {{"key", "Down"}, {"key", "Return"}};
const std::vector<Strings> kAllItsFiles = {{"key", "shift+End"}, {"key", "Return"}};
const std::vector<Strings> kTheFolderItself = {{"key", "Down"}, {"key", "alt+s"}};

// Samples, while a handler runs, whether the window takes input, from the window's
// own event loop (a Tcl timer, so it also shows that the loop goes on).
class BusySampler {
  public:
    BusySampler(tk::Interp& tcl, std::string toplevel) : tcl_(tcl), toplevel_(std::move(toplevel)) {
        schedule();
    }
    ~BusySampler() { Tcl_DeleteTimerHandler(timer_); }
    BusySampler(const BusySampler&) = delete;
    BusySampler& operator=(const BusySampler&) = delete;
    int busy_samples = 0;
    int idle_samples = 0;

  private:
    void schedule() {
        timer_ = Tcl_CreateTimerHandler(
            50,
            [](ClientData self) {
                auto& sampler = *static_cast<BusySampler*>(self);
                if (sampler.tcl_.call({"tk", "busy", "status", sampler.toplevel_}) == "1")
                    ++sampler.busy_samples;
                else
                    ++sampler.idle_samples;
                sampler.schedule();
            },
            this);
    }
    tk::Interp& tcl_;
    std::string toplevel_;
    Tcl_TimerToken timer_ = nullptr;
};

class DesktopChooser : public AppTest {
  protected:
    static void SetUpTestSuite() {
        root_ = new ScratchDir;
        start_ = *root_ / "start";
        clips_ = start_ + "/媒体 夹";
        make_dirs(clips_);
        for (const char* name : {"a 视频 1.mp4", "b 音频 [2].mp3", "c 第三.wav"})
            write_file(clips_ + "/" + name, "x");
        bus_ = new SessionBus(root_->path());
        portal_ = new Portal(root_->path(), *bus_, start_);
    }
    static void TearDownTestSuite() {
        delete portal_;
        delete bus_;
        delete root_;
    }
    void SetUp() override {
        ASSERT_TRUE(bus_->running()) << read_file(*root_ / "bus.log");
        ASSERT_TRUE(portal_->ready())
            << read_file(*root_ / "gtk.log") << read_file(*root_ / "portal.log");
        make_app();
        ASSERT_TRUE(show_window());
        session_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());  // after Tk's start
        // Tk's dialogs answer "" here: one opening shows that the chooser did not answer.
        open_ = std::make_unique<ScriptedDialog>(tcl(), "tk_getOpenFile");
        choose_ = std::make_unique<ScriptedDialog>(tcl(), "tk_chooseDirectory");
    }
    void TearDown() override {
        open_.reset();
        choose_.reset();
        session_.reset();
        AppTest::TearDown();
    }
    void expect_no_tk_dialog() {
        EXPECT_TRUE(open_->calls.empty());
        EXPECT_TRUE(choose_->calls.empty());
    }
    // The X window that Tk puts around the app's toplevel.
    std::string wrapper() { return tcl().call({"wm", "frame", top->path()}); }

    static inline ScratchDir* root_ = nullptr;
    static inline std::string start_;
    static inline std::string clips_;
    static inline SessionBus* bus_ = nullptr;
    static inline Portal* portal_ = nullptr;
    std::optional<ScopedEnv> session_;
    std::unique_ptr<ScriptedDialog> open_;
    std::unique_ptr<ScriptedDialog> choose_;
};

TEST_F(DesktopChooser, FilesChosenByKeyboardArriveVerbatimAndInOrder) {
    std::vector<Strings> steps = kIntoTheFolder;
    steps.insert(steps.end(), kAllItsFiles.begin(), kAllItsFiles.end());
    ChooserUser user(*portal_, steps);
    BusySampler sampler(tcl(), top->path());
    app->add_file();
    EXPECT_TRUE(user.done());
    expect_no_tk_dialog();
    const Strings expected = {clips_ + "/a 视频 1.mp4", clips_ + "/b 音频 [2].mp3",
                              clips_ + "/c 第三.wav"};
    EXPECT_EQ(app->task_items, expected);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(app->output_folder.get(), clips_ + "/转换输出_mp3");
    // Modal while open: the window's loop ran and took no input; afterwards it does.
    EXPECT_GT(sampler.busy_samples, 0);
    EXPECT_EQ(tcl().call({"tk", "busy", "status", top->path()}), "0");
    EXPECT_EQ(user.parent(), wrapper());
}

TEST_F(DesktopChooser, AFolderChosenArrivesAsThatFolderAndProposesBesideIt) {
    ChooserUser user(*portal_, kTheFolderItself);
    app->add_dir();
    EXPECT_TRUE(user.done());
    expect_no_tk_dialog();
    EXPECT_EQ(app->task_items, Strings{clips_});
    EXPECT_EQ(app->output_folder.get(), start_ + "/MP3_新建");
}

TEST_F(DesktopChooser, TheOutputFolderChosenBecomesTheUsersChoice) {
    ChooserUser user(*portal_, kTheFolderItself);
    app->pick_output_dir();
    EXPECT_TRUE(user.done());
    expect_no_tk_dialog();
    EXPECT_EQ(app->output_folder.get(), clips_);
    EXPECT_TRUE(app->user_set_output);
}

TEST_F(DesktopChooser, CancelAddsNothingAndStillRemovesTheHintLine) {
    ASSERT_TRUE(app->_placeholder_shown);
    {
        ChooserUser user(*portal_, {{"key", "Escape"}});
        app->add_file();
        EXPECT_TRUE(user.done());
    }
    {
        ChooserUser user(*portal_, {{"key", "Escape"}});
        app->pick_output_dir();
        EXPECT_TRUE(user.done());
    }
    expect_no_tk_dialog();
    EXPECT_FALSE(app->_placeholder_shown);
    EXPECT_EQ(rows(), Strings{});
    EXPECT_TRUE(app->task_items.empty());
    EXPECT_FALSE(app->user_set_output);
}

// A listening socket that never answers: a bus that has hung.
class SilentSocket {
  public:
    explicit SilentSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
    }
    ~SilentSocket() { ::close(fd_); }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

  private:
    int fd_;
};

class WithoutPortal : public AppTest {};

TEST_F(WithoutPortal, TksDialogsOpenAsBefore) {
    ScratchDir tmp;
    SessionBus empty_bus(tmp.path());  // a bus, but no portal on it
    SilentSocket silent(tmp / "silent");
    struct Case {
        const char* what;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"no bus named", std::nullopt},
        {"nothing at the address", "unix:path=" + tmp / "nothing"},
        {"no portal on the bus", empty_bus.address()},
        {"a bus that never answers", "unix:path=" + tmp / "silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_app();
        std::optional<ScopedEnv> session;
        if (c.address)
            session.emplace("DBUS_SESSION_BUS_ADDRESS", *c.address);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ScriptedDialog open(tcl(), "tk_getOpenFile");
        ScriptedDialog choose(tcl(), "tk_chooseDirectory");
        open.answer = tmp / "bus.conf";
        choose.answer = tmp.path();
        app->add_file();
        app->add_dir();
        app->pick_output_dir();
        EXPECT_EQ(open.calls, (std::vector<Strings>{{"-title", "选择文件", "-multiple", "1"}}));
        EXPECT_EQ(choose.calls,
                  (std::vector<Strings>{{"-title", "选择文件夹"}, {"-title", "选择输出目录"}}));
        EXPECT_EQ(app->task_items, (Strings{tmp / "bus.conf", tmp.path()}));
        EXPECT_EQ(app->output_folder.get(), tmp.path());
        TearDown();
    }
}

}  // namespace
}  // namespace velqo::test
