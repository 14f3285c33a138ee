// A stand-in for ffmpeg, built as ffmpeg (ffmpeg.exe on Windows) for the tests and
// the benchmarks. The program under test passes it only ffmpeg's own arguments
// ("-y -i INPUT [-vn] OUTPUT"), so what it does is set by the environment it inherits:
//
//   VELQO_FAKE_MODE  noop (or unset)  exit 0 at once, writing nothing
//                    exit=N     a few diagnostic lines, then exit status N
//                    silent     write nothing, sleep for up to a minute
//                    progress   a progress update (ending in a bare CR) every 20 ms,
//                               for up to a minute
//                    progress-unpaced  progress updates without pause until the
//                               reader goes away
//                    flood=N    N bytes on standard output, N on standard error, exit 0
//                    stdio      report what reading standard input and writing standard
//                               output did, as records on standard error, then exit 0
//                    by-name    as the input's file name says (below)
//                    exclusive  by-name, and first note it in <log dir>/overlaps when
//                               the call started before this one still runs: two
//                               conversions at once; <log dir>/starts gets the wall
//                               clock time of each start (nanoseconds since the epoch)
//                    pass-through  run VELQO_FAKE_REAL (the real ffmpeg) in its place,
//                               with the same arguments (POSIX: exec, same process id);
//                               *hold* first waits as by-name does, *slow* adds -re so
//                               that the input is read at its own speed
//   by-name: *fail* a failure line, exit 1; *silent* silent; *chatty* progress;
//            *quiet-late* standard error closed, exit 3 after 0.3 s; *quiet-stays*
//            standard error closed, then silent; *badutf8* invalid UTF-8 diagnostics;
//            *flood* 2 MB on both streams; *hold* progress until <log dir>/go exists;
//            *slow* progress for about 50 ms; otherwise a few progress lines. Each of
//            these but the first five then writes the output file (empty), exit 0.
//   VELQO_FAKE_LOG   a file to write records into first: the process id, then the
//                    arguments (the program name first)
//   VELQO_FAKE_LOG_DIR  a folder to log each call in: call-<process id>.log holds
//                    records of the process id, this program's own path, "console
//                    window: none" or "console window: shown", then the arguments
//                    (written aside and renamed into place, so a reader never sees half
//                    of it); stdio-<process id> how standard input and output were set
//                    up, a line each; then a line "<process id> <input>" is added to
//                    `calls`, in the order the calls started.
// Records: records.h.
#include "platform/utf8.h"
#include "records.h"
#include "system.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velqo::fake_ffmpeg {
namespace {

namespace fs = std::filesystem;
using test::record;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

fs::path path_of(const std::string& utf8) {
    return platform::path_from_utf8(utf8);
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void append_line(const fs::path& path, const std::string& line) {
    std::ofstream(path, std::ios::binary | std::ios::app) << line + "\n";
}

// The argument after -i; "" when there is none.
std::string input_of(const Strings& argv) {
    std::string input;
    for (size_t i = 1; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-i") {
            input = argv[i + 1];
        }
    }
    return input;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string records_of(const Strings& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        text += record(arg);
    }
    return text;
}

void log_call(const Strings& argv) {
    const std::string pid = std::to_string(process_id());
    if (const std::string log = env("VELQO_FAKE_LOG"); !log.empty()) {
        write_file(path_of(log), record(pid) + records_of(argv));
    }
    const std::string dir = env("VELQO_FAKE_LOG_DIR");
    if (dir.empty()) {
        return;
    }
    std::string setup;
    for (const std::string& line : describe_stdio()) {
        setup += line + "\n";
    }
    write_file(path_of(dir) / ("stdio-" + pid), setup);
    const fs::path log = path_of(dir) / ("call-" + pid + ".log");
    fs::path aside = log;
    aside += ".tmp";
    write_file(aside,
               record(pid) + record(own_path()) + record(console_window()) + records_of(argv));
    std::error_code ignored;
    fs::rename(aside, log, ignored);
    append_line(path_of(dir) / "calls", pid + " " + input_of(argv));
}

// The check of the exclusive mode: the process id of the call that started last is
// kept in <log dir>/running; finding that one still alive means two at once.
void check_alone(const Strings& argv) {
    const fs::path dir = path_of(env("VELQO_FAKE_LOG_DIR"));
    long long previous = 0;
    if (std::ifstream running(dir / "running"); running >> previous) {
        if (process_alive(previous)) {
            append_line(dir / "overlaps", input_of(argv));
        }
    }
    write_file(dir / "running", std::to_string(process_id()) + "\n");
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    append_line(dir / "starts", std::to_string(std::chrono::nanoseconds(since_epoch).count()));
}

int silent() {
    std::this_thread::sleep_for(60s);
    return 0;
}

void progress_for(int updates, std::chrono::milliseconds apart) {
    for (int frame = 1; frame <= updates; ++frame) {
        write_stderr("frame=" + std::to_string(frame) + " fps=25 time=00:00:01.00\r");
        std::this_thread::sleep_for(apart);
    }
}

int progress_unpaced() {
    const std::string line =
        "frame=  120 fps= 60 q=28.0 size=     256kB time=00:00:04.00 bitrate= 524.3kbits/s "
        "speed=2.01x    \r";
    while (write_stderr(line)) {
    }
    return 1;  // the reader went away
}

void flood(size_t bytes) {
    write_stdout(std::string(bytes, 'o'));
    write_stderr(std::string(bytes, 'e'));
}

void hold_until_released() {
    const fs::path go = path_of(env("VELQO_FAKE_LOG_DIR")) / "go";
    while (!fs::exists(go)) {
        write_stderr("frame=   1\r");
        std::this_thread::sleep_for(20ms);
    }
}

bool name_has(const std::string& name, const char* word) {
    return name.find(word) != std::string::npos;
}

// The by-name cases that end without an output file, with their exit status.
std::optional<int> ending_by_name(const std::string& name, const std::string& input) {
    if (name_has(name, "fail")) {
        write_stderr(input + ": Invalid data found when processing input\n");
        return 1;
    }
    if (name_has(name, "silent")) {
        return silent();
    }
    if (name_has(name, "quiet-late")) {
        close_stderr();
        std::this_thread::sleep_for(300ms);
        return 3;
    }
    if (name_has(name, "quiet-stays")) {
        close_stderr();
        return silent();
    }
    if (name_has(name, "chatty")) {
        progress_for(3000, 20ms);
        return 0;
    }
    return std::nullopt;
}

int by_name(const Strings& argv) {
    const std::string input = input_of(argv);
    const std::string name = base_name(input);
    if (const std::optional<int> status = ending_by_name(name, input)) {
        return *status;
    }
    if (name_has(name, "badutf8")) {
        write_stderr("title   : \377\376caf\351\r\n\303(\n");
    } else if (name_has(name, "flood")) {
        flood(2000000);
    } else if (name_has(name, "hold")) {
        hold_until_released();
    } else if (name_has(name, "slow")) {
        progress_for(5, 10ms);
    } else {
        write_stderr("frame=    1\rframe=    2\r\nvideo:1kB audio:1kB\n");
    }
    if (argv.size() > 1) {
        write_file(path_of(argv.back()), "");
    }
    return 0;
}

int pass_through(const Strings& argv) {
    const std::string name = base_name(input_of(argv));
    if (name_has(name, "hold")) {
        hold_until_released();
    }
    Strings real = {env("VELQO_FAKE_REAL")};
    if (name_has(name, "slow")) {
        real.emplace_back("-re");
    }
    real.insert(real.end(), argv.begin() + 1, argv.end());
    exec_program(real);
    write_stderr("cannot run the real converter " + real[0] + "\n");
    return 127;
}

int report_stdio() {
    std::string reports;
    for (const std::string& line : describe_stdio()) {
        reports += record(line);
    }
    write_stderr(reports);
    return 0;
}

bool starts_with(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

}  // namespace

int run(const Strings& argv) {
    log_call(argv);
    const std::string mode = env("VELQO_FAKE_MODE");
    if (starts_with(mode, "exit=")) {
        write_stderr("ffmpeg version fake\r\nInput #0, from 'x':\n  Duration: 00:00:01.00\r\n");
        return std::stoi(mode.substr(5));
    }
    if (starts_with(mode, "flood=")) {
        flood(std::stoul(mode.substr(6)));
        return 0;
    }
    if (mode == "silent") {
        return silent();
    }
    if (mode == "progress") {
        progress_for(3000, 20ms);
        return 0;
    }
    if (mode == "progress-unpaced") {
        return progress_unpaced();
    }
    if (mode == "stdio") {
        return report_stdio();
    }
    if (mode == "exclusive") {
        check_alone(argv);
    }
    if (mode == "by-name" || mode == "exclusive") {
        return by_name(argv);
    }
    if (mode == "pass-through") {
        return pass_through(argv);
    }
    return 0;
}

}  // namespace velqo::fake_ffmpeg
