// One conversion as the batch runs it, against the fake ffmpeg.exe found on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "conversion_record.h"
#include "convert/conversion.h"
#include "fake_ffmpeg.h"
#include "platform/utf8.h"
#include "scratch_dir.h"
#include "windows_env.h"

namespace velqo {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Far below the minute a silent or chatty fake converter runs when nobody kills it.
constexpr auto kFarInsideTheChildsMinute = 20s;

class WindowsConversion : public ::testing::Test, public test::ConversionRecord {
  protected:
    WindowsConversion() : path_("PATH", test::path_with(fake.bin_dir)) {
        std::ofstream(input_path_) << "not really a clip";
        fs::create_directories(out_dir_);  // as Start does
    }
    ConversionOutcome convert(const std::string& fmt) {
        FileConverter converter(fmt, test::utf8_path(out_dir_), stop, guard_, hooks());
        return converter.convert(input);
    }

    FileConverter::Hooks hooks() {
        FileConverter::Hooks h = ConversionRecord::hooks();
        // The real process layer, watched: what did the job ask it for?
        h.start_child = [this](const Strings& argv, platform::ChildOptions options) {
            hidden_consoles.push_back(options.hide_console);
            return platform::ChildProcess::start(argv, options);
        };
        return h;
    }

    // The arguments of the fake converter's last call, the program name first.
    Strings last_arguments() const {
        const auto calls = fake.calls();
        return calls.empty() ? Strings{} : fake.logged(calls.back().pid).argv;
    }

    const test::ScratchDir scratch_;
    const fs::path dir_ = platform::path_from_utf8(scratch_.path());
    const fs::path input_path_ = dir_ / L"片段 一 & ^%x%.mp4";
    const fs::path out_dir_ = dir_ / L"输出 目录";
    const std::string input = test::utf8_path(input_path_);
    test::FakeFfmpeg fake{scratch_.path(), "exit=0"};
    ScopedEnv path_;
    InputGuard guard_;
    StopFlag stop;
    std::vector<bool> hidden_consoles;
};

TEST_F(WindowsConversion, ExitStatusIsJudgedAndTheArgumentsArriveWhole) {
    struct Case {
        const char* mode;
        const char* fmt;
        ConversionOutcome outcome;
        Strings reports;
        bool no_video;
    };
    const std::vector<Case> cases = {
        {"exit=0", "mp3", ConversionOutcome::Converted, {}, true},
        {"exit=0", "mkv", ConversionOutcome::Converted, {}, false},
        {"exit=3", "m4a", ConversionOutcome::Failed, {"ffmpeg 失败：" + input}, true},
        {"exit=255", "webm", ConversionOutcome::Failed, {"ffmpeg 失败：" + input}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        reports.clear();
        fake.set_mode(c.mode);
        EXPECT_EQ(convert(c.fmt), c.outcome);
        EXPECT_EQ(reports, c.reports);

        const std::string output =
            test::utf8_path(out_dir_ / (L"片段 一 & ^%x%." + fs::path(c.fmt).wstring()));
        Strings expected = {"ffmpeg", "-y", "-i", input};
        if (c.no_video) {
            expected.push_back("-vn");
        }
        expected.push_back(output);
        EXPECT_EQ(last_arguments(), expected);
    }
    EXPECT_EQ(statuses, Strings(cases.size(), "转换中：" + input));
}

TEST_F(WindowsConversion, TheConverterIsStartedWithoutAConsoleWindow) {
    EXPECT_EQ(convert("mp3"), ConversionOutcome::Converted);
    EXPECT_EQ(hidden_consoles, std::vector<bool>{true});
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.logged(fake.calls()[0].pid).console_window, "console window: none");
}

TEST_F(WindowsConversion, NoConverterOnThePathIsAnErrorLine) {
    ScopedEnv path(L"PATH", L"C:\\velqo-nowhere");
    EXPECT_EQ(convert("mp3"), ConversionOutcome::Error);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("处理出错：" + input + " -> ", 0), 0u) << reports[0];
}

// Stop set while the converter is busy, silent or printing progress: the conversion
// ends, the child is gone and nothing is reported. Left alone the child would run for
// a minute, so returning well inside that shows it was killed, not waited for; how
// fast Stop is belongs to the benchmarks (scripts/bench.sh stop), not to a verdict
// that a loaded machine could change.
TEST_F(WindowsConversion, StopKillsTheConverterAtOnce) {
    for (const char* mode : {"silent", "progress"}) {
        SCOPED_TRACE(mode);
        const size_t calls_before = fake.calls().size();
        stop.clear();
        fake.set_mode(mode);
        ConversionOutcome outcome = ConversionOutcome::Converted;
        std::chrono::steady_clock::time_point stopped_at;
        std::chrono::steady_clock::time_point returned_at;
        std::thread worker([&] {
            outcome = convert("mp3");
            returned_at = std::chrono::steady_clock::now();
        });
        // Logged: it runs.
        ASSERT_TRUE(test::wait_until([&] { return fake.calls().size() > calls_before; }));
        std::this_thread::sleep_for(150ms);  // well inside the watch loop by now
        stopped_at = std::chrono::steady_clock::now();
        stop.set();
        worker.join();

        EXPECT_EQ(outcome, ConversionOutcome::Stopped);
        EXPECT_LT(returned_at - stopped_at, kFarInsideTheChildsMinute);
        EXPECT_FALSE(test::process_running(fake.calls().back().pid));
        EXPECT_TRUE(locked_reports().empty());
    }
}

}  // namespace
}  // namespace velqo
