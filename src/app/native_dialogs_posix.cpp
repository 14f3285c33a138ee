// The desktop's own file chooser on Linux: org.freedesktop.portal.FileChooser on the
// session bus, which GNOME, KDE and most other desktops offer to every program. Linux
// and sd-bus (libsystemd) specific.
//
// The client is sd-bus: it connects only to a bus that is there (it never launches
// one), runs no thread of its own, and its connection is one file descriptor, which
// the window's own event loop watches while the chooser is open.
#include "app/native_dialogs.h"

#include "inputs/dialog_answers.h"
#include "platform/bus_bridge.h"
#include "platform/sd_bus_handles.h"

#include <systemd/sd-bus.h>
#include <tk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace velqo {
namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kFileChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";

// How long the bus and the portal may take to take the request; the user's time in
// the chooser is not limited.
constexpr std::chrono::seconds kPortalTimeout{5};

using Clock = std::chrono::steady_clock;

using platform::Bus;
using platform::Message;
using platform::Slot;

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

// While the chooser is open the window redraws but takes no input, as with Tk's
// modal dialogs: a busy window over it, with the keyboard focus on it.
class ModalWhileOpen {
  public:
    ModalWhileOpen(tk::Interp& tcl, const std::string& toplevel)
        : tcl_(tcl), toplevel_(toplevel), focus_(tcl.try_call({"focus"}).value_or("")) {
        tcl_.try_call({"tk", "busy", "hold", toplevel_});
        tcl_.try_call({"focus", (toplevel_ == "." ? "" : toplevel_) + "._Busy"});
    }
    ~ModalWhileOpen() {
        tcl_.try_call({"tk", "busy", "forget", toplevel_});
        if (!focus_.empty() && tcl_.try_call({"winfo", "exists", focus_}).value_or("0") == "1")
            tcl_.try_call({"focus", focus_});
    }
    ModalWhileOpen(const ModalWhileOpen&) = delete;
    ModalWhileOpen& operator=(const ModalWhileOpen&) = delete;

  private:
    tk::Interp& tcl_;
    std::string toplevel_;
    std::string focus_;
};

// The portal's name for the window a dialog belongs to: "x11:" and its X window id
// in hex; "" (no parent) when Tk can't tell.
std::string parent_window(tk::Interp& tcl, const std::string& toplevel) {
    std::string id = tcl.try_call({"wm", "frame", toplevel}).value_or("");
    if (id.rfind("0x", 0) == 0)
        id.erase(0, 2);
    return id.empty() ? "" : "x11:" + id;
}

// The object path the portal creates for a request with this token:
// /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being the unique
// name without its ":" and with "_" for ".".
std::string request_path(const std::string& unique_name, const std::string& token) {
    std::string sender = unique_name.substr(unique_name.rfind(':', 0) == 0 ? 1 : 0);
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// The "uris" of a Response's results (a{sv}); the message stands after its "u".
std::vector<std::string> read_uris(sd_bus_message* message) {
    std::vector<std::string> uris;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return uris;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            break;
        if (std::strcmp(key, "uris") == 0 &&
            sd_bus_message_enter_container(message, 'v', "as") > 0) {
            char** list = nullptr;
            if (sd_bus_message_read_strv(message, &list) >= 0 && list != nullptr) {
                for (char** uri = list; *uri != nullptr; ++uri) {
                    uris.emplace_back(*uri);
                    std::free(*uri);
                }
                std::free(list);
            }
            sd_bus_message_exit_container(message);
        } else {
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return uris;
}

// OpenFile(parent_window, title, options) for this request.
Message open_file_call(sd_bus* bus, const std::string& parent, const FileChooserRequest& request,
                       const std::string& token) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kPortal, kPortalPath, kFileChooser, "OpenFile") <
        0)
        return nullptr;
    Message call(raw);
    const int multiple = request.folder ? 0 : 1;
    const int directory = request.folder ? 1 : 0;
    if (sd_bus_message_append(call.get(), "ss", parent.c_str(), request.title.c_str()) < 0 ||
        sd_bus_message_append(call.get(), "a{sv}", 4, "handle_token", "s", token.c_str(),
                              "multiple", "b", multiple, "directory", "b", directory, "modal", "b",
                              1) < 0)
        return nullptr;
    return call;
}

// A handle token unique to this process's requests.
std::string next_token() {
    static unsigned counter = 0;
    return "velqo" + std::to_string(++counter);
}

// One request to the portal: its state as far as the answers have come, and the two
// slots that feed it, the Response match and the reply to OpenFile. The slots are
// declared last, so they go first and no callback ever sees the state half gone.
class PortalRequest {
  public:
    enum class State { sent, open, chosen, cancelled, failed };

    // `handle` is the request object the portal will create for this token.
    PortalRequest(sd_bus* bus, std::string handle) : bus_(bus), handle_(std::move(handle)) {}
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // Listening for the answer first, so that a quick one is not missed; then asking.
    bool send(sd_bus_message* call, std::chrono::microseconds timeout) {
        if (!listen_on(handle_))
            return false;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_async(bus_, &slot, call, on_reply, this,
                              static_cast<uint64_t>(timeout.count())) < 0)
            return false;
        reply_.reset(slot);
        return true;
    }

    State state() const { return state_; }
    const std::vector<std::string>& uris() const { return uris_; }

    // Asks the chooser to go away, when the window it belonged to has gone first.
    // sd-bus writes the call at once when nothing is queued before it; it is not
    // flushed, since sd_bus_flush waits, without end, for a bus that doesn't read.
    void close() {
        sd_bus_call_method_async(bus_, nullptr, kPortal, handle_.c_str(), kRequest, "Close",
                                 nullptr, nullptr, "");
    }

  private:
    // The bus hands over only the portal's own Response on that object: a signal of
    // that name from another connection, or on another request, never arrives.
    bool listen_on(const std::string& handle) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal_async(bus_, &slot, kPortal, handle.c_str(), kRequest, "Response",
                                      on_response, nullptr, this) < 0)
            return false;
        response_match_.reset(slot);
        return true;
    }

    static int on_response(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
        auto& request = *static_cast<PortalRequest*>(userdata);
        // 0: chosen; 1: cancelled; 2: ended otherwise, which is also how GTK's chooser
        // answers Escape or its window's close button. Only a choice adds anything.
        uint32_t response = 2;
        if (sd_bus_message_read(message, "u", &response) >= 0 && response == 0) {
            request.uris_ = read_uris(message);
            request.state_ = State::chosen;
        } else {
            request.state_ = State::cancelled;
        }
        return 0;
    }

    static int on_reply(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
        auto& request = *static_cast<PortalRequest*>(userdata);
        if (request.state_ != State::sent)
            return 0;  // the answer came first
        const char* handle = nullptr;
        if (sd_bus_message_is_method_error(message, nullptr) ||
            sd_bus_message_read(message, "o", &handle) < 0) {
            request.state_ = State::failed;
            return 0;
        }
        // Portals before version 0.9 made up a path of their own.
        if (handle != request.handle_) {
            request.handle_ = handle;
            if (!request.listen_on(request.handle_)) {
                request.state_ = State::failed;
                return 0;
            }
        }
        request.state_ = State::open;
        return 0;
    }

    sd_bus* bus_;
    std::string handle_;
    State state_ = State::sent;
    std::vector<std::string> uris_;
    Slot response_match_;
    Slot reply_;
};

std::vector<std::string> paths_of_uris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        if (std::optional<std::string> path = inputs::path_of_file_uri(uri))
            paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace

std::optional<std::vector<std::string>> ask_desktop_file_chooser(
    tk::Interp& tcl, const std::string& toplevel, const FileChooserRequest& request) {
    Bus bus = open_session_bus();
    if (!bus)
        return std::nullopt;
    const Clock::time_point deadline = Clock::now() + kPortalTimeout;
    auto window_there = [&tcl, &toplevel] {
        return Tk_GetNumMainWindows() > 0 &&
               tcl.try_call({"winfo", "exists", toplevel}).value_or("0") == "1";
    };
    // The chooser's answer is a return value: a nested event loop, as Tk's own modal
    // dialogs run one. It lets every event through (redraws, the worker's posts, a close
    // of the window, which `window_there` sees); the user's input is held back by
    // ModalWhileOpen, so no second dialog, Start or edit of the list begins meanwhile.
    platform::BusBridge pump(bus.get());

    // The unique name, and with it the request's path, once the bus has said hello.
    if (!pump.run_until([&] { return sd_bus_is_ready(bus.get()) > 0; }, window_there, deadline))
        return std::nullopt;
    const char* unique_name = nullptr;
    if (sd_bus_get_unique_name(bus.get(), &unique_name) < 0)
        return std::nullopt;
    const std::string token = next_token();
    PortalRequest portal(bus.get(), request_path(unique_name, token));
    Message call = open_file_call(bus.get(), parent_window(tcl, toplevel), request, token);
    if (!call || !portal.send(call.get(), kPortalTimeout))
        return std::nullopt;
    pump.sent();

    using State = PortalRequest::State;
    ModalWhileOpen modal(tcl, toplevel);
    auto replied = [&portal] { return portal.state() != State::sent; };
    if (!pump.run_until(replied, window_there, deadline) || portal.state() == State::failed)
        return std::nullopt;

    auto answered = [&portal] { return portal.state() != State::open; };
    if (!pump.run_until(answered, window_there)) {
        // The window went, or the bus: nothing more to choose for.
        if (!window_there())
            portal.close();
        return std::vector<std::string>{};
    }
    if (portal.state() == State::chosen)
        return paths_of_uris(portal.uris());
    return std::vector<std::string>{};
}

}  // namespace velqo
