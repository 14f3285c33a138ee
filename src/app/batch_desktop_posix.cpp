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
#include "platform/sd_bus_handles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <tk.h>
#include <unistd.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>

namespace velqo {
namespace {

using platform::Bus;
using platform::BusBridge;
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

// The session bus named in the environment; none when there is none (sd-bus would
// otherwise try the user's default socket).
Bus open_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0')
        return nullptr;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    return Bus(bus);
}

Bus open_system_bus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return nullptr;
    return Bus(bus);
}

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
        sd_bus* bus = session_.get();
        if (bus == nullptr) {
            inhibit_by_logind(hold);
            return;
        }
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus, &raw, kPortal, kPortalPath, kPortalInhibit,
                                           "Inhibit") < 0)
            return;
        platform::Message call(raw);
        if (sd_bus_message_append(call.get(), "su", parent_window().c_str(),
                                  kInhibitLogoutAndSuspend) < 0 ||
            sd_bus_message_append(call.get(), "a{sv}", 1, "reason", "s", kWhy) < 0)
            return;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_async(bus, &slot, call.get(), on_portal_inhibit, &hold, 0) < 0) {
            inhibit_by_logind(hold);
            return;
        }
        hold.call.reset(slot);
        hold.waiting = true;
        session_.sent();
    }

    static int on_portal_inhibit(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
        Inhibitor& hold = *static_cast<Inhibitor*>(data);
        hold.waiting = false;
        const char* request = nullptr;
        if (sd_bus_message_is_method_error(reply, nullptr) ||
            sd_bus_message_read(reply, "o", &request) < 0) {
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
        sd_bus* bus = system_.get();
        if (bus == nullptr)
            return;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_method_async(bus, &slot, kLogind, kLogindPath, kLogindManager, "Inhibit",
                                     on_logind_inhibit, &hold, "ssss", "sleep", kWho, kWhy,
                                     "block") < 0)
            return;
        hold.call.reset(slot);
        hold.waiting = true;
        system_.sent();
    }

    static int on_logind_inhibit(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
        Inhibitor& hold = *static_cast<Inhibitor*>(data);
        hold.waiting = false;
        int fd = -1;
        if (sd_bus_message_is_method_error(reply, nullptr) ||
            sd_bus_message_read(reply, "h", &fd) < 0)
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
            if (sd_bus* bus = session_.get()) {
                sd_bus_call_method_async(bus, nullptr, kPortal, hold.request.c_str(), kRequest,
                                         "Close", nullptr, nullptr, "");
                session_.sent();
            }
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
        sd_bus* bus = session_.get();
        if (bus == nullptr)
            return;
        notice_status_ = status;
        notice_call_.reset();
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_method_async(bus, &slot, kPortal, kPortalPath, kPortalNotification,
                                     "AddNotification", on_portal_notice, this, "sa{sv}",
                                     "batch-ended", 2, "title", "s", kNoticeTitle, "body", "s",
                                     status.c_str()) < 0)
            return;
        notice_call_.reset(slot);
        session_.sent();
    }

    static int on_portal_notice(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
        auto& desktop = *static_cast<LinuxDesktop*>(data);
        if (sd_bus_message_is_method_error(reply, nullptr))
            desktop.notify_by_daemon();
        return 0;
    }

    void notify_by_daemon() {
        sd_bus* bus = session_.get();
        if (bus == nullptr)
            return;
        sd_bus_call_method_async(bus, nullptr, kNotifications, kNotificationsPath, kNotifications,
                                 "Notify", nullptr, nullptr, "susssasa{sv}i", kWho, 0u,
                                 "velqo-convert", kNoticeTitle, notice_status_.c_str(), 0, 1,
                                 "desktop-entry", "s", kDesktopEntryId, -1);
        session_.sent();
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
