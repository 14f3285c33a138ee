// The work-arounds for tkdnd 2.6's X11 faults, checked against the tkdnd installed
// here (Debian's 2.6, which has all three), and what a drop handler's failure does. Each case runs
// in a fresh process, so tkdnd is loaded unrepaired where a case asks for it.
#include "app/dnd.h"
#include "app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqo::test {
namespace {

TEST(DndRepairs, TheFaultsOfThisTkdndAreFoundOnceAndRepaired) {
    tk::Interp& tcl = tk_interp();
    ASSERT_TRUE(tcl.try_call({"package", "require", "tkdnd"})) << "tkdnd must be installed";
    ASSERT_EQ(tcl.call({"::tkdnd::urn_unquote", "%E4%B8%AD"}), "\xC3\xA4\xC2\xB8\xC2\xAD");

    const DndRepairs first = repair_tkdnd(tcl);
    EXPECT_TRUE(first.nested_targets);
    EXPECT_TRUE(first.utf8_names);
    EXPECT_TRUE(first.unread_drops);
    const DndRepairs again = repair_tkdnd(tcl);
    EXPECT_FALSE(again.nested_targets);
    EXPECT_FALSE(again.utf8_names);
    EXPECT_FALSE(again.unread_drops);
    EXPECT_NE(tcl.call({"info", "procs", "::tkdnd::xdnd::_HandleXdndPosition_tkdnd"}), "");

    struct Case {
        std::string uri, decoded;
    };
    const std::vector<Case> cases = {
        {"file:///tmp/%E4%B8%AD%E6%96%87.mp4", "file:///tmp/中文.mp4"},
        {"/a%20b/%5Bexec%20x%5D%20%7Bx%7D%20%24y%3B%5C.mp4", "/a b/[exec x] {x} $y;\\.mp4"},
        {"/%F0%9F%98%80.mp4", "/😀.mp4"},
        {"/100%25", "/100%"},
        {"/odd%zz%4", "/odd%zz%4"},
        {"/plain", "/plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tcl.call({"::tkdnd::urn_unquote", c.uri}), c.decoded) << c.uri;
    }
}

TEST(DndRepairs, ATkdndThatDecodesUtf8IsLeftAlone) {
    tk::Interp& tcl = tk_interp();
    ASSERT_TRUE(tcl.try_call({"package", "require", "tkdnd"}));
    tcl.define("::tkdnd::urn_unquote", [](const tk::Args&) { return std::string("中"); });
    EXPECT_FALSE(repair_tkdnd(tcl).utf8_names);
    EXPECT_EQ(tcl.call({"::tkdnd::urn_unquote", "%41"}), "中");
}

// A handler that fails refuses its drop, and its error goes no further: tkdnd would
// hand it to the event loop, and Tk would open its error box.
TEST(DropHandlers, AFailingHandlerRefusesTheDropAndRaisesNothing) {
    tk::Interp& tcl = tk_interp();
    ASSERT_TRUE(tcl.try_call({"package", "require", "tkdnd"}));
    tcl.call({"frame", ".target"});
    std::vector<std::string> taken;
    ASSERT_TRUE(accept_file_drops(tcl, ".target", "::test_drop",
                                  [&taken](const std::string& text) { taken.push_back(text); }));
    ASSERT_TRUE(accept_file_drops(tcl, ".target", "::test_failing_drop", [](const std::string&) {
        throw tk::Error("the list has gone");
    }));
    EXPECT_EQ(tcl.try_call({"::test_drop", "/tmp/a.mp4"}), "copy");
    EXPECT_EQ(taken, std::vector<std::string>{"/tmp/a.mp4"});
    EXPECT_EQ(tcl.try_call({"::test_failing_drop", "/tmp/a.mp4"}), "refuse_drop");
}

// tkdnd's C code names the toplevel's child under the pointer; the position handler
// must still find the list inside its group and the entry inside its row.
class DropPosition : public AppTest {
  protected:
    void SetUp() override {
        make_app(true);
        ASSERT_TRUE(DND_AVAILABLE);
        tcl().call({"wm", "geometry", top->path(), "+200+30"});
        tcl().call({"wm", "deiconify", top->path()});
        ASSERT_TRUE(pump_until([&] { return cget_int(view().file_list, "ismapped") == 1; }));
        tcl().call({"update"});
        // What XdndEnter from a file manager leaves behind.
        tcl().call({"::tkdnd::xdnd::_HandleXdndEnter", top->path(), "4242", "text/uri-list"});
    }
    int cget_int(const std::string& widget, const char* what) {
        return std::stoi(tcl().call({"winfo", what, widget}));
    }
    // The centre of a widget in root coordinates; dx moves it to the left edge + dx.
    std::pair<int, int> point_in(const std::string& widget, int dx = -1) {
        const int x = cget_int(widget, "rootx") + (dx < 0 ? cget_int(widget, "width") / 2 : dx);
        return {x, cget_int(widget, "rooty") + cget_int(widget, "height") / 2};
    }
    std::string position(const char* handler, const std::string& given, std::pair<int, int> at) {
        return tcl().call(
            {handler, given, std::to_string(at.first), std::to_string(at.second), "4242"});
    }
};

TEST_F(DropPosition, TheRegisteredWidgetUnderThePointerGetsTheDrop) {
    const std::string group = top->path() + ".list_group";
    const std::string row = top->path() + ".output_row";
    struct Case {
        std::string given;
        std::pair<int, int> at;
        std::string action, target;
    };
    const std::vector<Case> cases = {
        {group, point_in(view().file_list), "copy", view().file_list},
        {row, point_in(view().out_entry), "copy", view().out_entry},
        {view().file_list, point_in(view().file_list), "copy", view().file_list},
        {group, point_in(group, 3), "refuse_drop", ""},       // the group's own border
        {row, point_in(row + ".change"), "refuse_drop", ""},  // the button beside the entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given + " at " + std::to_string(c.at.first) + "," +
                     std::to_string(c.at.second));
        EXPECT_EQ(position("::tkdnd::xdnd::_HandleXdndPosition", c.given, c.at), c.action);
        EXPECT_EQ(tcl().call({"set", "::tkdnd::xdnd::_drop_target"}), c.target);
    }
    // Unrepaired, tkdnd refuses the drop on the list because it asks the group.
    EXPECT_EQ(
        position("::tkdnd::xdnd::_HandleXdndPosition_tkdnd", group, point_in(view().file_list)),
        "refuse_drop");
}

}  // namespace
}  // namespace velqo::test
