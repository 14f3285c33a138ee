// Hostile names on the whole road: files and folders whose names are full of Tcl and
// shell syntax, start with a dash, blanks or quotes, run close to the longest name the
// file system takes, or are Chinese and emoji. Each one is added through the dialogs
// and by a real drop, shown as it is, converted by the real ffmpeg into the output of
// the right name, and never evaluated: a name that ran would create the marker file
// "pwned" in the working directory.
#include "app_fixture.h"
#include "desktop.h"
#include "platform/utf8.h"
#include "posix_helpers.h"
#include "scripted_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <set>

namespace velqo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A name of exactly NAME_MAX bytes, Chinese and emoji included, ending in ".mp4";
// its output ".m4a" is just as long.
std::string longest_name() {
    std::string name;
    for (int i = 0; i < 60; ++i)
        name += "长";  // 3 bytes each
    for (int i = 0; i < 5; ++i)
        name += "😀";  // 4 bytes each, outside the Basic Multilingual Plane
    name += " [x] $y";
    name.append(NAME_MAX - name.size() - 4, 'n');
    return name + ".mp4";
}

// Tcl: brackets, braces, dollars, backslashes; the shell: $( ), backquotes, ";", quotes;
// the converter: a leading dash; the drop's file:// URIs: "%".
const Strings kFileNames = {
    "[exec touch pwned].mp4",
    "{unbalanced brace.mp4",
    "closing} {x} brace.mp4",
    "$HOME ${x} $(touch pwned) `touch pwned`.mp4",
    "back\\slash \\\\ \\n.mp4",
    "semi; touch pwned; #.mp4",
    "\"double\" and 'single' quotes.mp4",
    "-leading dash.mp4",
    "-i.mp4",
    "   leading blanks.mp4",
    "\"' leading quotes.mp4",
    "glob * and ? [a-z].mp4",
    "50% %d %s %n.mp4",
    "中文名字 测试.mp4",
    "emoji 😀🎬.mp4",
    longest_name(),
};
// Blanks and quotes at both ends of a folder name too: inside a path they are part of
// it. (Only the ends of a whole path are cleaned, so an item can't end in them.)
const std::string kFolderName = "  \"[exec touch pwned]\" {x} $env(HOME) ; 'q' \\ \"  ";
const std::string kSubfolderName = "-sub [dir] {a b} $(touch pwned) \"中文\" 😀";
const Strings kSubfolderFileNames = {"in sub $x.mp4", "in sub [y] {z}.mp4"};

class HostileNames : public AppTest {
  protected:
    void SetUp() override {
        char here[PATH_MAX];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        old_cwd = here;
        // Where `exec touch pwned` or `$(touch pwned)` would write, if anything ran.
        ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
        make_clip(tmp / "clip.mp4");
        make_app(true);
        ASSERT_TRUE(DND_AVAILABLE) << "tkdnd must be installed";
        ASSERT_TRUE(show_window());
        status_watch.emplace(tcl(), view().status_var,
                             [&] { statuses.push_back(view().status()); });
    }

    void TearDown() override {
        status_watch.reset();
        AppTest::TearDown();
        EXPECT_EQ(::chdir(old_cwd.c_str()), 0);
    }

    void copy_clip_to(const std::string& path) {
        fs::copy_file(platform::path_from_utf8(tmp / "clip.mp4"), platform::path_from_utf8(path));
    }

    // The hostile folder with its files and a hostile subfolder of two more; returns
    // the items as a user picks them: every file of the folder, then the subfolder.
    Strings make_hostile_tree() {
        make_dirs(subfolder);
        Strings items;
        for (const std::string& name : kFileNames) {
            items.push_back(folder + "/" + name);
            copy_clip_to(items.back());
        }
        for (const std::string& name : kSubfolderFileNames) {
            copy_clip_to(subfolder + "/" + name);
        }
        items.push_back(subfolder);
        return items;
    }

    void press(const std::string& button) { tcl().call({button, "invoke"}); }

    // A Tcl list of `paths`, as the open-file dialog answers.
    std::string tcl_list(const Strings& paths) {
        Strings words = {"list"};
        words.insert(words.end(), paths.begin(), paths.end());
        return tcl().call(words);
    }

    // Converts the list to m4a into the proposed folder and checks every file: shown
    // while converting, converted into the output of its own name, no failure line.
    void convert_and_check(const Strings& files) {
        view().choose_format("m4a");  // what the drop-down writes
        const std::string out_dir = folder + "/转换输出_m4a";
        ASSERT_EQ(view().output(), out_dir);
        statuses.clear();
        testing::internal::CaptureStdout();
        press(view().btn_start);
        const ::testing::AssertionResult ended = wait_for_batch_end();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        EXPECT_EQ(printed, "") << "no file may fail";
        EXPECT_EQ(view().status(), "所有文件已处理完成！");

        std::set<std::string> expected_outputs;
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const std::string name =
                platform::path_to_utf8(platform::path_from_utf8(file).filename());
            const std::string output = name.substr(0, name.rfind('.')) + ".m4a";
            expected_outputs.insert(output);
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "转换中：" + file), 1);
            EXPECT_EQ(stream_types(out_dir + "/" + output), Strings{"audio"});
        }
        std::set<std::string> outputs;
        for (const auto& entry : fs::directory_iterator(platform::path_from_utf8(out_dir))) {
            outputs.insert(platform::path_to_utf8(entry.path().filename()));
        }
        EXPECT_EQ(outputs, expected_outputs);
    }

    // Every file a batch of `items` converts: the files, then the subfolder's.
    Strings files_of(const Strings& items) {
        Strings files(items.begin(), items.end() - 1);
        for (const std::string& name : kSubfolderFileNames) {
            files.push_back(subfolder + "/" + name);
        }
        return files;
    }

    void expect_nothing_ran() {
        for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
            EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
        }
    }

    ScratchDir tmp;
    std::string old_cwd;
    const std::string folder = tmp / kFolderName;
    const std::string subfolder = folder + "/" + kSubfolderName;
    Strings statuses;
    std::optional<VariableWatch> status_watch;
};

TEST_F(HostileNames, ChosenInTheDialogsTheyAreShownAndConvertedVerbatim) {
    const Strings items = make_hostile_tree();
    const Strings files(items.begin(), items.end() - 1);
    ScriptedDialog open(tcl(), "tk_getOpenFile");
    ScriptedDialog choose(tcl(), "tk_chooseDirectory");
    open.answer = tcl_list(files);
    choose.answer = subfolder;
    press(top->path() + ".buttons.add_file");
    press(top->path() + ".buttons.add_dir");
    EXPECT_EQ(rows(), items);

    convert_and_check(files_of(items));
    expect_nothing_ran();
}

TEST_F(HostileNames, DroppedFromTheFileManagerTheyAreShownAndConvertedVerbatim) {
    const Strings items = make_hostile_tree();
    const WindowPoints at = measure_window(tcl(), top->path(), "m4a");
    ASSERT_NO_FATAL_FAILURE(
        drag_and_drop(items, drag_source_corner(tcl()), at.list, keep_window_answering));
    ASSERT_TRUE(pump_until([&] { return rows().size() >= items.size(); }));
    EXPECT_EQ(rows(), items);

    convert_and_check(files_of(items));
    expect_nothing_ran();
}

// The list holds absolute paths, which the converter can't take for options; a typed
// output folder may be relative, and then its outputs must not be either.
TEST_F(HostileNames, ATypedRelativeOutputFolderIsNeverReadAsAnOption) {
    const std::string input = tmp / "-dash.mp4";
    copy_clip_to(input);
    add_paths({input});
    const struct {
        std::string typed;
        std::string folder;
    } cases[] = {
        {"-out", "-out"},     {"-", "-"},
        {" -y\t", "-y"},      {"rel:dir", "rel:dir"},  // not a protocol either
        {"-i/x:y", "-i/x:y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        tcl().call({view().out_entry, "delete", "0", "end"});
        tcl().call({view().out_entry, "insert", "0", c.typed});
        ASSERT_EQ(view().output(), c.typed);
        testing::internal::CaptureStdout();
        press(view().btn_start);
        const ::testing::AssertionResult ended = wait_for_batch_end();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(view().status(), "所有文件已处理完成！");
        EXPECT_EQ(stream_types(tmp / (c.folder + "/-dash.mp3")), Strings{"audio"});
    }
    expect_nothing_ran();
}

}  // namespace
}  // namespace velqo::test
