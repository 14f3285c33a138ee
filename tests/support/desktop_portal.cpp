/*
 * Runs the desktop's file-chooser stack for a test. First a private dbus-daemon starts, then GTK's
 * portal backend and the portal itself start as child programs on it, and each step waits until
 * its socket or bus name answers. A ChooserUser thread polls xdotool for the chooser's window and
 * notes the window it is transient for. It replays its xdotool steps once the picture holds still,
 * and kills the backend when anything fails so the waiting handler returns. SilentSocket only
 * binds and listens, and BusySampler counts tk busy states from a Tcl timer that rearms itself.
 */
#include "desktop_portal.h"

#include "files.h"
#include "posix_helpers.h"
#include "waits.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace velqo::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr char kChooserClass[] = "xdg-desktop-portal-gtk";

// argv is the env prefix; the program path goes last, so env runs it in that folder with that
// environment.
std::unique_ptr<Program> start(Strings argv, const std::string& program, const std::string& log) {
    argv.push_back(program);
    return std::make_unique<Program>(argv, Program::Output{log, "", true});
}

// With no newline, find gives npos and the whole text is kept.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// True once the window's picture stays the same for a quarter of a second (or it is
// gone: the last step answered).
bool settled(const std::string& window) {
    // Holds the previous capture; it is empty at first, so the first capture never counts as
    // unchanged unless import fails.
    std::string before;
    return wait_until([&] {
        const RunResult now = run({"import", "-window", window, "rgb:-"});
        // A failing import means the window is gone. Otherwise two equal, non-empty captures taken
        // 250 ms apart count as settled.
        const bool same = now.status != 0 || (!now.out.empty() && now.out == before);
        before = now.out;
        if (!same)
            std::this_thread::sleep_for(250ms);
        return same;
    });
}

// The socket file is there from bind(); connections are taken only after listen().
bool takes_connections(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is zeroed above and at most its size less one byte is copied, so the path stays
    // terminated; a longer path is cut.
    socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool taken =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return taken;
}

}  // namespace

// Writes a config that listens only on <root>/bus and allows every send, eavesdrop and name
// ownership. It then starts dbus-daemon in the foreground and waits until the socket accepts a
// connection; the wait's result is not checked here.
SessionBus::SessionBus(const std::string& root)
    : socket_(root + "/bus"), config_(root + "/bus.conf") {
    write_file(config_, R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + socket_ +
                            R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    daemon_ =
        std::make_unique<Program>(Strings{"dbus-daemon", "--nofork", "--config-file=" + config_},
                                  Program::Output{root + "/bus.log", "", true});
    wait_until([this] { return takes_connections(socket_); });
}

bool SessionBus::has_owner(const std::string& name) const {
    // Asks the bus daemon itself; only the printed text "boolean true" counts, so a failed call
    // reads as no owner.
    return run({"dbus-send", "--bus=" + address(), "--print-reply", "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name})
               .out.find("boolean true") != std::string::npos;
}

void SessionBus::kill() const {
    ::kill(daemon_->pid(), SIGKILL);
    // SIGKILL gives the daemon no chance to clean up; waiting for the exit makes sure it is gone
    // before the test goes on.
    daemon_->wait_exit(kStuck);
}

Portal::Portal(const std::string& root, const SessionBus& bus, const std::string& start_folder) {
    // The keyfile backend chosen below reads this file, so the chooser opens in its working
    // folder, which env -C sets to start_folder.
    make_dirs(root + "/config/glib-2.0/settings");
    write_file(root + "/config/glib-2.0/settings/keyfile",
               "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
    make_dirs(root + "/data");
    // The variables point GSettings and the XDG folders into root, and keep the backend's own GTK
    // off the portal and off the accessibility bridge.
    const Strings env = {"env",
                         "-C",
                         start_folder,
                         "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                         "XDG_CURRENT_DESKTOP=GNOME",
                         "GSETTINGS_BACKEND=keyfile",
                         "XDG_CONFIG_HOME=" + root + "/config",
                         "XDG_DATA_HOME=" + root + "/data",
                         "GTK_USE_PORTAL=0",
                         "NO_AT_BRIDGE=1"};
    // The backend first: the portal looks for it as it starts.
    gtk_ = start(env, "/usr/libexec/xdg-desktop-portal-gtk", root + "/gtk.log");
    ready_ = wait_until([&] { return bus.has_owner("org.freedesktop.impl.portal.desktop.gtk"); });
    portal_ = start(env, "/usr/libexec/xdg-desktop-portal", root + "/portal.log");
    // ready_ is true only when both names have owners; after a failed first wait, && skips the
    // second.
    ready_ = ready_ && wait_until([&] { return bus.has_owner("org.freedesktop.portal.Desktop"); });
}

void Portal::end_backend() const {
    ::kill(gtk_->pid(), SIGTERM);
}

// thread_ is the last member declared, so the flag, result and parent exist before the thread
// starts; portal is held by reference and must outlive the thread.
ChooserUser::ChooserUser(const Portal& portal, std::vector<Step> steps)
    : thread_([this, &portal, steps = std::move(steps)] { act(portal, steps); }) {}

void ChooserUser::finish() {
    // Setting the flag first lets a thread still polling for the chooser give up; done_ and
    // parent_ are read only after the join, which orders their writes before the read.
    handler_returned_ = true;
    if (thread_.joinable())
        thread_.join();
}

void ChooserUser::act(const Portal& portal, const std::vector<Step>& steps) {
    std::string chooser;
    // Stops at a chooser or once the handler has returned; if wait_until times out first, chooser
    // stays empty with the flag still false.
    wait_until([&] {
        chooser =
            first_line(run({"xdotool", "search", "--onlyvisible", "--class", kChooserClass}).out);
        return !chooser.empty() || handler_returned_;
    });
    if (chooser.empty()) {
        // A handler not yet returned means the wait timed out while the handler still blocks on
        // the portal, so ending the backend lets it return.
        if (!handler_returned_)
            portal.end_backend();
        return;
    }
    const std::string transient = run({"xprop", "-id", chooser, "WM_TRANSIENT_FOR"}).out;
    const size_t id = transient.find("0x");
    // Keeps the text from the first "0x" to the end of its line; it is "" when xprop shows no
    // transient parent.
    parent_ = id == std::string::npos ? "" : first_line(transient.substr(id));
    // ok short-circuits: after the first failure, no further capture or xdotool run happens.
    bool ok = run({"xdotool", "windowfocus", "--sync", chooser}).status == 0;
    for (const Step& step : steps) {
        // GTK's chooser loads a folder after it shows it; keys that come before
        // it has settled go astray.
        ok = ok && settled(chooser);
        Strings argv = {"xdotool"};
        argv.insert(argv.end(), step.begin(), step.end());
        ok = ok && run(argv).status == 0;
    }
    // A chooser still open would keep the handler waiting: a failure, not a hang.
    ok = ok && wait_until([&] {
             return run({"xdotool", "search", "--onlyvisible", "--class", kChooserClass})
                 .out.empty();
         });
    // Any failure, including a chooser that never closes, ends the backend so the handler stops
    // waiting.
    if (!ok)
        portal.end_backend();
    done_ = ok;
}

// Connections queue on the listening socket but are never accepted or read, so a client that
// connects gets no answer.
SilentSocket::SilentSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
}

SilentSocket::~SilentSocket() {
    ::close(fd_);
}

BusySampler::BusySampler(tk::Interp& tcl, std::string toplevel)
    : tcl_(tcl), toplevel_(std::move(toplevel)) {
    // Starts sampling at once; the timer fires only while the Tcl event loop services events.
    schedule();
}

void BusySampler::schedule() {
    // A one-shot 50 ms timer that rearms itself from its callback, one sample per tick. timer_
    // holds the pending token, which the destructor deletes so no callback reaches a destroyed
    // sampler.
    timer_ = Tcl_CreateTimerHandler(
        50,
        [](ClientData self) {
            auto& sampler = *static_cast<BusySampler*>(self);
            // tk busy status returns "1" while the toplevel is marked busy; anything else counts
            // as idle.
            if (sampler.tcl_.call({"tk", "busy", "status", sampler.toplevel_}) == "1")
                ++sampler.busy_samples;
            else
                ++sampler.idle_samples;
            sampler.schedule();
        },
        this);
}

}  // namespace velqo::test
