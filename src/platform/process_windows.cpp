// Windows side of ChildProcess: CreateProcessW with a quoted UTF-16 command line, the
// null device as standard input and output, standard error on an anonymous pipe.
#ifdef _WIN32

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/program_folder_windows.h"
#include "platform/program_search.h"
#include "platform/utf8.h"

#include <windows.h>

namespace velqo::platform {

namespace {

// TerminateProcess makes this the child's exit status, so a killed child is never
// mistaken for one that succeeded.
constexpr UINT killed_exit_code = 1;

// How often a silent pipe is looked at again while read_diagnostics waits.
constexpr DWORD pipe_poll_ms = 5;

// Caps a single ReadFile at 64 KiB. With 100000 bytes waiting, read_available takes 65536 now and
// leaves the rest for the next call.
constexpr DWORD pipe_read_chunk = 64 * 1024;

// Owns one kernel handle and closes it once. A move hands the handle over and leaves the source
// empty, and copying is deleted, so no handle is closed twice or leaked when a later step throws.
class Handle {
  public:
    Handle() = default;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE while other calls return null. Both
    // become null here, so one bool test catches either.
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() noexcept {
        if (h_ != nullptr) {
            CloseHandle(h_);
            h_ = nullptr;
        }
    }

  private:
    HANDLE h_ = nullptr;
};

// Asks Windows for the text of an error code in a buffer that Windows allocates, which is why the
// pointer-to-pointer cast and LocalFree are needed. It then strips the trailing line break and
// spaces, and falls back to the bare number when there is no text or the text won't convert.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = len > 0 ? std::wstring(buffer, len) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "system error " + std::to_string(code);
    }
    try {
        return wide_to_utf8(text);
    } catch (const std::exception&) {
        return "system error " + std::to_string(code);
    }
}

[[noreturn]] void throw_last_error(const std::string& context) {
    // The code is read before anything else runs, because building the message calls into Windows
    // and could overwrite the thread's last error.
    const DWORD code = GetLastError();
    throw ProcessError(context + ": " + system_message(code));
}

// The handle is inheritable so it can be handed to the child as standard input or output. The
// Handle constructor turns a failed open into null for the check below.
Handle open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        throw_last_error("cannot open the null device");
    }
    return h;
}

struct DiagnosticPipe {
    Handle read_end;   // stays with us, never inherited
    Handle write_end;  // the child's standard error
};

// Both ends are created inheritable, and then only the read end is switched back, so only the
// write end can reach the child. Both ends are wrapped in Handles before that second step, so if
// it throws, both are closed.
DiagnosticPipe open_diagnostic_pipe() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        throw_last_error("cannot create a pipe");
    }
    DiagnosticPipe pipe{Handle(read_end), Handle(write_end)};
    if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
        throw_last_error("cannot create a pipe");
    }
    return pipe;
}

// Restricts inheritance to exactly the child's three standard handles, so that a
// child started on another thread at the same moment gets none of them either.
class InheritList {
  public:
    explicit InheritList(std::initializer_list<HANDLE> handles)
        : handles_(handles.begin(), handles.end()) {
        SIZE_T size = 0;
        // This first call only reports the size the list needs and fails by design, so its result
        // is not checked.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = attributes();
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            throw_last_error("cannot prepare the child's handles");
        }
        initialised_ = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            throw_last_error("cannot prepare the child's handles");
        }
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (initialised_) {
            DeleteProcThreadAttributeList(attributes());
        }
    }

    LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

  private:
    std::vector<HANDLE> handles_;  // must outlive the attribute list that points at it
    std::vector<char> storage_;
    bool initialised_ = false;
};

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// PATH as it stands now; "" when it is unset or too long for Windows to hand over.
std::wstring path_variable() {
    // 32768 characters is the most an environment variable can hold, terminator included. When
    // PATH is longer, the call returns the size it would need, which is not less than the buffer,
    // so the text is dropped. When PATH is unset, the call returns 0.
    std::wstring path(32768, L'\0');
    const DWORD len =
        GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    path.resize(len < path.size() ? len : 0);
    return path;
}

std::wstring command_line_for(const std::vector<std::string>& argv) {
    try {
        return utf8_to_wide(windows_command_line(argv));
    } catch (const std::exception& e) {
        throw ProcessError(e.what());
    }
}

std::wstring program_name(const std::vector<std::string>& argv) {
    try {
        return utf8_to_wide(argv.front());
    } catch (const std::exception& e) {
        throw ProcessError(e.what());
    }
}

class WindowsChildProcess final : public ChildProcess {
  public:
    WindowsChildProcess(Handle process, Handle diagnostics)
        : process_(std::move(process)), diagnostics_(std::move(diagnostics)) {}

    // Polls with PeekNamedPipe instead of blocking in ReadFile, so the timeout holds. Once the
    // pipe has ended or failed, diagnostics_ is empty and every later call returns End at once. A
    // zero timeout makes one check and returns Timeout if nothing is waiting.
    ReadResult read_diagnostics(std::string& out, std::chrono::milliseconds timeout) override {
        if (!diagnostics_) {
            return ReadResult::End;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(diagnostics_.get(), nullptr, 0, nullptr, &available, nullptr)) {
                return end_or_throw();
            }
            if (available > 0) {
                return read_available(out, available);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return ReadResult::Timeout;
            }
            // Never sleeps longer than pipe_poll_ms or past the deadline. With 12 ms left it
            // sleeps about 5, 5 and then 2 before returning Timeout.
            Sleep(static_cast<DWORD>(std::min<long long>(left.count(), pipe_poll_ms)));
        }
    }

    bool has_exited() override { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

    bool wait_for_exit(std::chrono::milliseconds timeout) override {
        return WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) ==
               WAIT_OBJECT_0;
    }

    // The result is ignored, which is what lets kill be noexcept.
    void kill() noexcept override { TerminateProcess(process_.get(), killed_exit_code); }

    // Blocks until the child ends, then returns its exit status as an int. A child ended by kill
    // gives 1.
    int wait() override {
        if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
            throw_last_error("cannot wait for the child");
        }
        DWORD status = 0;
        if (!GetExitCodeProcess(process_.get(), &status)) {
            throw_last_error("cannot read the child's exit status");
        }
        return static_cast<int>(status);
    }

  private:
    // A pipe whose writers are all gone reports ERROR_BROKEN_PIPE: that is the end.
    ReadResult end_or_throw() {
        // The error is read before reset(), because its CloseHandle could change the last error.
        // The pipe is dropped on either outcome, so it is never read again.
        const DWORD code = GetLastError();
        diagnostics_.reset();
        if (code == ERROR_BROKEN_PIPE) {
            return ReadResult::End;
        }
        throw ProcessError("cannot read the child's diagnostics: " + system_message(code));
    }

    ReadResult read_available(std::string& out, DWORD available) {
        // Only as much as PeekNamedPipe saw is requested, so the read does not wait. out grows
        // first so the bytes land after what it already holds, then shrinks to what actually
        // arrived. For example, 10 bytes held and 100 waiting gives 110, or less if got is
        // smaller.
        const DWORD want = std::min(available, pipe_read_chunk);
        const size_t old_size = out.size();
        out.resize(old_size + want);
        DWORD got = 0;
        const BOOL ok = ReadFile(diagnostics_.get(), out.data() + old_size, want, &got, nullptr);
        out.resize(old_size + got);
        if (!ok) {
            return end_or_throw();
        }
        return ReadResult::Data;
    }

    Handle process_;
    Handle diagnostics_;
};

}  // namespace

// The order of steps matters. The command line is converted before any handle opens, and every
// handle sits in a Handle or an InheritList, so a throw at any later step closes whatever was
// already opened.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  ChildOptions options) {
    std::wstring command_line = command_line_for(argv);
    Handle null_in = open_null_device(GENERIC_READ);
    Handle null_out = open_null_device(GENERIC_WRITE);
    DiagnosticPipe pipe = open_diagnostic_pipe();
    // Only these three handles go to the child, even though bInheritHandles below is TRUE; the
    // list needs that flag to take effect.
    InheritList inherit{null_in.get(), null_out.get(), pipe.write_end.get()};

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in.get();
    startup.StartupInfo.hStdOutput = null_out.get();
    startup.StartupInfo.hStdError = pipe.write_end.get();
    startup.lpAttributeList = inherit.attributes();

    // The program is found here (find_program), not by CreateProcessW's own search,
    // which would look in the current folder.
    const std::wstring program =
        find_program(program_name(argv), program_folder(), path_variable(), is_file);
    if (program.empty()) {
        // Sets a real error code so that throw_last_error reports the system's file-not-found
        // text.
        SetLastError(ERROR_FILE_NOT_FOUND);
        throw_last_error("cannot start " + argv.front());
    }
    PROCESS_INFORMATION info{};
    // EXTENDED_STARTUPINFO_PRESENT tells CreateProcessW that the startup block carries the
    // attribute list. The command line is passed as writable data because CreateProcessW may
    // modify it.
    const DWORD creation_flags = options.hide_console ? CREATE_NO_WINDOW : 0;
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
        throw_last_error("cannot start " + argv.front());
    }
    // The thread handle is not used, so it is closed at once. The process handle goes to the
    // returned object.
    CloseHandle(info.hThread);
    // Our copy of the write end must go, or the pipe would never report its end.
    pipe.write_end.reset();
    return std::make_unique<WindowsChildProcess>(Handle(info.hProcess), std::move(pipe.read_end));
}

}  // namespace velqo::platform

#endif
