// Locating the test children and steering them, for the Windows tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "child_io.h"
#include "files.h"
#include "platform/process.h"
#include "process_state.h"
#include "scoped_env.h"
#include "waits.h"

namespace velqo::test {

// The folder of the running test program; the test children are built next to it,
// the fake converter in its own fake-bin subfolder so that PATH can pick it.
inline std::filesystem::path test_program_dir() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD len = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return std::filesystem::path(std::wstring(buffer, len)).parent_path();
}

inline std::string utf8_path(const std::filesystem::path& p) {
    return to_utf8(p.wstring());
}

inline std::filesystem::path echo_args_exe() {
    return test_program_dir() / L"echo_args.exe";
}
inline std::filesystem::path fake_bin_dir() {
    return test_program_dir() / L"fake-bin";
}
inline std::filesystem::path fake_converter_exe() {
    return fake_bin_dir() / L"ffmpeg.exe";
}

// Reads the child's diagnostics until the stream ends; gives up after `limit` (wine
// starting many children at once on a loaded machine can take far longer than one).
inline std::string drain_diagnostics(platform::ChildProcess& child,
                                     std::chrono::milliseconds limit = kStuck) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.read_diagnostics(out, std::chrono::milliseconds(100)) ==
            platform::ChildProcess::ReadResult::End) {
            break;
        }
    }
    return out;
}

}  // namespace velqo::test
