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

}  // namespace velqo::test
