// Windows: the batch's progress on the taskbar button (ITaskbarList3), the system kept
// from sleeping while it converts (SetThreadExecutionState), and at its end, when the
// user is in another window, a notification-area balloon (Windows 10 and 11 show it as
// a toast) with the taskbar button flashing until the window is activated.
//
// The balloon's icon goes again when the balloon times out or is clicked, when the
// window is activated (the status line says it from then on), when the next batch
// starts, and when the program ends.
#include "app/batch_desktop.h"

#include "platform/utf8.h"

#include <windows.h>
// after windows.h, which they build on
#include <shellapi.h>
#include <shobjidl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

namespace velqo {
namespace {

constexpr wchar_t kNoticeWindowClass[] = L"VelqoBatchNotice";
constexpr UINT kNoticeMessage = WM_APP + 1;
constexpr UINT kNoticeIconId = 1;
constexpr int kProgramIconResource = 1;  // packaging/windows/velqo-convert.rc.in
constexpr char kNoticeTitle[] = "格式转换完成";
constexpr char kActivatedCommand[] = "::velqo_batch_desktop_activated";

// The top-level window Windows knows for the Tk toplevel (its wrapper); null before
// it is mapped.
HWND top_level_window(tk::Interp& tcl, const std::string& toplevel) {
    const std::string frame = tcl.try_call({"wm", "frame", toplevel}).value_or("");
    const auto handle = static_cast<std::uintptr_t>(std::strtoull(frame.c_str(), nullptr, 16));
    return reinterpret_cast<HWND>(handle);  // NOLINT(performance-no-int-to-ptr)
}

// The user is in the program: its window, or one of its dialogs, is in front.
bool is_foreground(HWND window) {
    HWND front = GetForegroundWindow();
    return front != nullptr && GetAncestor(front, GA_ROOTOWNER) == window;
}

template <size_t N>
void copy_text(wchar_t (&field)[N], const std::string& utf8) {
    std::wstring wide;
    try {
        wide = platform::utf8_to_wide(utf8);
    } catch (const std::exception&) {
        // Not UTF-8: the field stays empty rather than showing the wrong text.
    }
    wcsncpy(field, wide.c_str(), N - 1);
    field[N - 1] = L'\0';
}

// The taskbar button's progress, created at the first batch; where the shell offers no
// taskbar list, every call does nothing.
class TaskbarProgress {
  public:
    TaskbarProgress() = default;
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;
    ~TaskbarProgress() {
        if (list_ != nullptr)
            list_->Release();
        if (com_started_)
            CoUninitialize();
    }

    void show(HWND window, double percent, bool failed) {
        if (window == nullptr || !ready())
            return;
        const TBPFLAG state = failed ? TBPF_ERROR : TBPF_NORMAL;
        if (state != shown_) {
            list_->SetProgressState(window, state);
            shown_ = state;
        }
        const double clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        list_->SetProgressValue(window, static_cast<ULONGLONG>(std::lround(clamped)), 100);
    }

    void hide(HWND window) {
        if (window == nullptr || list_ == nullptr || shown_ == TBPF_NOPROGRESS)
            return;
        list_->SetProgressState(window, TBPF_NOPROGRESS);
        shown_ = TBPF_NOPROGRESS;
    }

  private:
    // Tried once: a shell without the taskbar list is not asked again each batch.
    bool ready() {
        if (!tried_) {
            tried_ = true;
            create();
        }
        return list_ != nullptr;
    }

    void create() {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        com_started_ = SUCCEEDED(com);
        ITaskbarList3* list = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&list))) ||
            list == nullptr)
            return;
        if (FAILED(list->HrInit())) {
            list->Release();
            return;
        }
        list_ = list;
    }

    ITaskbarList3* list_ = nullptr;
    bool tried_ = false;
    bool com_started_ = false;
    TBPFLAG shown_ = TBPF_NOPROGRESS;
};

// The balloon at the end of a batch, on an icon of the program's own in the
// notification area, answered through a message-only window.
class EndNotice {
  public:
    EndNotice() = default;
    EndNotice(const EndNotice&) = delete;
    EndNotice& operator=(const EndNotice&) = delete;
    ~EndNotice() {
        remove();
        if (receiver_ != nullptr)
            DestroyWindow(receiver_);
    }

    // `owner` is the window that the click on the balloon brings back.
    void show(HWND owner, const std::string& text) {
        remove();
        if (!make_receiver())
            return;
        owner_ = owner;
        NOTIFYICONDATAW icon = icon_data();
        icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        icon.uCallbackMessage = kNoticeMessage;
        icon.hIcon = program_icon();
        copy_text(icon.szTip, kNoticeTitle);
        if (!Shell_NotifyIconW(NIM_ADD, &icon))
            return;  // no notification area
        shown_ = true;
        NOTIFYICONDATAW version = icon_data();
        version.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &version);
        NOTIFYICONDATAW balloon = icon_data();
        balloon.uFlags = NIF_INFO;
        balloon.dwInfoFlags = NIIF_INFO;
        copy_text(balloon.szInfoTitle, kNoticeTitle);
        copy_text(balloon.szInfo, text);
        Shell_NotifyIconW(NIM_MODIFY, &balloon);
    }

    void remove() {
        if (!shown_)
            return;
        NOTIFYICONDATAW icon = icon_data();
        Shell_NotifyIconW(NIM_DELETE, &icon);
        shown_ = false;
    }

  private:
    NOTIFYICONDATAW icon_data() const {
        NOTIFYICONDATAW data = {};
        data.cbSize = sizeof data;
        data.hWnd = receiver_;
        data.uID = kNoticeIconId;
        return data;
    }

    static HICON program_icon() {
        // The small icon's size, so that the shell does not scale the 256 pixel one.
        auto* icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource),
                                IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                GetSystemMetrics(SM_CYSMICON), LR_SHARED);
        return icon != nullptr ? static_cast<HICON>(icon) : LoadIconA(nullptr, IDI_APPLICATION);
    }

    bool make_receiver() {
        if (receiver_ != nullptr)
            return true;
        WNDCLASSEXW window_class = {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &EndNotice::receive;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = kNoticeWindowClass;
        RegisterClassExW(&window_class);  // fails harmlessly once registered
        receiver_ = CreateWindowExW(0, kNoticeWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (receiver_ == nullptr)
            return false;
        SetWindowLongPtrW(receiver_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }

    void bring_back_owner() const {
        if (owner_ == nullptr)
            return;
        if (IsIconic(owner_))
            ShowWindow(owner_, SW_RESTORE);
        SetForegroundWindow(owner_);
    }

    static LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* notice = reinterpret_cast<EndNotice*>(  // NOLINT(performance-no-int-to-ptr)
            GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != kNoticeMessage || notice == nullptr)
            return DefWindowProcW(window, message, wparam, lparam);
        switch (LOWORD(lparam)) {
            case NIN_BALLOONUSERCLICK:
            case NIN_SELECT:
            case NIN_KEYSELECT:
                notice->bring_back_owner();
                notice->remove();
                break;
            case NIN_BALLOONTIMEOUT:
            case NIN_BALLOONHIDE:
                notice->remove();
                break;
            default:
                break;
        }
        return 0;
    }

    HWND receiver_ = nullptr;
    HWND owner_ = nullptr;
    bool shown_ = false;
};

class WindowsBatchDesktop final : public BatchDesktop {
  public:
    WindowsBatchDesktop(tk::Interp& tcl, std::string toplevel)
        : tcl_(tcl), toplevel_(std::move(toplevel)) {
        // The user is back: the window says the rest, so the notice and the flashing go.
        tcl_.define(kActivatedCommand, [this](const tk::Args&) {
            back_in_window();
            return std::string();
        });
        tcl_.try_call({"bind", toplevel_, "<FocusIn>", std::string("+") + kActivatedCommand});
    }

    ~WindowsBatchDesktop() override {
        // The binding stays with the window, so the command stays too, doing nothing.
        tcl_.define(kActivatedCommand, [](const tk::Args&) { return std::string(); });
        allow_sleep();
    }

    void batch_started() override {
        back_in_window();
        taskbar_.show(window(), 0, false);
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        awake_ = true;
    }

    void batch_progressed(double percent, bool failed) override {
        taskbar_.show(window(), percent, failed);
    }

    void batch_ended(const std::string& status, bool converted) override {
        HWND top = window();
        if (converted && top != nullptr && !is_foreground(top)) {
            notice_.show(top, status);
            flash(top);
        }
        taskbar_.hide(top);
        // Last: a system that sleeps the moment it may has the notice out already.
        allow_sleep();
    }

  private:
    HWND window() { return top_level_window(tcl_, toplevel_); }

    void allow_sleep() {
        if (!awake_)
            return;
        SetThreadExecutionState(ES_CONTINUOUS);
        awake_ = false;
    }

    void back_in_window() {
        notice_.remove();
        if (!flashing_)
            return;
        flashing_ = false;
        HWND top = window();
        FLASHWINFO stop = {sizeof stop, top, FLASHW_STOP, 0, 0};
        if (top != nullptr)
            FlashWindowEx(&stop);
    }

    void flash(HWND top) {
        // Until the window comes to the front.
        FLASHWINFO info = {sizeof info, top, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&info);
        flashing_ = true;
    }

    tk::Interp& tcl_;
    std::string toplevel_;
    TaskbarProgress taskbar_;
    EndNotice notice_;
    bool awake_ = false;
    bool flashing_ = false;
};

}  // namespace

std::unique_ptr<BatchDesktop> open_batch_desktop(tk::Interp& tcl, const std::string& toplevel) {
    return std::make_unique<WindowsBatchDesktop>(tcl, toplevel);
}

}  // namespace velqo
