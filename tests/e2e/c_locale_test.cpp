// The real program started in the C locale, as a service or a bare container starts
// it (no LANG, no LC_*): a Chinese file name must still come through whole. Tk's own
// file dialog lists the folder and is driven from the keyboard, once choosing the
// file in its listing and once giving the name in its field (pasted, then read back);
// a real drop brings the same file.
// Each time the list must show the path verbatim (read back as the list's selection,
// the way another program would paste it) and the real ffmpeg must turn it into the
// output of the right name.
#include "app_fixture.h"
#include "desktop.h"
#include "posix_helpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;

const std::string kClipName = "中文 视频.mp4";

// The first shown window of this X class, once there is one; "" if none came.
std::string wait_for_class(const std::string& window_class) {
    std::string found;
    wait_until([&] {
        found = run({"xdotool", "search", "--onlyvisible", "--class", window_class}).out;
        found = found.substr(0, found.find('\n'));
        return !found.empty();
    });
    return found;
}

bool file_dialog_shown() {
    return !run({"xdotool", "search", "--onlyvisible", "--class", "TkFDialog"}).out.empty();
}

class CLocale : public AppTest {
  protected:
    void SetUp() override {
        make_dirs(folder);
        make_clip(clip);
        // The same layout shown here tells where the program's widgets lie in its window.
        make_app(true);
        ASSERT_TRUE(DND_AVAILABLE) << "tkdnd must be installed";
        tcl().call({"wm", "geometry", top->path(), "+300+40"});
        tcl().call({"wm", "deiconify", top->path()});
        ASSERT_TRUE(pump_until([&] {
            return tcl().call({"winfo", "ismapped", view().out_entry}) == "1";
        }));
        tcl().call({"update"});
        measured_corner = corner_of(tcl(), top->path());
        measured = measure_window(tcl(), top->path(), "mp3");
        source = drag_source_corner(tcl());
        app.reset();
        top.reset();
        pump();
    }

    // Starts the program in the C locale (only the program: this process offers and
    // reads Chinese text as UTF-8) from `folder`, where its file dialog opens, and finds
    // its window.
    void start_program() {
        {
            ScopedEnv c_locale("LC_ALL", "C");
            ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");  // Tk's dialog, not the desktop's
            program = std::make_unique<Program>(Strings{"env", "-C", folder, VELQO_PROGRAM},
                                                Program::Output{printed, tmp / "program.err"});
        }
        ASSERT_TRUE(program->started());
        window = wait_for_window("^Velqo");
        ASSERT_FALSE(window.empty())
            << "the program's window did not map: " << read_file(tmp / "program.err");
        ASSERT_TRUE(wait_until([&] { return shows_banner(window); })) << "the window was not drawn";
        const Point corner = window_corner(window);
        ASSERT_GE(corner.x, 0);
        at = measured.moved(measured_corner, corner);
    }

    // Presses "添加文件" from the keyboard; returns the dialog's window. It lists
    // `folder` once it shows: Tk's dialog reads the folder before it maps.
    std::string open_file_dialog() {
        xdotool({"windowfocus", "--sync", window}, just_wait);
        xdotool({"key", "--delay", "100", "Tab", "space"}, just_wait);
        const std::string dialog = wait_for_class("TkFDialog");
        EXPECT_FALSE(dialog.empty()) << "the file dialog did not open";
        if (dialog.empty())
            return dialog;
        EXPECT_TRUE(wait_for_keyboard(dialog)) << "the dialog never got the focus";
        return dialog;
    }

    // The dialog has given its answer once it is gone; then the program gives its
    // window the focus back, where the next keys go.
    void expect_dialog_closed() {
        EXPECT_TRUE(wait_until([] { return !file_dialog_shown(); }))
            << "the dialog is still open (refused the file?)";
        EXPECT_TRUE(wait_for_keyboard(window)) << "the window never got the focus back";
    }

    // Puts `text` into the focused field of the program's dialog as a user pastes it:
    // held on the X clipboard by this process, pasted with Control-v. Typed, each
    // Chinese character needs a key that xdotool maps for it just then, and a receiver
    // on a loaded machine can read the key before the new mapping and drop it. Returns
    // once the field, all of it selected (which the dialog's Return then takes as it
    // is), shows exactly `text`; the text that is there otherwise.
    std::string paste_into_dialog(const std::string& text) {
        tcl().call({"clipboard", "clear"});
        tcl().call({"clipboard", "append", "--", text});
        // This process answers the program's request for the clipboard while it waits.
        xdotool({"key", "ctrl+v"}, keep_window_answering);
        std::string field;
        pump_until([&] {
            xdotool({"key", "ctrl+slash"}, keep_window_answering);
            field =
                tcl()
                    .try_call({"selection", "get", "-selection", "PRIMARY", "-type", "UTF8_STRING"})
                    .value_or("");
            return field == text;
        });
        return field;
    }

    // Every row of the program's list, as it offers them when they are all selected.
    std::string list_rows() {
        click(at.list, just_wait);
        xdotool({"key", "ctrl+slash", "sleep", "0.2"}, just_wait);
        std::string rows;
        wait_until([&] {
            rows =
                tcl()
                    .try_call({"selection", "get", "-selection", "PRIMARY", "-type", "UTF8_STRING"})
                    .value_or("");
            return rows == clip;
        });
        return rows;
    }

    // The list shows the clip, and Start makes the real ffmpeg convert it.
    void expect_clip_listed_and_converted() {
        ASSERT_EQ(list_rows(), clip);
        click(at.start, just_wait);
        EXPECT_TRUE(wait_until([&] { return stream_types(output) == Strings{"audio"}; }))
            << "no audio output " << output;
        EXPECT_EQ(read_file(printed), "") << "no file may fail";
    }

    ScratchDir tmp;
    ScopedEnv utf8{"LC_ALL", "C.UTF-8"};  // for this process and its helpers
    const std::string folder = tmp / "clips";
    const std::string clip = folder + "/" + kClipName;
    const std::string output = folder + "/转换输出_mp3/中文 视频.mp3";
    const std::string printed = tmp / "program.out";
    Point measured_corner;
    WindowPoints measured;
    Point source;
    std::unique_ptr<Program> program;
    std::string window;
    WindowPoints at;
};

TEST_F(CLocale, ChoosingTheFileInTheDialogsListingAddsItsPath) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    const std::string dialog = open_file_dialog();
    ASSERT_FALSE(dialog.empty());
    // Back from the name field into the listing, its first (only) file, Open.
    xdotool({"key", "--delay", "150", "shift+Tab", "Down", "Return"}, just_wait);
    expect_dialog_closed();
    expect_clip_listed_and_converted();
}

TEST_F(CLocale, PastingTheNameInTheDialogAddsItsPath) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    const std::string dialog = open_file_dialog();
    ASSERT_FALSE(dialog.empty());
    // The dialog takes several names as a Tcl list: a name with a blank is quoted.
    const std::string name = "\"" + kClipName + "\"";
    ASSERT_EQ(paste_into_dialog(name), name) << "the name never arrived whole in the dialog";
    xdotool({"key", "Return"}, just_wait);
    expect_dialog_closed();
    expect_clip_listed_and_converted();
}

TEST_F(CLocale, DroppingTheFileAddsItsPath) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(drag_and_drop({clip}, source, at.list, just_wait));
    expect_clip_listed_and_converted();
}

}  // namespace
}  // namespace velqo::test
