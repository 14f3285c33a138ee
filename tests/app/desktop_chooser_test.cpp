// The three dialogs through the desktop's own file chooser: a private session bus with
// the desktop portal and its GTK backend, started here and killed here, and GTK's
// chooser driven from the keyboard by xdotool as a user drives it. Where no chooser
// answers, Tk's dialog (scripted here) opens instead.
#include "app_fixture.h"
#include "desktop_portal.h"
#include "posix_helpers.h"
#include "scripted_dialog.h"

#include <stdlib.h>

#include <memory>
#include <optional>

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

// The chooser starts in a folder that holds only the clips' folder. (xdotool can't
// type Chinese reliably: a character now and then goes missing.)
const std::vector<Strings> kIntoTheFolder = {{"key", "Down"}, {"key", "Return"}};
const std::vector<Strings> kAllItsFiles = {{"key", "shift+End"}, {"key", "Return"}};
const std::vector<Strings> kTheFolderItself = {{"key", "Down"}, {"key", "alt+s"}};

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
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(view().output(), clips_ + "/转换输出_mp3");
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
    EXPECT_EQ(rows(), Strings{clips_});
    EXPECT_EQ(view().output(), start_ + "/MP3_新建");
}

TEST_F(DesktopChooser, TheOutputFolderChosenBecomesTheUsersChoice) {
    ChooserUser user(*portal_, kTheFolderItself);
    app->pick_output_dir();
    EXPECT_TRUE(user.done());
    expect_no_tk_dialog();
    EXPECT_EQ(view().output(), clips_);
    EXPECT_FALSE(output_follows_format());
}

TEST_F(DesktopChooser, CancelAddsNothingAndStillRemovesTheHintLine) {
    ASSERT_EQ(rows().size(), 1u);  // the hint line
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
    EXPECT_EQ(rows(), Strings{});  // the hint line is gone, no item came
    EXPECT_TRUE(output_follows_format());
}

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
        EXPECT_EQ(rows(), (Strings{tmp / "bus.conf", tmp.path()}));
        EXPECT_EQ(view().output(), tmp.path());
        TearDown();
    }
}

// A portal of the test's own (tests/support/fake_portal.py) gives the answers that
// GTK's chooser can't be made to give: only a choice (0), sent by the portal on the
// request's own object, adds anything.
class PortalAnswers : public AppTest {};

TEST_F(PortalAnswers, OnlyAChoiceFromThePortalOnTheRequestAddsFiles) {
    ScratchDir tmp;
    const std::string clip = tmp.file("片段 一 [1].mp4");
    struct Case {
        const char* answer;
        Strings added;
    };
    const std::vector<Case> cases = {
        {"chosen", {clip}},
        {"cancelled", {}},  // the user cancelled, though the answer names a file
        {"ended", {}},      // ended otherwise, likewise
        // A Response from another connection on the request's path and one from the
        // portal on another path, both naming /impostor.mp4, come before the real one.
        {"impostors", {clip}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SessionBus bus(tmp.folder(c.answer));
        Program portal({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "/usr/bin/python3",
                        VELQO_FAKE_PORTAL, c.answer, clip});
        ASSERT_TRUE(portal.wait_for_output("ready", kStuck));
        make_app();
        ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
        ScriptedDialog open(tcl(), "tk_getOpenFile");
        app->add_file();
        EXPECT_TRUE(open.calls.empty()) << "the portal did not answer";
        EXPECT_EQ(rows(), c.added);
        TearDown();
    }
}

}  // namespace
}  // namespace velqo::test
