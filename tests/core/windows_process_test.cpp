#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_ffmpeg.h"
#include "platform/process.h"
#include "scratch_dir.h"
#include "windows_env.h"

namespace velqo::platform {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;

struct EchoedArguments {
    std::vector<std::string> crt;
    std::vector<std::string> shell32;
};

// Splits the echo child's records into the two parsers' argument lists.
EchoedArguments parse_echo(const std::string& stream) {
    const std::vector<std::string> records = test::parse_records(stream);
    EchoedArguments echoed;
    size_t i = 0;
    for (auto* list : {&echoed.crt, &echoed.shell32}) {
        if (i + 2 > records.size()) {
            throw std::runtime_error("echo child wrote too little");
        }
        ++i;  // parser name
        const size_t count = std::stoul(records[i++]);
        for (size_t k = 0; k < count && i < records.size(); ++k) {
            list->push_back(records[i++]);
        }
    }
    return echoed;
}

std::unique_ptr<ChildProcess> start_echo(const std::string& program,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::start(argv, {.hide_console = true});
}

EchoedArguments collect_echo(ChildProcess& child) {
    const std::string out = test::drain_diagnostics(child);
    EXPECT_EQ(child.wait(), 0);
    return parse_echo(out);
}

EchoedArguments echo_through_child(const std::string& program,
                                   const std::vector<std::string>& args) {
    return collect_echo(*start_echo(program, args));
}

void expect_arguments_survive(const EchoedArguments& echoed, const std::vector<std::string>& args) {
    for (const auto* parsed : {&echoed.crt, &echoed.shell32}) {
        const char* parser = parsed == &echoed.crt ? "C runtime" : "CommandLineToArgvW";
        ASSERT_EQ(parsed->size(), args.size() + 1) << parser;
        for (size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ((*parsed)[i + 1], args[i]) << parser << ", argument " << i;
        }
    }
}

const std::vector<std::string> awkward_arguments = {
    "plain",
    "with blanks  inside",
    "tab\there",
    R"(say "hi")",
    R"(")",
    R"(C:\trailing\)",
    R"(C:\trailing blank\)",
    R"(C:\two\\)",
    R"(back\"quote)",
    R"(back\\"quote two)",
    R"(\\server\share\x y)",
    "",
    "D:\\新建 文件夹\\视频 一.mp4",
    "😀 emoji.mp4",
    R"(D:\a&b^c|d<e>%PATH%!x!.mp4)",
    "",
};

TEST(WindowsCommandLine, AwkwardArgumentsReachTheChildExactly) {
    const auto echoed =
        echo_through_child(test::utf8_path(test::echo_args_exe()), awkward_arguments);
    expect_arguments_survive(echoed, awkward_arguments);
}

// Alone, each argument is also the last one on the line, right before its end.
TEST(WindowsCommandLine, EachArgumentAloneReachesTheChildExactly) {
    std::vector<std::unique_ptr<ChildProcess>> children;  // started together: wine is slow to start
    for (const auto& arg : awkward_arguments) {
        children.push_back(start_echo(test::utf8_path(test::echo_args_exe()), {arg}));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(awkward_arguments[i]);
        expect_arguments_survive(collect_echo(*children[i]), {awkward_arguments[i]});
    }
}

TEST(WindowsCommandLine, ProgramInAFolderWithBlanksAndChineseIsFound) {
    const auto dir = std::filesystem::temp_directory_path() / L"velqo 程序 目录";
    std::filesystem::create_directories(dir);
    const auto copy = dir / L"echo args.exe";
    std::filesystem::copy_file(test::echo_args_exe(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const auto echoed = echo_through_child(test::utf8_path(copy), {"x y", R"(z\)"});
    expect_arguments_survive(echoed, {"x y", R"(z\)"});
    std::filesystem::remove_all(dir);
}

// A path in a fresh folder of this test program's own.
std::filesystem::path scratch_file(const wchar_t* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (L"velqo-test-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

std::unique_ptr<ChildProcess> start_fake(const std::wstring& mode, bool hide_console = true) {
    ScopedEnv env(L"VELQO_FAKE_MODE", mode);
    return ChildProcess::start({test::utf8_path(test::fake_converter_exe())},
                               {.hide_console = hide_console});
}

TEST(WindowsChildProcess, ExitStatusIsReportedAfterTheDiagnosticsEnd) {
    for (int status : {0, 1, 3, 255}) {
        auto child = start_fake(L"exit=" + std::to_wstring(status));
        const std::string out = test::drain_diagnostics(*child);
        EXPECT_NE(out.find("Duration: 00:00:01.00\r\n"), std::string::npos) << out;
        EXPECT_EQ(child->wait(), status);
        EXPECT_TRUE(child->has_exited());
    }
}

// As the child itself sees it (GetConsoleWindow, in its log).
TEST(WindowsChildProcess, ChildIsCreatedWithoutAConsoleWindow) {
    const test::ScratchDir scratch;
    test::FakeFfmpeg fake(scratch.path(), "exit=0");
    auto child = ChildProcess::start({fake.program}, {.hide_console = true});
    test::drain_diagnostics(*child);
    EXPECT_EQ(child->wait(), 0);
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(fake.logged(calls[0].pid).console_window, "console window: none");
}

TEST(WindowsChildProcess, StandardInputIsAtEndAndStandardOutputTakesWrites) {
    auto child = start_fake(L"stdio");
    const auto reports = test::parse_records(test::drain_diagnostics(*child));
    EXPECT_EQ(reports, (std::vector<std::string>{"stdin: end", "stdout: writable"}));
    EXPECT_EQ(child->wait(), 0);
}

// A pipe whose write end is inheritable while a child starts: if the child got a copy,
// the pipe stays open after the parent closes its own write end.
TEST(WindowsChildProcess, ParentsInheritableHandlesStayWithTheParent) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    auto child = start_fake(L"silent", false);  // no console host to muddle the count (see below)
    CloseHandle(write_end);

    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
        << "the child holds a copy of the parent's pipe";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    child->kill();
    child->wait();
    CloseHandle(read_end);
}

TEST(WindowsChildProcess, PlentyOfDiagnosticsIsReadWithoutBlockingTheChild) {
    const size_t size = 3 * 1024 * 1024 + 17;
    auto child = start_fake(L"flood=" + std::to_wstring(size));
    const std::string out = test::drain_diagnostics(*child);
    EXPECT_EQ(out.size(), size);
    EXPECT_EQ(child->wait(), 0);
}

// Started with no creation flags: under wine a child created without a window gets a
// console host process that inherits its standard error, and one killed while that
// host is still starting leaves it behind, holding the pipe open; on Windows the
// console host holds no copy. The kill itself is the same with either flag.
TEST(WindowsChildProcess, SilentChildTimesOutThenDiesWhenKilled) {
    auto child = start_fake(L"silent", false);
    std::string out;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(child->read_diagnostics(out, 50ms), ChildProcess::ReadResult::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 45ms);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(child->has_exited());

    child->kill();
    EXPECT_NE(child->wait(), 0);
    EXPECT_TRUE(child->has_exited());
    EXPECT_EQ(child->read_diagnostics(out, 5s), ChildProcess::ReadResult::End);
    EXPECT_TRUE(out.empty());
    child->kill();  // a second kill of a dead child is harmless
}

TEST(WindowsChildProcess, ProgramThatCannotBeFoundIsAnError) {
    try {
        ChildProcess::start({"velqo-no-such-program-here", "-y"}, {.hide_console = true});
        FAIL() << "started a program that does not exist";
    } catch (const ProcessError& e) {
        EXPECT_NE(std::string(e.what()).find("velqo-no-such-program-here"), std::string::npos)
            << e.what();
    }
}

TEST(WindowsChildProcess, ArgumentsNoCommandLineCanCarryAreErrors) {
    using namespace std::string_literals;
    const std::string fake = test::utf8_path(test::fake_converter_exe());
    EXPECT_THROW(ChildProcess::start({fake, "a\0b"s}, {}), ProcessError);
    EXPECT_THROW(ChildProcess::start({fake, "\xff\xfe not UTF-8"}, {}), ProcessError);
    EXPECT_THROW(ChildProcess::start({}, {}), ProcessError);
}

TEST(WindowsChildProcess, AbandonedChildGoesOnByItself) {
    const auto log = scratch_file(L"abandoned.log");
    unsigned long pid = 0;
    {
        ScopedEnv log_env(L"VELQO_FAKE_LOG", log.wstring());
        auto child = start_fake(L"progress");
        std::string out;
        while (out.find('\r') == std::string::npos) {
            ASSERT_NE(child->read_diagnostics(out, 5s), ChildProcess::ReadResult::End);
        }
        pid = std::stoul(test::parse_records(test::read_file(test::utf8_path(log))).at(0));
    }
    // Our end of the pipe is closed; the child is neither killed nor waited for.
    EXPECT_TRUE(test::process_running(pid));
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(h, nullptr);
    TerminateProcess(h, 9);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}

}  // namespace
}  // namespace velqo::platform
