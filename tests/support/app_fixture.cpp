/*
 * Implements the fixtures that build a ConverterApp in a scratch toplevel on the shared Tcl
 * interpreter and drive it through its widgets. make_app must run before any helper: it sets the
 * global drag-and-drop flag, creates the toplevel, the app and a WindowView over the same path,
 * then pumps events. TearDown destroys them in reverse order. The helpers read widget state
 * through Tcl calls, feed paths through a scripted open dialog, and wait for a batch by watching
 * its status and progress. ButtonTest records message boxes instead of showing them and stops a
 * running batch before teardown.
 */
#include "app_fixture.h"

#include "app/dnd.h"
#include "scripted_dialog.h"

namespace velqo::test {

void AppTest::make_app(bool dnd) {
    // The flag is set before the app is built so the app sees the chosen state; because of the
    // short-circuit, probe_dnd is not called at all when dnd is false.
    DND_AVAILABLE = dnd && probe_dnd(tcl());
    top = std::make_unique<ScratchToplevel>();
    app = std::make_unique<ConverterApp>(tcl(), top->path());
    view_ = std::make_unique<WindowView>(tcl(), top->path());
    pump();
}

std::string AppTest::mapped_wrapper_window() {
    make_app();
    const std::string& w = top->path();
    tcl().call({"wm", "deiconify", w});
    // An unmapped window has no wrapper yet, so the empty string reports the failure to the
    // caller.
    if (!pump_until([&] { return tcl().call({"winfo", "ismapped", w}) == "1"; }))
        return "";
    pump();
    const std::string tree =
        tcl().call({"exec", "xwininfo", "-tree", "-id", tcl().call({"winfo", "id", w})});
    const std::string parent_key = "Parent window id: ";
    const size_t at = tree.find(parent_key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + parent_key.size();
    // The id runs up to the next space, e.g. "Parent window id: 0x1a00007 (has no name)" gives
    // "0x1a00007".
    return tree.substr(start, tree.find(' ', start) - start);
}

void AppTest::TearDown() {
    // The view and the app go before the toplevel whose path they use, and the final pump lets Tk
    // process the destruction.
    view_.reset();
    app.reset();
    top.reset();
    pump();
}

std::vector<std::string> AppTest::rows() {
    return view().rows();
}

void AppTest::add_paths(const std::vector<std::string>& paths) {
    ScriptedDialog open(tcl(), "::tk_getOpenFile");
    open.answer = drop_text(paths);
    tcl().call({view().widget(".buttons.add_file"), "invoke"});
}

bool AppTest::output_follows_format() {
    const std::string shown = view().output();
    const std::string typed = shown + " typed";
    view().type_output(typed);
    view().choose_format(view().format());
    // If the entry still follows, choosing the same format again replaces the typed text; if the
    // typed text survives, the entry no longer follows.
    const bool follows = view().output() != typed;
    view().type_output(shown);
    return follows;
}

std::string AppTest::cget(const std::string& widget, const std::string& option) {
    return tcl().call({widget, "cget", option});
}

bool AppTest::enabled(const std::string& widget) {
    return cget(widget, "-state") != "disabled";
}

bool AppTest::idle() {
    return enabled(view().btn_start);
}

::testing::AssertionResult AppTest::wait_for_batch_end() {
    const auto shown = [&] { return view().status() + "\n" + std::to_string(view().progress()); };
    // Gives up only once `shown` stops changing, so a long batch that keeps progressing is not cut
    // off.
    if (wait_while_moving([&] { return idle(); }, shown, pump_and_nap))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the batch stood still at \"" << view().status()
                                         << "\", " << view().progress() << " %";
}

std::string AppTest::drop_text(const std::vector<std::string>& paths) {
    std::vector<std::string> words = {"list"};
    words.insert(words.end(), paths.begin(), paths.end());
    // Tcl's list command quotes each path, so paths with spaces or braces stay single list
    // elements.
    return tcl().call(words);
}

::testing::AssertionResult AppTest::show_window() {
    tcl().call({"wm", "geometry", top->path(), "+300+40"});
    tcl().call({"wm", "deiconify", top->path()});
    if (!pump_until([&] { return tcl().call({"winfo", "ismapped", view().out_entry}) == "1"; }))
        return ::testing::AssertionFailure() << "the window was not mapped";
    tcl().call({"update"});
    return ::testing::AssertionSuccess();
}

void ButtonTest::SetUp() {
    make_app(false);
    tcl().define("::tk_messageBox", [this](const tk::Args& args) {
        // The first argument, the command name itself, is dropped, so each record holds only the
        // options and their values.
        boxes.emplace_back(args.begin() + 1, args.end());
        return std::string("ok");
    });
}

void ButtonTest::TearDown() {
    // Never leave a worker running into the next test's window.
    if (app && !idle()) {
        app->stop();
        EXPECT_TRUE(wait_for_batch_end());
    }
    AppTest::TearDown();
}

void ButtonTest::press(const std::string& button) {
    tcl().call({button, "invoke"});
}

void ButtonTest::wait_until_idle() {
    ASSERT_TRUE(wait_for_batch_end());
}

std::string ButtonTest::status() {
    return view().status();
}

}  // namespace velqo::test
