// Linux: the batch outside the window, over D-Bus with sd-bus, served from Tcl's event
// loop by the bus bridge; every call is asynchronous, so nothing waits for a bus.
//   - taskbar progress: the com.canonical.Unity.LauncherEntry Update signal for the
//     program's desktop entry, which KDE Plasma's task manager and GNOME's docks read;
//   - no suspend: the desktop portal's Inhibit (suspend and logout) while the batch
//     converts, its request closed at the end; without a portal, logind's sleep
//     inhibitor on the system bus, held as a file descriptor for the batch. Both go by
//     themselves when the program ends: the portal drops the requests of a connection
//     that leaves, logind an inhibitor whose descriptor is closed;
//   - the end notice: the portal's Notification, else org.freedesktop.Notifications,
//     and the X11 urgency hint on the window until it is activated.
// The buses are opened at the first batch, not at start-up. Where a bus or a service
// is missing, the call's error reply is the only answer, and it is dropped.
#include "app/batch_desktop.h"

#include "platform/bus_bridge.h"
#include "platform/desktop_buses.h"
#include "platform/sd_bus_handles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <tk.h>
#include <unistd.h>

#include <list>
#include <memory>
#include <string>

namespace velqo {
namespace {

using platform::Bus;
using platform::BusBridge;
using platform::open_session_bus;
using platform::open_system_bus;
using platform::Slot;

// The desktop entry as installed (packaging/example.velqo.convert.desktop): docks and task
// managers find the window's entry by its file name.
constexpr char kDesktopEntry[] = "application://example.velqo.convert.desktop";
constexpr char kDesktopEntryId[] = "example.velqo.convert";
constexpr char kLauncherPath[] = "/com/canonical/unity/launcherentry/velqo_convert";
constexpr char kLauncherEntry[] = "com.canonical.Unity.LauncherEntry";

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalInhibit[] = "org.freedesktop.portal.Inhibit";
constexpr char kPortalNotification[] = "org.freedesktop.portal.Notification";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
// The portal's Inhibit flags: 1 logout, 2 user switch, 4 suspend, 8 idle.
constexpr uint32_t kInhibitLogoutAndSuspend = 1 | 4;

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";

constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";

constexpr char kWho[] = "velqo-convert";
constexpr char kWhy[] = "正在转换文件";
constexpr char kNoticeTitle[] = "格式转换完成";

// One bus, opened when first wanted, served by the bridge until it breaks.
class Connection {
  public:
    using Opener = Bus (*)();
    explicit Connection(Opener open) : open_(open) {}

    // The bus, or null when there is none (or it broke).
    sd_bus* get() {
        if (!tried_) {
            tried_ = true;
            bus_ = open_();
            if (bus_)
                bridge_ = std::make_unique<BusBridge>(bus_.get());
        }
        return bridge_ && bridge_->is_open() ? bus_.get() : nullptr;
    }
    void sent() {
        if (bridge_)
            bridge_->sent();
    }

    // Queues a call of member; its reply goes to on_reply with data, and `pending`
    // holds the call until then (null: the call is left to itself). False when there is
    // no bus or the call could not be queued.
    template <typename... Args>
    bool call(Slot* pending, const char* destination, const char* path, const char* interface,
              const char* member, sd_bus_message_handler_t on_reply, void* data, const char* types,
              Args... args) {
        sd_bus* bus = get();
        if (bus == nullptr)
            return false;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_method_async(bus, pending != nullptr ? &slot : nullptr, destination, path,
                                     interface, member, on_reply, data, types, args...) < 0)
            return false;
        if (pending != nullptr)
            pending->reset(slot);
        sent();
        return true;
    }

  private:
    Opener open_;
    bool tried_ = false;
    Bus bus_;
    std::unique_ptr<BusBridge> bridge_;
};

// A hint that the window wants attention (ICCCM's XUrgencyHint), on the wrapper
// window Tk keeps between the toplevel and the window manager.
class UrgencyHint {
  public:
    UrgencyHint(tk::Interp& tcl, const std::string& toplevel) : tcl_(tcl), toplevel_(toplevel) {}

    void set(bool urgent) {
        Display* display = nullptr;
        const Window wrapper = wrapper_window(display);
        if (wrapper == 0)
            return;
        XWMHints* hints = XGetWMHints(display, wrapper);
        XWMHints fresh{};
        XWMHints* changed = hints != nullptr ? hints : &fresh;
        if (urgent)
            changed->flags |= XUrgencyHint;
        else
            changed->flags &= ~XUrgencyHint;
        XSetWMHints(display, wrapper, changed);
        XFlush(display);
        if (hints != nullptr)
            XFree(hints);
        urgent_ = urgent;
    }
    bool urgent() const { return urgent_; }

  private:
    Window wrapper_window(Display*& display) const {
        Tk_Window main = Tk_MainWindow(tcl_.raw());
        if (main == nullptr)
            return 0;
        Tk_Window top = Tk_NameToWindow(tcl_.raw(), toplevel_.c_str(), main);
        if (top == nullptr || Tk_WindowId(top) == 0)
            return 0;
        display = Tk_Display(top);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, Tk_WindowId(top), &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        return parent == root ? Tk_WindowId(top) : parent;
    }

    tk::Interp& tcl_;
    std::string toplevel_;
    bool urgent_ = false;
};

// A method reply's arguments; false for an error reply or one with other arguments.
template <typename... Out>
bool read_reply(sd_bus_message* reply, const char* types, Out*... out) {
    return !sd_bus_message_is_method_error(reply, nullptr) &&
           sd_bus_message_read(reply, types, out...) >= 0;
}

class LinuxDesktop;

// What keeps one batch from suspending the machine: the portal's request, else logind's
// descriptor. The answer may come after the batch ended; it is then given back at once.
struct Inhibitor {
    LinuxDesktop* desktop = nullptr;
    bool ended = false;
    bool waiting = false;
    std::string request;  // the portal's request object
    int fd = -1;          // logind's inhibitor
    Slot call;
};

class LinuxDesktop final : public BatchDesktop {
  public:
    LinuxDesktop(tk::Interp& tcl, std::string toplevel)
        : tcl_(tcl),
          toplevel_(std::move(toplevel)),
          session_(open_session_bus),
          system_(open_system_bus),
          urgency_(tcl_, toplevel_) {
        // Activating the window takes its urgency away, as window managers expect.
        const std::string command = "::velqo_batch_desktop_activated";
        tcl_.define(command, [this](const tk::Args&) {
            if (urgency_.urgent())
                urgency_.set(false);
            return std::string();
        });
        tcl_.try_call({"bind", toplevel_, "<FocusIn>", "+" + command});
    }

    void batch_started() override {
        if (urgency_.urgent())
            urgency_.set(false);
        show_progress(0.0, true);
        inhibit();
    }

    void batch_progressed(double percent, bool /*failed*/) override {
        // LauncherEntry has no error state: a failed file shows in the status line.
        show_progress(percent / 100.0, true);
    }

    void batch_ended(const std::string& status, bool converted) override {
        show_progress(0.0, false);
        release();
        if (converted && !window_active()) {
            urgency_.set(true);
            notify(status);
        }
    }

  private:
    void show_progress(double fraction, bool visible) {
        sd_bus* bus = session_.get();
        if (bus == nullptr)
            return;
        sd_bus_emit_signal(bus, kLauncherPath, kLauncherEntry, "Update", "sa{sv}", kDesktopEntry, 2,
                           "progress", "d", fraction, "progress-visible", "b", visible ? 1 : 0);
        session_.sent();
    }

    // The portal first; its error reply (no portal, or one without Inhibit) turns to
    // logind.
    void inhibit() {
        prune();
        Inhibitor& hold = holds_.emplace_back();
        hold.desktop = this;
        const std::string window = parent_window();
        if (session_.call(&hold.call, kPortal, kPortalPath, kPortalInhibit, "Inhibit",
                          on_portal_inhibit, &hold, "sua{sv}", window.c_str(),
                          kInhibitLogoutAndSuspend, 1, "reason", "s", kWhy))
            hold.waiting = true;
        else
            inhibit_by_logind(hold);
    }

    static int on_portal_inhibit(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
        Inhibitor& hold = *static_cast<Inhibitor*>(data);
        hold.waiting = false;
        const char* request = nullptr;
        if (!read_reply(reply, "o", &request)) {
            if (!hold.ended)
                hold.desktop->inhibit_by_logind(hold);
            return 0;
        }
        hold.request = request;
        if (hold.ended)
            hold.desktop->give_back(hold);
        return 0;
    }

    void inhibit_by_logind(Inhibitor& hold) {
        if (system_.call(&hold.call, kLogind, kLogindPath, kLogindManager, "Inhibit",
                         on_logind_inhibit, &hold, "ssss", "sleep", kWho, kWhy, "block"))
            hold.waiting = true;
    }

    static int on_logind_inhibit(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
        Inhibitor& hold = *static_cast<Inhibitor*>(data);
        hold.waiting = false;
        int fd = -1;
        if (!read_reply(reply, "h", &fd))
            return 0;
        // The message owns its descriptor; the inhibitor lasts as long as this copy.
        hold.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (hold.ended)
            hold.desktop->give_back(hold);
        return 0;
    }

    void release() {
        for (Inhibitor& hold : holds_) {
            if (!hold.ended) {
                hold.ended = true;
                give_back(hold);
            }
        }
    }

    void give_back(Inhibitor& hold) {
        if (!hold.request.empty()) {
            session_.call(nullptr, kPortal, hold.request.c_str(), kRequest, "Close", nullptr,
                          nullptr, "");
            hold.request.clear();
        }
        if (hold.fd >= 0) {
            close(hold.fd);
            hold.fd = -1;
        }
    }

    // The inhibitors of batches that are over and have nothing on the way.
    void prune() {
        holds_.remove_if([](const Inhibitor& hold) { return hold.ended && !hold.waiting; });
    }

    // Tk knows which of its windows has the keyboard focus, and none when the user
    // works in another program.
    bool window_active() {
        return !tcl_.try_call({"focus", "-displayof", toplevel_}).value_or("").empty();
    }

    // The portal's notice; its error reply turns to the notification daemon.
    void notify(const std::string& status) {
        if (session_.get() == nullptr)
            return;
        notice_status_ = status;
        notice_call_.reset();
        session_.call(&notice_call_, kPortal, kPortalPath, kPortalNotification, "AddNotification",
                      on_portal_notice, this, "sa{sv}", "batch-ended", 2, "title", "s",
                      kNoticeTitle, "body", "s", status.c_str());
    }

    static int on_portal_notice(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
        auto& desktop = *static_cast<LinuxDesktop*>(data);
        if (sd_bus_message_is_method_error(reply, nullptr))
            desktop.notify_by_daemon();
        return 0;
    }

    void notify_by_daemon() {
        session_.call(nullptr, kNotifications, kNotificationsPath, kNotifications, "Notify",
                      nullptr, nullptr, "susssasa{sv}i", kWho, 0u, "velqo-convert", kNoticeTitle,
                      notice_status_.c_str(), 0, 1, "desktop-entry", "s", kDesktopEntryId, -1);
    }

    // The portal's name for the window: "x11:" and its X window id in hex.
    std::string parent_window() {
        std::string id = tcl_.try_call({"wm", "frame", toplevel_}).value_or("");
        if (id.rfind("0x", 0) == 0)
            id.erase(0, 2);
        return id.empty() ? "" : "x11:" + id;
    }

    tk::Interp& tcl_;
    std::string toplevel_;
    Connection session_;
    Connection system_;
    UrgencyHint urgency_;
    std::list<Inhibitor> holds_;
    std::string notice_status_;
    Slot notice_call_;
};

}  // namespace

std::unique_ptr<BatchDesktop> open_batch_desktop(tk::Interp& tcl, const std::string& toplevel) {
    return std::make_unique<LinuxDesktop>(tcl, toplevel);
}

}  // namespace velqo
