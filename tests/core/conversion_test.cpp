// One conversion against the real ffmpeg on generated clips, and against a stand-in
// ffmpeg for what the real one cannot be made to do on demand.
#include "convert/conversion.h"
#include "conversion_record.h"
#include "fake_ffmpeg.h"
#include "posix_helpers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace velqo {
namespace {

using test::FakeFfmpeg;
using test::ScopedEnv;
using test::ScratchDir;
using Strings = std::vector<std::string>;

// Runs conversions and keeps what they showed and reported.
class Conversion : public ::testing::Test, public test::ConversionRecord {
  protected:
    ConversionOutcome convert(const std::string& input, const std::string& fmt,
                              const std::string& out_dir, const InputGuard& guard = {}) {
        std::filesystem::create_directories(out_dir);  // as Start does
        FileConverter converter(fmt, out_dir, stop, guard, hooks());
        return converter.convert(input);
    }

    ScratchDir tmp;
    StopFlag stop;
};

class RealFfmpeg : public Conversion {};

TEST_F(RealFfmpeg, AnAudioFormatLeavesOutTheVideoAVideoFormatKeepsIt) {
    const std::string clip = tmp / "talk clip.mp4";
    test::make_clip(clip);
    ASSERT_EQ(test::stream_types(clip), (Strings{"video", "audio"}));

    // This ffmpeg leaves the video out of an mp3 by itself, but keeps it in an m4a
    // unless told not to: the m4a is what shows the audio formats' -vn.
    const std::pair<const char*, Strings> cases[] = {
        {"mp3", {"audio"}},
        {"m4a", {"audio"}},
        {"mkv", {"video", "audio"}},
    };
    for (const auto& [format, streams] : cases) {
        EXPECT_EQ(convert(clip, format, tmp / "out"), ConversionOutcome::Converted) << format;
        EXPECT_EQ(test::stream_types(tmp / "out/talk clip." + std::string(format)), streams)
            << format;
    }

    EXPECT_EQ(statuses, Strings(std::size(cases), "转换中：" + clip));
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);
}

TEST_F(RealFfmpeg, ATextFileFailsWithTheFailureLine) {
    test::write_file(tmp / "notes.txt", "not a media file\n");
    EXPECT_EQ(convert(tmp / "notes.txt", "mp3", tmp / "out"), ConversionOutcome::Failed);
    EXPECT_EQ(reports, Strings{"ffmpeg 失败：" + (tmp / "notes.txt")});
}

// Makes the test process's standard input a terminal for the guard's lifetime, so a
// child that inherited it would see one.
class TerminalAsStdin {
  public:
    TerminalAsStdin() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        saved_ = ::dup(0);
        ::dup2(slave, 0);
        ::close(slave);
    }
    ~TerminalAsStdin() {
        ::dup2(saved_, 0);
        ::close(saved_);
        ::close(master_);
    }

  private:
    int master_ = -1;
    int saved_ = -1;
};

class FakeConverter : public Conversion {
  protected:
    FakeFfmpeg fake{tmp.path()};
    ScopedEnv path{"PATH", test::path_with(fake.bin_dir)};
};

TEST_F(FakeConverter, NamesReachTheConverterAsOneArgumentEachUnchanged) {
    TerminalAsStdin terminal;
    ASSERT_TRUE(::isatty(0));
    const Strings names = {"a b  c.mp4",
                           "视频 文件.mkv",
                           "$(touch pwned) `id` ;|&.avi",
                           "[exec rm x] {a} $b \"q\" 'q' *?.mov",
                           "-dash.wav",
                           "tab\there.flv"};
    for (const std::string& name : names) {
        const std::string input = tmp / name;
        test::write_file(input, "x");
        for (const char* fmt : {"ogg", "webm"}) {
            SCOPED_TRACE(name + " -> " + fmt);
            ASSERT_EQ(convert(input, fmt, tmp / "out dir"), ConversionOutcome::Converted);
            const FakeFfmpeg::Call call = fake.calls().back();
            const std::string output =
                tmp / ("out dir/" + base_name(name) + "." + std::string(fmt));
            Strings expected = {"-y", "-i", input};
            if (std::string(fmt) == "ogg") {
                expected.push_back("-vn");
            }
            expected.push_back(output);
            EXPECT_EQ(fake.args(call.pid), expected);
            EXPECT_EQ(fake.stdio(call.pid),
                      (Strings{"stdin=notty", "fd0=/dev/null", "fd1=/dev/null"}));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "pwned"));
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);
}

TEST_F(FakeConverter, TheExitStatusAloneJudgesTheFile) {
    struct Case {
        std::string name;
        ConversionOutcome outcome;
        Strings reports;
    };
    const Case cases[] = {
        {"fail.mp4", ConversionOutcome::Failed, {"ffmpeg 失败：" + (tmp / "fail.mp4")}},
        // Invalid UTF-8 on the diagnostic stream is no failure.
        {"badutf8.mp4", ConversionOutcome::Converted, {}},
        // Megabytes on both streams: neither may block the child.
        {"flood.mp4", ConversionOutcome::Converted, {}},
        {"plain.mp4", ConversionOutcome::Converted, {}},
        // The stream closes well before the exit: the status still comes from the exit.
        {"quiet-late.mp4", ConversionOutcome::Failed, {"ffmpeg 失败：" + (tmp / "quiet-late.mp4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        test::write_file(tmp / c.name, "x");
        EXPECT_EQ(convert(tmp / c.name, "mp3", tmp.path() + "/out"), c.outcome);
        EXPECT_EQ(reports, c.reports);
    }
    EXPECT_TRUE(std::filesystem::exists(tmp / "out/badutf8.mp3"));
}

// Silent with its diagnostic stream open, and with the stream closed but still running.
TEST_F(FakeConverter, StopKillsASilentChildAtOnce) {
    for (const char* name : {"silent.mp4", "quiet-stays.mp4"}) {
        SCOPED_TRACE(name);
        const std::string input = tmp / name;
        test::write_file(input, "x");
        const size_t calls_before = fake.calls().size();
        stop.clear();
        auto result =
            std::async(std::launch::async, [&] { return convert(input, "mp3", tmp / "out"); });
        ASSERT_TRUE(test::wait_until([&] { return fake.calls().size() > calls_before; }));
        const pid_t child = fake.calls().back().pid;
        ASSERT_TRUE(test::wait_until([&] { return fake.stdio(child).size() == 3; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // silent for a while
        ASSERT_TRUE(test::process_running(child));

        const auto stopped_at = std::chrono::steady_clock::now();
        stop.set();
        const ConversionOutcome outcome = result.get();
        const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - stopped_at);

        EXPECT_EQ(outcome, ConversionOutcome::Stopped);
        EXPECT_FALSE(test::process_running(child));
        EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);
        // Left alone the child sleeps for a minute: returning far inside it shows the
        // child was killed, not waited for. How fast belongs to the benchmarks
        // (scripts/bench.sh stop); a loaded machine must not change this verdict.
        RecordProperty(std::string("stop_latency_ms_") + name, static_cast<int>(latency.count()));
        EXPECT_LT(latency.count(), 20000) << "Stop took " << latency.count() << " ms";
    }
}

TEST_F(FakeConverter, StopWhileTheConverterPrintsProgressWritesNoFailureLine) {
    const std::string input = tmp / "chatty.mp4";
    test::write_file(input, "x");
    auto result =
        std::async(std::launch::async, [&] { return convert(input, "mkv", tmp / "out"); });
    ASSERT_TRUE(test::wait_until([&] { return !fake.calls().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.set();
    EXPECT_EQ(result.get(), ConversionOutcome::Stopped);
    EXPECT_FALSE(test::process_running(fake.calls()[0].pid));
    EXPECT_TRUE(reports.empty()) << testing::PrintToString(reports);
}

TEST_F(Conversion, WithoutFfmpegOnThePathEachFileGivesAnErrorLine) {
    std::filesystem::create_directory(tmp / "empty_bin");
    ScopedEnv path("PATH", tmp / "empty_bin");
    test::write_file(tmp / "a.mp4", "x");
    EXPECT_EQ(convert(tmp / "a.mp4", "mp3", tmp.path()), ConversionOutcome::Error);
    EXPECT_EQ(reports,
              Strings{"处理出错：" + (tmp / "a.mp4") + " -> ffmpeg: No such file or directory"});
}

// The output would be an input of the batch: ffmpeg is not run, the input keeps its
// bytes, and the file is reported.
TEST_F(FakeConverter, AnOutputNamingAnInputOfTheBatchIsRefused) {
    test::make_dirs(tmp / "media/sub");
    test::write_file(tmp / "media/clip.mp4", "original video bytes");
    test::write_file(tmp / "media/song.mp4", "x");
    test::write_file(tmp / "media/song.mp3", "original audio bytes");
    test::write_file(tmp / "media/other.mp4", "x");
    std::filesystem::create_directory_symlink(tmp / "media", tmp / "link_to_media");
    const std::string self = tmp / "media/clip.mp4";
    const std::string sibling_video = tmp / "media/song.mp4";
    const std::string sibling_audio = tmp / "media/song.mp3";
    const InputGuard guard({self, sibling_video, sibling_audio});

    struct Case {
        std::string input, fmt, out_dir, victim;
    };
    const Case cases[] = {
        {self, "mp4", tmp / "media", self},                    // the input itself
        {self, "mp4", tmp / "media/sub/..", self},             // spelled differently
        {self, "mp4", tmp / "link_to_media", self},            // through a link
        {sibling_video, "mp3", tmp / "media", sibling_audio},  // another input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out_dir + " " + c.fmt);
        reports.clear();
        EXPECT_EQ(convert(c.input, c.fmt, c.out_dir, guard), ConversionOutcome::Error);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("处理出错：" + c.input + " -> ", 0), 0u) << reports[0];
        EXPECT_NE(reports[0].find(c.victim), std::string::npos) << reports[0];
    }
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(test::read_file(self), "original video bytes");
    EXPECT_EQ(test::read_file(sibling_audio), "original audio bytes");

    // Outputs that are no input are written as usual, also over an existing file.
    test::write_file(tmp / "media/other.mp3", "old output");
    EXPECT_EQ(convert(tmp / "media/other.mp4", "mp3", tmp / "media", guard),
              ConversionOutcome::Converted);
}

}  // namespace
}  // namespace velqo
