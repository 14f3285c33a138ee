#include "platform/utf8.h"
#include "system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace velqo::fake_ffmpeg {
namespace {

bool write_all(HANDLE h, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

std::string env(const char* name) {
    const std::wstring wide_name = platform::utf8_to_wide(name);
    // With a buffer too short, Windows reports the length with its terminating null.
    std::wstring value(GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0), L'\0');
    if (value.empty()) {
        return {};
    }
    value.resize(
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size())));
    return platform::wide_to_utf8(value);
}

long long process_id() {
    return GetCurrentProcessId();
}

std::string own_path() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return platform::wide_to_utf8(self);
}

std::string console_window() {
    return GetConsoleWindow() == nullptr ? "console window: none" : "console window: shown";
}

// Reads a byte and writes one: a standard input that is not at its end would block
// a converter that asks it (ffmpeg does, for its keys).
std::vector<std::string> describe_stdio() {
    char byte = 0;
    DWORD got = 0;
    const BOOL read_ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr);
    DWORD written = 0;
    const BOOL write_ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "x", 1, &written, nullptr);
    return {read_ok && got == 0 ? "stdin: end" : "stdin: not at end",
            write_ok && written == 1 ? "stdout: writable" : "stdout: not writable"};
}

bool process_alive(long long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) {
        return false;
    }
    const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

bool write_stderr(const std::string& bytes) {
    return write_all(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

bool write_stdout(const std::string& bytes) {
    return write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void close_stderr() {
    CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
}

// Windows has no exec: the caller reports that it could not run the program.
void exec_program(const std::vector<std::string>&) {}

}  // namespace velqo::fake_ffmpeg

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(velqo::platform::wide_to_utf8(argv[i]));
    }
    return velqo::fake_ffmpeg::run(args);
}
