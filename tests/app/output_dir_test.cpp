// The output directory: the proposal that follows the list and the format, and the
// user's choice that nothing else overrides. Built for Windows too.
#include "app_fixture.h"
#include "scratch_dir.h"
#include "scripted_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqo::test {
namespace {

using Strings = std::vector<std::string>;

// A folder as Tk's dialog answers it, and as the program takes it.
#ifdef _WIN32
const std::string kChosenAnswer = "E:/chosen/out";
const std::string kChosen = "E:\\chosen\\out";
#else
const std::string kChosenAnswer = "/chosen/out";
const std::string kChosen = kChosenAnswer;
#endif

class OutputDir : public AppTest {
  protected:
    // As the user types: through the entry widget.
    void type_in_entry(const std::string& text) {
        tcl().call({view().out_entry, "delete", "0", "end"});
        tcl().call({view().out_entry, "insert", "end", text});
    }

    ScratchDir dir;
};

TEST_F(OutputDir, TheProposalFollowsTheListAndTheFormat) {
    make_app();
    const std::string clips = dir.folder("clips");
    add_paths({clips});
    EXPECT_EQ(view().output(), dir / "MP3_新建");
    view().choose_format("mp4");
    EXPECT_EQ(view().output(), dir / "MP4_新建");
    add_paths({dir.file("clips/sub/a.avi")});
    EXPECT_EQ(view().output(), dir / "转换输出_mp4");
    tcl().call({view().file_list, "selection", "set", "0"});
    app->remove_selected();
    EXPECT_EQ(view().output(), dir / "clips/sub/转换输出_mp4");
}

TEST_F(OutputDir, TypedTextLastsUntilTheNextRefresh) {
    make_app();
    add_paths({dir.file("a.avi")});
    type_in_entry("/my/own");
    EXPECT_EQ(view().output(), "/my/own");
    EXPECT_TRUE(output_follows_format());
    view().choose_format("wav");
    EXPECT_EQ(view().output(), dir / "转换输出_wav");
    type_in_entry("/my/own");
    view().choose_format("wav");  // choosing the shown format refreshes too
    EXPECT_EQ(view().output(), dir / "转换输出_wav");
    type_in_entry("/my/own");
    tcl().call({view().file_list, "selection", "set", "0"});
    app->remove_selected();  // the last item: the field empties
    EXPECT_EQ(view().output(), "");
}

TEST_F(OutputDir, TheUsersChoiceSurvivesEveryChange) {
    make_app();
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    app->pick_output_dir();  // cancelled: still proposing
    EXPECT_TRUE(output_follows_format());
    choose.answer = kChosenAnswer;
    app->pick_output_dir();
    EXPECT_EQ(choose.calls.back(), (Strings{"-title", "选择输出目录"}));
    EXPECT_FALSE(output_follows_format());
    EXPECT_EQ(view().status(), "待机…");  // no status for the dialog

    add_paths({dir.file("a.avi"), dir.file("b.avi")});
    tcl().call({view().file_list, "selection", "set", "0"});
    app->remove_selected();
    view().choose_format("flac");
    app->clear_list();
    EXPECT_EQ(view().output(), kChosen);
    choose.answer = "";
    app->pick_output_dir();
    EXPECT_EQ(view().output(), kChosen);
}

TEST_F(OutputDir, ADropOnTheEntryChoosesTheFolderOfWhatWasDropped) {
    make_app();
    const std::string target = dir.folder("目标 文件夹");
    const std::string clip = dir.file("片段/a b.avi");
    view().drop_on_entry(drop_text({dir / "gone", target}));  // first path only
    view().drop_on_entry("");
    EXPECT_TRUE(output_follows_format());
    EXPECT_EQ(view().status(), "待机…");

    view().drop_on_entry(drop_text({clip, target}));
    EXPECT_EQ(view().output(), dir / "片段");
    EXPECT_FALSE(output_follows_format());
    EXPECT_EQ(view().status(), "输出目录已设置：" + dir / "片段");

    view().drop_on_entry(drop_text({" \"" + target + "\" "}));
    EXPECT_EQ(view().output(), target);
    add_paths({clip});
    EXPECT_EQ(view().output(), target);
    EXPECT_EQ(rows(), Strings{clip});
}

}  // namespace
}  // namespace velqo::test
