#include "app_fixture.h"

#include "app/dnd.h"

namespace velqo::test {

void AppTest::make_app(bool dnd) {
    DND_AVAILABLE = dnd && probe_dnd(tcl());
    top = std::make_unique<ScratchToplevel>();
    app = std::make_unique<ConverterApp>(tcl(), top->path());
    pump();
}

void AppTest::TearDown() {
    app.reset();
    top.reset();
    pump();
}

std::vector<std::string> AppTest::rows() {
    return tcl().split_list(tcl().call({app->file_list, "get", "0", "end"})).value();
}

std::string AppTest::cget(const std::string& widget, const std::string& option) {
    return tcl().call({widget, "cget", option});
}

std::string AppTest::drop_text(const std::vector<std::string>& paths) {
    std::vector<std::string> words = {"list"};
    words.insert(words.end(), paths.begin(), paths.end());
    return tcl().call(words);
}

::testing::AssertionResult AppTest::show_window() {
    tcl().call({"wm", "geometry", top->path(), "+300+40"});
    tcl().call({"wm", "deiconify", top->path()});
    if (!pump_until([&] { return tcl().call({"winfo", "ismapped", app->out_entry}) == "1"; }))
        return ::testing::AssertionFailure() << "the window was not mapped";
    tcl().call({"update"});
    return ::testing::AssertionSuccess();
}

}  // namespace velqo::test
