// A fresh ConverterApp in its own toplevel for each test, on the shared interpreter.
#pragma once

#include "app/converter_app.h"
#include "tk_env.h"
#include "window_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velqo::test {

class AppTest : public ::testing::Test {
  protected:
    // Builds the app; dnd says whether tkdnd counts as loaded (it is loaded for real
    // when true).
    void make_app(bool dnd = true);
    void TearDown() override;
    // Makes the app, maps its window and returns the X window that Tk puts around
    // it, where the window manager reads its properties; empty if that fails.
    std::string mapped_wrapper_window();

    tk::Interp& tcl() { return tk_interp(); }
    // The window of the app made last.
    const WindowView& view() const { return *view_; }
    // The rows of the list, as shown.
    std::vector<std::string> rows();
    // Adds `paths` as "添加文件" does with a dialog that answers them (tk_getOpenFile is
    // replaced meanwhile, so a test's own scripted one must not be alive).
    void add_paths(const std::vector<std::string>& paths);
    // The output entry still follows the list and the format: text typed into it goes
    // at the next choice of a format. Leaves the entry's text as it was.
    bool output_follows_format();
    std::string cget(const std::string& widget, const std::string& option);
    // The widget takes presses: "normal", or "active" while the pointer is over it.
    bool enabled(const std::string& widget);
    // Start is enabled: no batch runs.
    bool idle();
    // Runs events until the batch has ended, for as long as its status and progress
    // keep moving (waits.h).
    ::testing::AssertionResult wait_for_batch_end();
    // A drop text as tkdnd builds it: the paths as one Tcl list.
    std::string drop_text(const std::vector<std::string>& paths);
    // Maps the app's window at +300+40, clear of the drag source in the screen's top
    // corners (without a window manager it stands where it is asked to), and waits
    // until it is drawn.
    ::testing::AssertionResult show_window();

    std::unique_ptr<ScratchToplevel> top;
    std::unique_ptr<ConverterApp> app;

  private:
    std::unique_ptr<WindowView> view_;
};

// An app driven through its buttons: error boxes are recorded in `boxes` instead of
// shown, and a batch still running at the end is stopped before the window goes.
class ButtonTest : public AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    void press(const std::string& button);
    void wait_until_idle();
    std::string status();

    // The arguments of each error box, in order.
    std::vector<std::vector<std::string>> boxes;
};

}  // namespace velqo::test
