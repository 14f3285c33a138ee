// A stand-in for the shell's taskbar list (CLSID_TaskbarList), for the tests of the
// batch on the desktop: registered for that class in a wine prefix of the test's own,
// it is loaded into velqo-convert.exe when the program asks for the taskbar, and
// writes one line for each call into the file named by VELQO_DESKTOP_LOG:
//
//   taskbar SetProgressState NORMAL|ERROR|NOPROGRESS|... <window>
//   taskbar SetProgressValue <completed> <total> <window>
//   execution state 0x<flags>
//   converter started                        (CreateProcessW)
//   notify ADD|MODIFY|DELETE|SETVERSION <answer> [title=... text=... flags=0x...]
//   flash 0x<flags> <window>
//
// <window> is "top-level <title>" for a top-level window, "child" otherwise; <answer>
// is what the notification area answered (1: it took the icon or the balloon). The
// calls other than the taskbar's are observed by patching the program's own import
// table when the class is first asked for, and passed on to Windows.
//
// With VELQO_TASKBAR_REFUSE set, the class is refused (CLASS_E_CLASSNOTAVAILABLE), as
// on a Windows without a taskbar list; the line "taskbar refused" says it was asked.
#include "platform/com_object_windows.h"

#include <windows.h>
// after windows.h, which they build on
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using velqo::platform::ComObject;

std::string utf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return "";
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size - 1));
    return text;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

// One whole line per write, appended: the worker's calls and the UI thread's interleave
// without tearing.
void log_line(const std::string& line) {
    wchar_t path[MAX_PATH * 4];
    if (GetEnvironmentVariableW(L"VELQO_DESKTOP_LOG", path, MAX_PATH * 4) == 0)
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string whole = line + "\n";
    DWORD written = 0;
    WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    CloseHandle(file);
}

std::string window_name(HWND window) {
    if (window == nullptr || GetAncestor(window, GA_ROOT) != window)
        return "child";
    wchar_t title[512] = L"";
    GetWindowTextW(window, title, 512);
    return "top-level " + utf8(title);
}

const char* state_name(TBPFLAG state) {
    switch (state) {
        case TBPF_NOPROGRESS:
            return "NOPROGRESS";
        case TBPF_INDETERMINATE:
            return "INDETERMINATE";
        case TBPF_NORMAL:
            return "NORMAL";
        case TBPF_ERROR:
            return "ERROR";
        case TBPF_PAUSED:
            return "PAUSED";
    }
    return "?";
}

// --- The calls other than the taskbar's, seen in the program's import table ----------

using SetThreadExecutionStateFn = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);
using CreateProcessWFn = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                       LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                       LPSTARTUPINFOW, LPPROCESS_INFORMATION);
using ShellNotifyIconWFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
using FlashWindowExFn = BOOL(WINAPI*)(PFLASHWINFO);

SetThreadExecutionStateFn real_set_execution_state = nullptr;
CreateProcessWFn real_create_process = nullptr;
ShellNotifyIconWFn real_notify_icon = nullptr;
FlashWindowExFn real_flash = nullptr;

EXECUTION_STATE WINAPI set_execution_state(EXECUTION_STATE flags) {
    log_line("execution state " + hex(flags));
    return real_set_execution_state(flags);
}

BOOL WINAPI create_process(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process,
                           LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID env,
                           LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
    log_line("converter started");
    return real_create_process(application, command_line, process, thread, inherit, flags, env,
                               folder, startup, info);
}

const char* notify_name(DWORD message) {
    switch (message) {
        case NIM_ADD:
            return "ADD";
        case NIM_MODIFY:
            return "MODIFY";
        case NIM_DELETE:
            return "DELETE";
        case NIM_SETVERSION:
            return "SETVERSION";
        default:
            return "OTHER";
    }
}

BOOL WINAPI notify_icon(DWORD message, PNOTIFYICONDATAW data) {
    const BOOL answer = real_notify_icon(message, data);
    std::string line = std::string("notify ") + notify_name(message) + " " + std::to_string(answer);
    if (data != nullptr && (data->uFlags & NIF_INFO) != 0)
        line += " title=" + utf8(data->szInfoTitle) + " text=" + utf8(data->szInfo) +
                " flags=" + hex(data->dwInfoFlags);
    if (data != nullptr && (data->uFlags & NIF_ICON) != 0)
        line += std::string(" icon=") + (data->hIcon != nullptr ? "yes" : "none");
    log_line(line);
    return answer;
}

BOOL WINAPI flash(PFLASHWINFO info) {
    log_line("flash " + hex(info->dwFlags) + " " + window_name(info->hwnd));
    return real_flash(info);
}

struct Hook {
    const char* name;
    void* replacement;
    void** original;
};

// Points the main module's import of each hooked function at its replacement.
void patch_imports() {
    static const Hook hooks[] = {
        {"SetThreadExecutionState", reinterpret_cast<void*>(&set_execution_state),
         reinterpret_cast<void**>(&real_set_execution_state)},
        {"CreateProcessW", reinterpret_cast<void*>(&create_process),
         reinterpret_cast<void**>(&real_create_process)},
        {"Shell_NotifyIconW", reinterpret_cast<void*>(&notify_icon),
         reinterpret_cast<void**>(&real_notify_icon)},
        {"FlashWindowEx", reinterpret_cast<void*>(&flash), reinterpret_cast<void**>(&real_flash)},
    };
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         module->Name != 0; ++module) {
        if (module->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* by_name =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Hook& hook : hooks) {
                if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), hook.name) != 0)
                    continue;
                DWORD was = 0;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                               &was);
                *hook.original = reinterpret_cast<void*>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            }
        }
    }
}

// --- The taskbar list -----------------------------------------------------------------

class RecordingTaskbar final : public ComObject<ITaskbarList3> {
  public:
    HRESULT STDMETHODCALLTYPE HrInit() override {
        log_line("taskbar HrInit");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed,
                                               ULONGLONG total) override {
        log_line("taskbar SetProgressValue " + std::to_string(completed) + " " +
                 std::to_string(total) + " " + window_name(window));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG state) override {
        log_line(std::string("taskbar SetProgressState ") + state_name(state) + " " +
                 window_name(window));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }

  private:
    bool answers_to(REFIID iid) const override {
        return IsEqualIID(iid, __uuidof(ITaskbarList)) ||
               IsEqualIID(iid, __uuidof(ITaskbarList2)) || IsEqualIID(iid, __uuidof(ITaskbarList3));
    }
};

class Factory final : public ComObject<IClassFactory> {
  public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* taskbar = new RecordingTaskbar;
        const HRESULT answer = taskbar->QueryInterface(iid, object);
        taskbar->Release();
        return answer;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    bool answers_to(REFIID iid) const override { return IsEqualIID(iid, IID_IClassFactory); }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    static const bool patched = (patch_imports(), true);
    (void)patched;
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (GetEnvironmentVariableW(L"VELQO_TASKBAR_REFUSE", nullptr, 0) != 0) {
        log_line("taskbar refused");
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    if (!IsEqualCLSID(clsid, CLSID_TaskbarList))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    const HRESULT answer = factory->QueryInterface(iid, object);
    factory->Release();
    return answer;
}

// Never unloaded: the program's import table points into this module.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
