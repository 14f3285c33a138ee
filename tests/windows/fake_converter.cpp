// Test child standing in for the converter, built as ffmpeg.exe. What it does is set
// by the environment, which it inherits from the test:
//   VELQO_FAKE_MODE  exit=N     a few diagnostic lines, then exit status N
//                    silent     write nothing, sleep for up to a minute
//                    progress   a progress update (ending in a bare CR) every 20 ms
//                    flood=N    N bytes of diagnostics, then exit 0
//                    stdio      report what reading standard input and writing
//                               standard output did, then exit 0
//                    by-name    as the input's file name says: *fail* exit status 1,
//                               *chatty* progress, *silent* silent, otherwise a few
//                               lines and exit status 0
//   VELQO_FAKE_LOG   a file to write records into first: the process id, then the
//                    arguments as the C runtime split them
//   VELQO_FAKE_LOG_DIR  a folder to write the same into, one file per call
//                    (call-<process id>.log), after the process id this program's own
//                    path and "console window: none" or "console window: shown"
#include <string>

#include "child_io.h"

namespace {

using velqo::test::record;
using velqo::test::to_utf8;
using velqo::test::write_all;

std::wstring env(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD len = GetEnvironmentVariableW(name, buffer, 4096);
    return len > 0 && len < 4096 ? std::wstring(buffer, len) : std::wstring();
}

void write_log(const std::wstring& path, int argc, wchar_t** argv) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string text = record(std::to_string(GetCurrentProcessId()));
    for (int i = 0; i < argc; ++i) {
        text += record(to_utf8(argv[i]));
    }
    write_all(file, text);
    CloseHandle(file);
}

// The file a logging call writes to VELQO_FAKE_LOG_DIR: its records, then renamed into
// place so that a reader never sees half of it.
void write_call_log(const std::wstring& dir, int argc, wchar_t** argv) {
    const std::wstring name = dir + L"\\call-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW((name + L".tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    wchar_t self[32768];
    const DWORD self_len = GetModuleFileNameW(nullptr, self, 32768);
    std::string text = record(std::to_string(GetCurrentProcessId()));
    text += record(to_utf8(std::wstring(self, self_len)));
    text +=
        record(GetConsoleWindow() == nullptr ? "console window: none" : "console window: shown");
    for (int i = 0; i < argc; ++i) {
        text += record(to_utf8(argv[i]));
    }
    write_all(file, text);
    CloseHandle(file);
    MoveFileW((name + L".tmp").c_str(), (name + L".log").c_str());
}

// The mode a by-name call takes from its input (the argument after -i).
std::wstring mode_by_name(int argc, wchar_t** argv) {
    std::wstring input;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"-i") {
            input = argv[i + 1];
        }
    }
    const std::wstring name = input.substr(input.find_last_of(L"\\/") + 1);
    if (name.find(L"fail") != std::wstring::npos) {
        return L"exit=1";
    }
    if (name.find(L"chatty") != std::wstring::npos) {
        return L"progress";
    }
    if (name.find(L"silent") != std::wstring::npos) {
        return L"silent";
    }
    return L"exit=0";
}

void diagnose(const std::string& text) {
    write_all(GetStdHandle(STD_ERROR_HANDLE), text);
}

int report_stdio() {
    char byte = 0;
    DWORD got = 0;
    const BOOL read_ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
    diagnose(record(read_ok && got == 0 ? "stdin: end" : "stdin: not at end"));
    DWORD written = 0;
    const BOOL write_ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "x", 1, &written, nullptr);
    diagnose(record(write_ok && written == 1 ? "stdout: writable" : "stdout: not writable"));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring log = env(L"VELQO_FAKE_LOG");
    if (!log.empty()) {
        write_log(log, argc, argv);
    }
    const std::wstring log_dir = env(L"VELQO_FAKE_LOG_DIR");
    if (!log_dir.empty()) {
        write_call_log(log_dir, argc, argv);
    }
    std::wstring mode = env(L"VELQO_FAKE_MODE");
    if (mode == L"by-name") {
        mode = mode_by_name(argc, argv);
    }
    if (mode.rfind(L"exit=", 0) == 0) {
        diagnose("ffmpeg version fake\r\nInput #0, from 'x':\n  Duration: 00:00:01.00\r\n");
        return std::stoi(mode.substr(5));
    }
    if (mode == L"silent") {
        Sleep(60 * 1000);
        return 0;
    }
    if (mode == L"progress") {
        for (int frame = 0; frame < 3000; ++frame) {
            diagnose("frame=" + std::to_string(frame) + " fps=25 time=00:00:01.00\r");
            Sleep(20);
        }
        return 0;
    }
    if (mode.rfind(L"flood=", 0) == 0) {
        diagnose(std::string(std::stoul(mode.substr(6)), 'x'));
        return 0;
    }
    if (mode == L"stdio") {
        return report_stdio();
    }
    return 0;
}
