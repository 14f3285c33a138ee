// Linux: the AT-SPI server's connections. Where the bus is: AT_SPI_BUS_ADDRESS, else
// org.a11y.Bus.GetAddress on the session bus, asked without starting anything (a
// desktop with screen-reader support runs the bus launcher itself). No session bus, no
// launcher: the program stays silent. The registry learns of the application through
// Socket.Embed, so a client that asks can always read the window.
//
// Watching the widgets costs the window on every change, so it runs only while the
// session bus's org.a11y.Status says a screen reader (or another assistive program)
// is on and some client has registered with the registry for events; otherwise a
// client's question is answered from the window as it is at that moment. Both
// connections are served from Tcl's event loop, woken only by their file descriptors
// and, while a call is pending, its timeout.
#include "accessibility/atspi_posix.h"

#include <poll.h>
#include <tcl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace velqo::accessibility::atspi {

using platform::Bus;
using platform::Message;
using platform::Slot;

// Serves a connection from Tcl's event loop for as long as it lives: its descriptor
// wakes the loop for what sd-bus waits for, and a timer only while a call is pending.
class BusWatch {
  public:
    BusWatch(sd_bus* bus, std::function<void()> after_processing)
        : bus_(bus), fd_(sd_bus_get_fd(bus)), after_(std::move(after_processing)) {
        rearm();
    }
    ~BusWatch() { stop(); }
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // After sending: waits again for what sd-bus now waits for (it may have queued what
    // the socket did not take). Inside a handler the processing itself does that after.
    void sent() {
        if (!processing_)
            rearm();
    }

  private:
    // Processes what has come, then waits again.
    void process() {
        if (fd_ < 0)
            return;
        processing_ = true;
        int result = 0;
        while ((result = sd_bus_process(bus_, nullptr)) > 0) {
        }
        processing_ = false;
        if (result < 0) {
            stop();
            return;
        }
        if (after_)
            after_();
        rearm();
    }

    void stop() {
        if (timer_ != nullptr)
            Tcl_DeleteTimerHandler(timer_);
        timer_ = nullptr;
        if (fd_ >= 0)
            Tcl_DeleteFileHandler(fd_);
        fd_ = -1;
    }

    void rearm() {
        if (fd_ < 0)
            return;
        const int events = sd_bus_get_events(bus_);
        int mask = TCL_READABLE;
        if (events > 0 && (events & POLLOUT) != 0)
            mask |= TCL_WRITABLE;
        Tcl_CreateFileHandler(
            fd_, mask, [](ClientData data, int) { static_cast<BusWatch*>(data)->process(); }, this);
        if (timer_ != nullptr)
            Tcl_DeleteTimerHandler(timer_);
        timer_ = nullptr;
        uint64_t at_usec = 0;
        if (sd_bus_get_timeout(bus_, &at_usec) >= 0 && at_usec != UINT64_MAX) {
            // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does here.
            const auto at =
                std::chrono::steady_clock::time_point(std::chrono::microseconds(at_usec));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                at - std::chrono::steady_clock::now());
            timer_ = Tcl_CreateTimerHandler(
                static_cast<int>(std::max<long long>(left.count(), 0) + 1),
                [](ClientData data) {
                    auto* self = static_cast<BusWatch*>(data);
                    self->timer_ = nullptr;
                    self->process();
                },
                this);
        }
    }

    sd_bus* bus_;
    int fd_;
    std::function<void()> after_;
    Tcl_TimerToken timer_ = nullptr;
    bool processing_ = false;
};

namespace {

constexpr char kStatus[] = "org.a11y.Status";

uint64_t usec(std::chrono::seconds s) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(s).count());
}

// A client connection to the bus at `address`, still saying hello; none on failure.
Bus connect_to(const char* address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return nullptr;
    Bus bus(raw);
    if (sd_bus_set_address(raw, address) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0)
        return nullptr;
    return bus;
}

// Calls `member` of `interface` at `destination`'s `path` with the arguments `append`
// adds; the reply goes to `callback`, its slot to `slot`. On the session bus nothing is
// started for it; on the accessibility bus the registry starts when first asked.
template <typename Append>
bool call_async(sd_bus* bus, Slot& slot, const char* destination, const char* path,
                const char* interface, const char* member, sd_bus_message_handler_t callback,
                void* userdata, Append append) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member) < 0)
        return false;
    Message call(raw);
    sd_bus_message_set_auto_start(call.get(), std::strcmp(destination, kRegistry) == 0 ? 1 : 0);
    if (append(call.get()) < 0)
        return false;
    sd_bus_slot* pending = nullptr;
    if (sd_bus_call_async(bus, &pending, call.get(), callback, userdata, usec(kCallTimeout)) < 0)
        return false;
    slot.reset(pending);
    return true;
}

int no_arguments(sd_bus_message*) {
    return 0;
}

// Follows the signal `member` of `interface` from `sender` at `path`; the match is
// added without waiting for the bus's answer.
bool follow_signal(sd_bus* bus, Slot& slot, const char* sender, const char* path,
                   const char* interface, const char* member, sd_bus_message_handler_t callback,
                   void* userdata) {
    sd_bus_slot* match = nullptr;
    if (sd_bus_match_signal_async(bus, &match, sender, path, interface, member, callback, nullptr,
                                  userdata) < 0)
        return false;
    slot.reset(match);
    return true;
}

}  // namespace

AtspiBackend::AtspiBackend(Host& host) : host_(host) {}

AtspiBackend::~AtspiBackend() {
    // The watches first: they refer to the connections.
    a11y_watch_.reset();
    session_watch_.reset();
}

bool AtspiBackend::start() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
        is_enabled_ = true;  // given the bus itself, with no one to say otherwise
        return connect_accessibility_bus(address);
    }
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (session == nullptr || *session == '\0')
        return false;
    session_ = connect_to(session);
    if (!session_ || !follow_status() || !ask_address())
        return false;
    session_watch_ = std::make_unique<BusWatch>(session_.get(), nullptr);
    return true;
}

bool AtspiBackend::follow_status() {
    return follow_signal(session_.get(), status_match_, "org.a11y.Bus", "/org/a11y/bus",
                         "org.freedesktop.DBus.Properties", "PropertiesChanged",
                         &AtspiBackend::on_status_changed, this) &&
           call_async(session_.get(), status_reply_, "org.a11y.Bus", "/org/a11y/bus",
                      "org.freedesktop.DBus.Properties", "GetAll", &AtspiBackend::on_status, this,
                      [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kStatus); });
}

bool AtspiBackend::ask_address() {
    return call_async(session_.get(), address_reply_, "org.a11y.Bus", "/org/a11y/bus",
                      "org.a11y.Bus", "GetAddress", &AtspiBackend::on_address, this, no_arguments);
}

int AtspiBackend::on_address(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AtspiBackend*>(userdata);
    const char* address = nullptr;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "s", &address) >= 0 && address != nullptr && *address)
        self->connect_accessibility_bus(address);
    return 0;
}

int AtspiBackend::on_status(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AtspiBackend*>(userdata);
    // A launcher without the status (older than AT-SPI 2.8) is taken as on.
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        self->is_enabled_ = true;
        self->watch_or_not();
        return 0;
    }
    self->read_status(reply);
    return 0;
}

int AtspiBackend::on_status_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) >= 0 && interface != nullptr &&
        std::strcmp(interface, kStatus) == 0)
        static_cast<AtspiBackend*>(userdata)->read_status(m);
    return 0;
}

// The a{sv} of org.a11y.Status's properties (all of them or those that changed).
void AtspiBackend::read_status(sd_bus_message* properties) {
    if (sd_bus_message_enter_container(properties, 'a', "{sv}") < 0)
        return;
    while (sd_bus_message_enter_container(properties, 'e', "sv") > 0) {
        const char* name = nullptr;
        int on = 0;
        if (sd_bus_message_read(properties, "s", &name) < 0 ||
            sd_bus_message_read(properties, "v", "b", &on) < 0)
            break;
        if (std::strcmp(name, "IsEnabled") == 0)
            is_enabled_ = on != 0;
        else if (std::strcmp(name, "ScreenReaderEnabled") == 0)
            screen_reader_enabled_ = on != 0;
        sd_bus_message_exit_container(properties);
    }
    watch_or_not();
}

bool AtspiBackend::connect_accessibility_bus(const char* address) {
    a11y_ = connect_to(address);
    if (!a11y_ || !serve_objects() || !follow_registry())
        return false;
    a11y_watch_ = std::make_unique<BusWatch>(a11y_.get(), [this] { embed_when_ready(); });
    return true;
}

// The event types clients listen for, and their comings and goings.
bool AtspiBackend::follow_registry() {
    return follow_signal(a11y_.get(), registered_match_, kRegistry, kRegistryPath, kRegistry,
                         "EventListenerRegistered", &AtspiBackend::on_listener, this) &&
           follow_signal(a11y_.get(), deregistered_match_, kRegistry, kRegistryPath, kRegistry,
                         "EventListenerDeregistered", &AtspiBackend::on_listener, this) &&
           call_async(a11y_.get(), events_reply_, kRegistry, kRegistryPath, kRegistry,
                      "GetRegisteredEvents", &AtspiBackend::on_registered_events, this,
                      no_arguments);
}

int AtspiBackend::on_registered_events(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AtspiBackend*>(userdata);
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_enter_container(reply, 'a', "(ss)") < 0)
        return 0;
    const char* client = nullptr;
    const char* event = nullptr;
    while (sd_bus_message_read(reply, "(ss)", &client, &event) > 0)
        self->registered_.add(client, event);
    self->watch_or_not();
    return 0;
}

int AtspiBackend::on_listener(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AtspiBackend*>(userdata);
    const char* client = nullptr;
    const char* event = nullptr;
    if (sd_bus_message_read(m, "ss", &client, &event) < 0)
        return 0;
    if (std::strcmp(sd_bus_message_get_member(m), "EventListenerRegistered") == 0)
        self->registered_.add(client, event);
    else
        self->registered_.remove(client, event);
    self->watch_or_not();
    return 0;
}

void AtspiBackend::watch_or_not() {
    const bool wanted =
        (is_enabled_ || screen_reader_enabled_) && embed_sent_ && !registered_.empty();
    if (wanted == watching_)
        return;
    watching_ = wanted;
    if (wanted)
        host_.start_watching();
    else
        host_.stop_watching();
}

// Once the bus knows our name: join the registry's desktop.
void AtspiBackend::embed_when_ready() {
    if (embed_sent_ || sd_bus_is_ready(a11y_.get()) <= 0)
        return;
    embed_sent_ = true;
    const std::string name = unique_name();
    call_async(a11y_.get(), embed_reply_, kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed",
               &AtspiBackend::on_embedded, this, [&name](sd_bus_message* m) {
                   return sd_bus_message_append(m, "(so)", name.c_str(), kRootPath);
               });
    watch_or_not();
}

int AtspiBackend::on_embedded(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AtspiBackend*>(userdata);
    const char* name = nullptr;
    const char* path = nullptr;
    if (!sd_bus_message_is_method_error(reply, nullptr) &&
        sd_bus_message_read(reply, "(so)", &name, &path) >= 0) {
        self->desktop_name_ = name;
        self->desktop_path_ = path;
    }
    return 0;
}

void AtspiBackend::sent() {
    if (a11y_watch_)
        a11y_watch_->sent();
}

std::string AtspiBackend::unique_name() const {
    const char* name = nullptr;
    if (!a11y_ || sd_bus_get_unique_name(a11y_.get(), &name) < 0 || name == nullptr)
        return "";
    return name;
}

std::string AtspiBackend::path_of(const std::string& id) const {
    if (id == Tree::kRoot)
        return kRootPath;
    char* path = nullptr;
    if (sd_bus_path_encode(kPrefix, id.c_str(), &path) < 0)
        return kNullPath;
    std::string out(path);
    std::free(path);
    return out;
}

std::string AtspiBackend::id_of(const char* path) const {
    if (path == nullptr)
        return "";
    if (std::strcmp(path, kRootPath) == 0)
        return Tree::kRoot;
    char* id = nullptr;
    if (sd_bus_path_decode(path, kPrefix, &id) <= 0)
        return "";
    std::string out(id);
    std::free(id);
    return out;
}

int AtspiBackend::append_ref(sd_bus_message* m, const std::string& id) const {
    return sd_bus_message_append(m, "(so)", unique_name().c_str(),
                                 id.empty() ? kNullPath : path_of(id).c_str());
}

int AtspiBackend::append_parent(sd_bus_message* m, const Node& node) const {
    if (node.role == Role::application)
        return sd_bus_message_append(m, "(so)", desktop_name_.c_str(), desktop_path_.c_str());
    return append_ref(m, node.parent);
}

const Node* AtspiBackend::node_for(const Tree& tree, const std::string& id) {
    if (!is_notice(id))
        return find_node(host_, tree, id, row_);
    const std::string owner_id = id.substr(0, id.size() - std::strlen(kNoticeSuffix));
    const Node* owner = tree.find(owner_id);
    if (owner == nullptr || !has_notice(*owner))
        return nullptr;
    notice_ = Node{};
    notice_.id = id;
    notice_.parent = owner_id;
    notice_.role = Role::label;
    notice_.name = owner->text;
    notice_.text = owner->text;
    notice_.states.set(State::enabled);
    notice_.bounds = owner->bounds;
    return &notice_;
}

namespace {

// Whether the object at `path` has `interface`: the node it names, if it has it.
int find_object(sd_bus*, const char* path, const char* interface, void* userdata, void** found,
                sd_bus_error*) {
    auto& server = *static_cast<AtspiBackend*>(userdata);
    const Node* node = server.node_for(server.host().current(), server.id_of(path));
    if (node == nullptr || !supports(*node, interface))
        return 0;
    *found = userdata;
    return 1;
}

}  // namespace

bool AtspiBackend::serve_objects() {
    for (const Interface& interface : interfaces()) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_fallback_vtable(a11y_.get(), &slot, kPrefix, interface.name, interface.table,
                                       find_object, this) < 0)
            return false;
        object_slots_.emplace_back(slot);
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(a11y_.get(), &slot, kCachePath, "org.a11y.atspi.Cache",
                                 kCacheTable, this) < 0)
        return false;
    object_slots_.emplace_back(slot);
    return true;
}

}  // namespace velqo::accessibility::atspi

namespace velqo::accessibility {

std::unique_ptr<Backend> open_backend(tk::Interp& /*tcl*/, Host& host) {
    auto backend = std::make_unique<atspi::AtspiBackend>(host);
    if (!backend->start())
        return nullptr;
    return backend;
}

}  // namespace velqo::accessibility
