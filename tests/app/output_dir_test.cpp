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
        tcl().call({app->out_entry, "delete", "0", "end"});
        tcl().call({app->out_entry, "insert", "end", text});
    }

    ScratchDir dir;
};

TEST_F(OutputDir, TheProposalFollowsTheListAndTheFormat) {
    make_app();
    const std::string clips = dir.folder("clips");
    app->_add_paths({clips});
    EXPECT_EQ(app->output_folder.get(), dir / "MP3_新建");
    app->selected_format.set("mp4");
    EXPECT_EQ(app->output_folder.get(), dir / "MP4_新建");
    app->_add_paths({dir.file("clips/sub/a.avi")});
    EXPECT_EQ(app->output_folder.get(), dir / "转换输出_mp4");
    tcl().call({app->file_list, "selection", "set", "0"});
    app->remove_selected();
    EXPECT_EQ(app->output_folder.get(), dir / "clips/sub/转换输出_mp4");
}

TEST_F(OutputDir, TypedTextLastsUntilTheNextRefresh) {
    make_app();
    app->_add_paths({dir.file("a.avi")});
    type_in_entry("/my/own");
    EXPECT_EQ(app->output_folder.get(), "/my/own");
    EXPECT_FALSE(app->user_set_output);
    app->selected_format.set("wav");
    EXPECT_EQ(app->output_folder.get(), dir / "转换输出_wav");
    type_in_entry("/my/own");
    app->selected_format.set("wav");  // choosing the shown format refreshes too
    EXPECT_EQ(app->output_folder.get(), dir / "转换输出_wav");
    type_in_entry("/my/own");
    tcl().call({app->file_list, "selection", "set", "0"});
    app->remove_selected();  // the last item: the field empties
    EXPECT_EQ(app->output_folder.get(), "");
}

TEST_F(OutputDir, TheUsersChoiceSurvivesEveryChange) {
    make_app();
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    app->pick_output_dir();  // cancelled: still proposing
    EXPECT_FALSE(app->user_set_output);
    choose.answer = kChosenAnswer;
    app->pick_output_dir();
    EXPECT_EQ(choose.calls.back(), (Strings{"-title", "选择输出目录"}));
    EXPECT_TRUE(app->user_set_output);
    EXPECT_EQ(app->status_var->get(), "待机…");  // no status for the dialog

    app->_add_paths({dir.file("a.avi"), dir.file("b.avi")});
    tcl().call({app->file_list, "selection", "set", "0"});
    app->remove_selected();
    app->selected_format.set("flac");
    app->clear_list();
    EXPECT_EQ(app->output_folder.get(), kChosen);
    choose.answer = "";
    app->pick_output_dir();
    EXPECT_EQ(app->output_folder.get(), kChosen);
}

TEST_F(OutputDir, ADropOnTheEntryChoosesTheFolderOfWhatWasDropped) {
    make_app();
    const std::string target = dir.folder("目标 文件夹");
    const std::string clip = dir.file("片段/a b.avi");
    app->_on_drop_output_entry(drop_text({dir / "gone", target}));  // first path only
    app->_on_drop_output_entry("");
    EXPECT_FALSE(app->user_set_output);
    EXPECT_EQ(app->status_var->get(), "待机…");

    app->_on_drop_output_entry(drop_text({clip, target}));
    EXPECT_EQ(app->output_folder.get(), dir / "片段");
    EXPECT_TRUE(app->user_set_output);
    EXPECT_EQ(app->status_var->get(), "输出目录已设置：" + dir / "片段");

    app->_on_drop_output_entry(drop_text({" \"" + target + "\" "}));
    EXPECT_EQ(app->output_folder.get(), target);
    app->_add_paths({clip});
    EXPECT_EQ(app->output_folder.get(), target);
    EXPECT_TRUE(app->task_items.size() == 1);
}

}  // namespace
}  // namespace velqo::test
