// The task list handlers, driven through scripted dialogs and drop texts; built for
// Windows too (names and relative drops of its own: windows_app_test.cpp).
#include "app_fixture.h"
#include "scratch_dir.h"
#include "scripted_dialog.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

class TaskList : public AppTest {
  protected:
    void select(const std::vector<int>& rows) {
        for (int row : rows)
            tcl().call({view().file_list, "selection", "set", std::to_string(row)});
    }
    ScratchDir dir;
};

TEST_F(TaskList, CancelledDialogsRemoveTheHintLineAndAddNothing) {
    make_app();
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    app->add_file();
    EXPECT_EQ(rows(), Strings{});  // the hint line is gone
    app->add_dir();
    EXPECT_EQ(rows(), Strings{});
    EXPECT_EQ(view().output(), "");
    ASSERT_EQ(open.calls.size(), 1u);
    EXPECT_EQ(open.calls[0], (Strings{"-title", "选择文件", "-multiple", "1"}));
    ASSERT_EQ(choose.calls.size(), 1u);
    EXPECT_EQ(choose.calls[0], (Strings{"-title", "选择文件夹"}));
}

TEST_F(TaskList, DialogsAppendInOrderAndTheSameFileTwiceGivesTwoRows) {
    make_app();
    const std::string a = dir.file("a b.mp4"), b = dir.file("中文.mkv");
    const std::string clips = dir.folder("clips");
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    open.answer = drop_text({a, b});
    app->add_file();
    open.answer = drop_text({a});
    app->add_file();
    choose.answer = clips;
    app->add_dir();
    EXPECT_EQ(rows(), (Strings{a, b, a, clips}));
    EXPECT_EQ(view().output(), dir / "转换输出_mp3");
}

#ifndef _WIN32  // dangling links, relative drops and names Windows can't hold
TEST_F(TaskList, AddPathsCleansAndSkipsWhatIsNotThere) {
    make_app();
    const std::string a = dir.file("a b.mp4");
    ::symlink((dir.path() + "/nowhere").c_str(), (dir.path() + "/dangling").c_str());
    view().type_output("typed");
    add_paths({"", "   ", dir.path() + "/missing.mp4", dir.path() + "/dangling"});
    EXPECT_EQ(rows(), Strings{});
    EXPECT_EQ(view().output(), "typed");  // nothing added, nothing refreshed
    add_paths({"  \"" + a + "\"  "});
    EXPECT_EQ(rows(), Strings{a});
    EXPECT_EQ(view().output(), dir.path() + "/转换输出_mp3");
}

TEST_F(TaskList, DropTextsSplitByListRulesOrCountAsOnePath) {
    make_app();
    const std::string a = dir.file("a b.mp4"), c = dir.file("c.mp4");
    view().drop_on_list(drop_text({a, c}));
    EXPECT_EQ(rows(), (Strings{a, c}));
    // "{odd.mp4" is no Tcl list: the whole text is the path (here relative).
    dir.file("{odd.mp4");
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    view().drop_on_list("{odd.mp4");
    EXPECT_EQ(rows(), (Strings{a, c, "{odd.mp4"}));
}

// Names full of Tcl and shell syntax are stored and shown verbatim and never run.
TEST_F(TaskList, HostileNamesAreAddedAndShownVerbatim) {
    make_app();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const Strings hostile = {
        dir.file("[exec touch pwned] {x} $y;\\.mp4"),
        dir.file("-leading dash.mp4"),
        dir.file("\"quoted\" name.mp4"),
        dir.file("unbalanced } { brace.mp4"),
        dir.file("😀 emoji.mp4"),
    };
    view().drop_on_list(drop_text(hostile));
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    open.answer = drop_text({hostile[0]});
    app->add_file();
    Strings expected = hostile;
    expected.push_back(hostile[0]);
    EXPECT_EQ(rows(), expected);
    EXPECT_FALSE(dir.exists("pwned"));
}
#endif

TEST_F(TaskList, RemoveSelectedTakesExactlyTheSelectedRows) {
    make_app();
    Strings items;
    for (int i = 0; i < 20; ++i)
        items.push_back(dir.file("clip " + std::to_string(i) + ".mp4"));
    add_paths(items);
    // Single rows, runs, the first and the last.
    const std::vector<int> picked = {0, 2, 5, 6, 7, 11, 18, 19};
    select(picked);
    app->remove_selected();
    Strings expected;
    for (int i = 0; i < 20; ++i) {
        if (std::find(picked.begin(), picked.end(), i) == picked.end())
            expected.push_back(items[i]);
    }
    EXPECT_EQ(rows(), expected);

    select({0, 2});  // the first and third of what is left
    app->remove_selected();
    expected.erase(expected.begin() + 2);
    expected.erase(expected.begin());
    EXPECT_EQ(rows(), expected);

    select({3, 4, 5});  // one run
    app->remove_selected();
    expected.erase(expected.begin() + 3, expected.begin() + 6);
    EXPECT_EQ(rows(), expected);
}

TEST_F(TaskList, RemovingScatteredRowsKeepsTheViewOnTheSameItem) {
    make_app();
    Strings items;
    for (int i = 0; i < 100; ++i)
        items.push_back(dir.file(std::to_string(i) + ".mp4"));
    add_paths(items);
    tcl().call({view().file_list, "yview", "50"});
    select({10, 60, 61});
    app->remove_selected();
    EXPECT_EQ(tcl().call({view().file_list, "index", "@0,0"}), "49");
    EXPECT_EQ(tcl().call({view().file_list, "get", "49"}), items[50]);
}

TEST_F(TaskList, RemovingTheSelectedHintLineChangesNothing) {
    make_app();
    select({0});
    app->remove_selected();
    EXPECT_EQ(rows(), Strings{"将文件或文件夹拖入此处…"});
    EXPECT_EQ(view().output(), "");  // refreshed from a list without items
}

TEST_F(TaskList, ClearEmptiesBothAndStillRefreshes) {
    make_app();
    view().type_output("typed");
    app->clear_list();  // the hint line goes with the rows
    EXPECT_EQ(rows(), Strings{});
    EXPECT_EQ(view().output(), "");
    add_paths({dir.file("a.mp4"), dir.file("b.mp4")});
    app->clear_list();
    EXPECT_EQ(rows(), Strings{});
    EXPECT_EQ(view().output(), "");  // refreshed from a list without items
}

TEST_F(TaskList, WithoutDropSupportTheFirstFileReplacesTheHintLine) {
    make_app(false);
    const std::string a = dir.file("a.mp4");
    add_paths({a});
    EXPECT_EQ(rows(), Strings{a});
    EXPECT_EQ(tcl().call({"bind", view().file_list, "<<Drop>>"}), "");
    EXPECT_EQ(tcl().call({"bind", view().out_entry, "<<Drop>>"}), "");
}

}  // namespace
}  // namespace velqo::test
