// Runs the program's own batch (convert_files, the worker's loop) with whatever
// ffmpeg.exe it finds (beside this program first, as velqo-convert.exe looks), for a
// test that drives it under wine and judges the outputs with Linux's tools. Output
// lines, UTF-8:
//   ARGS <argument>\t<argument>...   the converter's argument vector, once per input
//   REPORT <line>                    what the batch prints for a failed file
//   PROGRESS <percent>               after each file
//   STATUS <the status the batch ends with>
//   LEFT <n>                         its ffmpeg.exe children still running (stop)
//
//   FORMAT <format> <audio|video>    (formats: the program's formats, in menu order)
//
//   bundled_convert.exe formats
//   bundled_convert.exe convert FORMAT OUT_DIR INPUT...
//       the inputs as one batch
//   bundled_convert.exe stop FORMAT OUT_DIR INPUT
//       the input as a batch, Stop once the converter has been running for a second
#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion.h"
#include "convert/convert_files.h"
#include "convert/formats.h"
#include "platform/utf8.h"

namespace {

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Only this program's children: other tests' converters may share the wine prefix.
int running_converters() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        count += entry.th32ParentProcessID == GetCurrentProcessId() &&
                         _wcsicmp(entry.szExeFile, L"ffmpeg.exe") == 0
                     ? 1
                     : 0;
    }
    CloseHandle(snapshot);
    return count;
}

velqo::FileConverter::Hooks printing_hooks() {
    velqo::FileConverter::Hooks hooks;
    hooks.show_status = [](const std::string&) {};
    hooks.report = [](const std::string& line) { print_line("REPORT " + line); };
    hooks.start_child = [](const std::vector<std::string>& argv,
                           velqo::platform::ChildOptions options) {
        std::string line = "ARGS";
        for (const std::string& arg : argv) {
            line += (&arg == &argv.front() ? " " : "\t") + arg;
        }
        print_line(line);
        return velqo::platform::ChildProcess::start(argv, options);
    };
    return hooks;
}

// The inputs as the worker converts a batch; the batch's end is printed.
void run_batch(const std::string& fmt, const std::string& out_dir,
               const std::vector<std::string>& inputs, const velqo::StopFlag& stop) {
    const velqo::InputGuard guard(inputs);
    velqo::FileConverter converter(fmt, out_dir, stop, guard, printing_hooks());
    char percent[32];
    const velqo::BatchEnd end =
        velqo::convert_files(inputs, converter, stop, [&](double done, std::size_t /*failed*/) {
            std::snprintf(percent, sizeof percent, "%g", done);
            print_line(std::string("PROGRESS ") + percent);
        });
    print_line("STATUS " + end.status);
}

int stop_one(const std::string& fmt, const std::string& out_dir, const std::string& input) {
    velqo::StopFlag stop;
    std::thread worker([&] { run_batch(fmt, out_dir, {input}, stop); });
    // Stop when a user would: while the converter works.
    for (int tries = 0; tries < 600 && running_converters() == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop.set();
    worker.join();
    print_line("LEFT " + std::to_string(running_converters()));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(velqo::platform::wide_to_utf8(argv[i]));
    }
    if (args.size() == 1 && args[0] == "formats") {
        for (std::string_view fmt : velqo::output_formats) {
            print_line("FORMAT " + std::string(fmt) +
                       (velqo::is_audio_format(fmt) ? " audio" : " video"));
        }
        return 0;
    }
    if (args.size() >= 4 && args[0] == "convert") {
        run_batch(args[1], args[2], {args.begin() + 3, args.end()}, velqo::StopFlag());
        return 0;
    }
    if (args.size() == 4 && args[0] == "stop") {
        return stop_one(args[1], args[2], args[3]);
    }
    std::fputs("usage: bundled_convert.exe formats | convert|stop FORMAT OUT_DIR INPUT...\n",
               stderr);
    return 2;
}
