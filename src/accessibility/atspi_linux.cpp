// Linux: the accessible tree on the AT-SPI accessibility bus, spoken directly with
// sd-bus (docs/accessibility.md says why not through ATK).
//
// Where the bus is: AT_SPI_BUS_ADDRESS, else org.a11y.Bus.GetAddress on the session
// bus, asked without starting anything (a desktop with screen-reader support runs the
// bus launcher itself). No session bus, no launcher: the program stays silent. Every
// node is an object under /org/a11y/atspi/accessible (the application is .../root),
// found by its id (sd_bus_path_encode); the registry learns of the application
// through Socket.Embed. Both connections are served from Tcl's event loop, woken only
// by their file descriptors and, while a call is pending, its timeout.
#include "accessibility/backend.h"
#include "platform/sd_bus_handles.h"
#include "platform/utf8.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <tk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace velqo::accessibility {
namespace {

// Node paths are encoded under this prefix, and every fallback vtable is registered on it.
constexpr char kPrefix[] = "/org/a11y/atspi/accessible";
// The application's path, also sent as the socket in Embed and used as the desktop path until
// Embed replies.
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
// The path of the null reference; it is outside the prefix, so id_of maps it to "".
constexpr char kNullPath[] = "/org/a11y/atspi/null";
// The one fixed object that serves the Cache interface.
constexpr char kCachePath[] = "/org/a11y/atspi/cache";
// The registry's bus name: the Embed destination, and the desktop name used until Embed replies.
constexpr char kRegistry[] = "org.a11y.atspi.Registry";

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kEditableText[] = "org.a11y.atspi.EditableText";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kSelection[] = "org.a11y.atspi.Selection";
constexpr char kObjectEvents[] = "org.a11y.atspi.Event.Object";
constexpr char kWindowEvents[] = "org.a11y.atspi.Event.Window";

// The timeout for both asynchronous calls, GetAddress and Embed.
constexpr auto kCallTimeout = std::chrono::seconds(5);

using platform::Bus;
using platform::Message;
using platform::Slot;

// A client connection to the bus at `address`, still saying hello; none on failure.
Bus connect_to(const char* address) {
    // Once raw is wrapped in bus, any later failure releases the connection as bus is destroyed.
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return nullptr;
    Bus bus(raw);
    // bus_client 1 makes the connection send Hello. sd_bus_start does not wait for the reply, so
    // the connection may not be ready yet; embed_when_ready checks sd_bus_is_ready for that.
    if (sd_bus_set_address(raw, address) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_start(raw) < 0)
        return nullptr;
    return bus;
}

// Serves a connection from Tcl's event loop for as long as it lives: its descriptor
// wakes the loop for what sd-bus waits for, and a timer only while a call is pending.
class BusWatch {
  public:
    // The descriptor is read once; rearm installs the file handler, and a timer when there is a
    // deadline, at once.
    BusWatch(sd_bus* bus, std::function<void()> after_processing)
        : bus_(bus), fd_(sd_bus_get_fd(bus)), after_(std::move(after_processing)) {
        rearm();
    }
    // Destruction removes both Tcl handlers, so neither can call into the freed object.
    ~BusWatch() { stop(); }
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // True after a processing error has stopped the watch, or when sd_bus_get_fd failed at
    // construction.
    bool broken() const { return fd_ < 0; }

    // After sending: waits again for what sd-bus now waits for (it may have queued what
    // the socket did not take). Inside a handler the processing itself does that after.
    void sent() {
        // Inside process the rearm at its end covers what was sent.
        if (!processing_)
            rearm();
    }

  private:
    // Processes what has come, then waits again.
    void process() {
        if (fd_ < 0)
            return;
        // processing_ marks the span in which handlers run, so sent() called from them does not
        // rearm in the middle of the loop.
        processing_ = true;
        int result = 0;
        // Processes until sd-bus reports nothing more to do (0) or an error (negative).
        while ((result = sd_bus_process(bus_, nullptr)) > 0) {
        }
        processing_ = false;
        // A processing error ends serving for good: both handlers are removed, fd_ becomes -1, and
        // after_ is not called.
        if (result < 0) {
            stop();
            return;
        }
        // after_ runs after each successful round; for the accessibility bus it tries Embed.
        if (after_)
            after_();
        rearm();
    }

    void stop() {
        // Clears both tokens, so calling stop a second time (from the destructor) removes nothing
        // twice.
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
        // sd_bus_get_events gives the poll flags sd-bus waits for. Writable is added only while it
        // has output queued, so a writable socket doesn't wake the loop all the time.
        const int events = sd_bus_get_events(bus_);
        int mask = TCL_READABLE;
        if (events > 0 && (events & POLLOUT) != 0)
            mask |= TCL_WRITABLE;
        // Tcl replaces a handler already set on the same descriptor, so repeated rearms leave a
        // single handler with the current mask.
        Tcl_CreateFileHandler(
            fd_, mask, [](ClientData data, int) { static_cast<BusWatch*>(data)->process(); }, this);
        // Any old timer is dropped before one is set from the current deadline.
        if (timer_ != nullptr)
            Tcl_DeleteTimerHandler(timer_);
        timer_ = nullptr;
        uint64_t at_usec = 0;
        // UINT64_MAX means no deadline, and then no timer is set.
        if (sd_bus_get_timeout(bus_, &at_usec) >= 0 && at_usec != UINT64_MAX) {
            // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does here.
            const auto at =
                std::chrono::steady_clock::time_point(std::chrono::microseconds(at_usec));
            // The time left, rounded down to whole milliseconds; it is negative when the deadline
            // has passed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                at - std::chrono::steady_clock::now());
            // The delay is the milliseconds left, at least 0, plus 1, so the timer fires after the
            // deadline rather than just before it. Example: 2.4 ms left gives 2 + 1 = 3 ms.
            timer_ = Tcl_CreateTimerHandler(
                static_cast<int>(std::max<long long>(left.count(), 0) + 1),
                [](ClientData data) {
                    auto* self = static_cast<BusWatch*>(data);
                    // Tcl has already fired and freed this timer, so the token is cleared before
                    // process; otherwise rearm would delete it again.
                    self->timer_ = nullptr;
                    self->process();
                },
                this);
        }
    }

    // Not owned. The backend's destructor resets the watches before its connections go.
    sd_bus* bus_;
    int fd_;
    std::function<void()> after_;
    Tcl_TimerToken timer_ = nullptr;
    bool processing_ = false;
};

// AT-SPI's numbers for roles and states (atspi-constants.h).
uint32_t atspi_role(Role role) {
    // Roles are converted at every GetRole; the notice path is handled by the caller.
    switch (role) {
        case Role::application:
            return 75;
        case Role::window:
            return 23;  // frame
        case Role::dialog:
            return 16;
        case Role::alert:
            return 2;
        case Role::grouping:
            return 39;  // panel
        case Role::label:
            return 29;
        case Role::push_button:
            return 43;
        case Role::check_box:
            return 7;
        case Role::list:
            return 31;
        case Role::list_item:
            return 32;
        case Role::entry:
            return 61;  // text, as GTK's entries
        case Role::combo_box:
            return 11;
        case Role::progress_bar:
            return 42;
    }
    // Any role value the switch does not list.
    return 67;  // unknown
}

// Mirrors atspi_role's mapping: window as frame, grouping as panel, entry as text.
const char* role_name(Role role) {
    switch (role) {
        case Role::application:
            return "application";
        case Role::window:
            return "frame";
        case Role::dialog:
            return "dialog";
        case Role::alert:
            return "alert";
        case Role::grouping:
            return "panel";
        case Role::label:
            return "label";
        case Role::push_button:
            return "push button";
        case Role::check_box:
            return "check box";
        case Role::list:
            return "list";
        case Role::list_item:
            return "list item";
        case Role::entry:
            return "text";
        case Role::combo_box:
            return "combo box";
        case Role::progress_bar:
            return "progress bar";
    }
    return "unknown";
}

struct AtspiState {
    State state;
    // The bit position of this state in the 64-bit set that GetState replies with.
    int number;
    const char* name;  // as in the StateChanged event
};
// enabled appears twice, so an enabled node sets bits 8 and 24, and tell_state emits both
// "enabled" and "sensitive".
constexpr AtspiState kStates[] = {
    {State::enabled, 8, "enabled"},
    {State::enabled, 24, "sensitive"},
    {State::focusable, 11, "focusable"},
    {State::focused, 12, "focused"},
    {State::checkable, 41, "checkable"},
    {State::checked, 4, "checked"},
    {State::selectable, 22, "selectable"},
    {State::selected, 23, "selected"},
    {State::multiselectable, 18, "multiselectable"},
    {State::editable, 7, "editable"},
    {State::read_only, 43, "read-only"},
    {State::active, 1, "active"},
    {State::modal, 16, "modal"},
};
// Bits that GetState sets from the role and the offscreen state, not from a table entry.
constexpr int kVisible = 30;
constexpr int kShowing = 25;
constexpr int kSingleLine = 26;
constexpr int kHorizontal = 14;

// The relation types GetRelationSet sends for label_for and labelled_by.
constexpr uint32_t kLabelFor = 1;
constexpr uint32_t kLabelledBy = 2;

// The characters of a UTF-8 text, each as its bytes (AT-SPI counts offsets in them).
std::vector<std::string_view> characters(std::string_view text) {
    // Each element views bytes of text, so the result is valid only while text's storage lives.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // A decode length of 0 counts as 1 byte, so the loop always advances and a bad byte
        // becomes its own character.
        const size_t length = std::max<size_t>(platform::decode_utf8_char(text).length, 1);
        out.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

// Characters [start, end) of `text`; end -1 is its end.
std::string slice(const std::string& text, int start, int end) {
    // Offsets count characters, not bytes, so the text is split first.
    const std::vector<std::string_view> chars = characters(text);
    const int count = static_cast<int>(chars.size());
    // start is clamped to [0, count]. Any negative end means count; otherwise end is clamped to
    // [start, count], so end below start gives "". Example: "héllo", 1, 3 gives "él"; a start of 9
    // gives "".
    start = std::clamp(start, 0, count);
    end = end < 0 ? count : std::clamp(end, start, count);
    std::string out;
    for (int i = start; i < end; ++i)
        out += chars[static_cast<size_t>(i)];
    return out;
}

int char_count(const std::string& text) {
    // Splits the whole text just to count it, once per call.
    return static_cast<int>(characters(text).size());
}

bool has_text(const Node& node) {
    // A list has Text only while its text is non-empty.
    return node.role == Role::label || node.role == Role::entry || node.role == Role::combo_box ||
           (node.role == Role::list && !node.text.empty());
}

bool supports(const Node& node, const char* interface) {
    // Accessible is on every node. Application is only on the application, and Component on every
    // other node.
    if (std::strcmp(interface, kAccessible) == 0)
        return true;
    if (std::strcmp(interface, kApplication) == 0)
        return node.role == Role::application;
    if (std::strcmp(interface, kComponent) == 0)
        return node.role != Role::application;
    // Action only when the node has at least one action.
    if (std::strcmp(interface, kAction) == 0)
        return !node.actions.empty();
    if (std::strcmp(interface, kText) == 0)
        return has_text(node);
    // EditableText needs an entry that also carries the editable state.
    if (std::strcmp(interface, kEditableText) == 0)
        return node.role == Role::entry && node.states.has(State::editable);
    if (std::strcmp(interface, kValue) == 0)
        return node.value.has_value();
    // Selection only for lists and drop-downs, matching the handlers' two branches.
    if (std::strcmp(interface, kSelection) == 0)
        return node.role == Role::list || node.role == Role::combo_box;
    return false;
}

// GetInterfaces goes through these in this order and keeps the ones supports allows.
constexpr const char* kInterfaces[] = {kAccessible, kApplication,  kComponent, kAction,
                                       kText,       kEditableText, kValue,     kSelection};

// Orca 43 speaks a change it was not asked about only where a notification shows: each
// new text of a live node (the status line) is also told through such a notification,
// the node's one child, named by that text.
constexpr char kNoticeSuffix[] = "#notice";
// Replied by GetRole for a notification in place of atspi_role's number.
constexpr uint32_t kNotificationRole = 101;

bool has_notice(const Node& node) {
    // The notification exists only while the node is polite-live and has text, so it vanishes when
    // the text is emptied.
    return node.states.has(State::live_polite) && !node.text.empty();
}

bool is_notice(const std::string& id) {
    const std::string suffix = kNoticeSuffix;
    // The id must be strictly longer than the suffix, so the bare suffix is no notification.
    return id.size() > suffix.size() &&
           id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The children as AT-SPI sees them: the node's own (a list's rows), and a live node's
// notification last.
size_t child_total(const Node& node) {
    // One more than the node's own children when it has a notification.
    return child_count(node) + (has_notice(node) ? 1 : 0);
}

std::string child_at(const Node& node, int32_t index) {
    // A negative index names nothing; append_ref turns "" into the null reference.
    if (index < 0)
        return "";
    const auto at = static_cast<size_t>(index);
    // The index just past the node's own children is the notification.
    if (has_notice(node) && at == child_count(node))
        return node.id + kNoticeSuffix;
    // Every other index goes to child_id, including indexes past the end.
    return child_id(node, at);
}

class AtspiBackend;

// What a method or property handler works on: the backend and the node asked about.
struct Call {
    AtspiBackend& backend;
    const Tree& tree;
    // May refer to the backend's notice_ or row_, which the next node_for overwrites.
    const Node& node;
};

class AtspiBackend : public Backend {
  public:
    explicit AtspiBackend(Host& host) : host_(host) {}
    ~AtspiBackend() override {
        // The watches first: they refer to the connections.
        a11y_watch_.reset();
        // a11y_watch_ is reset on the line above; this resets the session watch.
        session_watch_.reset();
    }

    // Starts looking for the accessibility bus; false when there is no bus to ask.
    bool start() {
        // A set, non-empty AT_SPI_BUS_ADDRESS is used directly, and the session bus is not
        // touched.
        if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address)
            return connect_accessibility_bus(address);
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Without a session bus there is nothing to ask, and open_backend gets false.
        if (session == nullptr || *session == '\0')
            return false;
        session_ = connect_to(session);
        if (!session_)
            return false;
        sd_bus_message* raw = nullptr;
        // Asks org.a11y.Bus for the accessibility bus address on the session bus.
        if (sd_bus_message_new_method_call(session_.get(), &raw, "org.a11y.Bus", "/org/a11y/bus",
                                           "org.a11y.Bus", "GetAddress") < 0)
            return false;
        Message call(raw);
        // With auto start off, the call fails when nobody owns org.a11y.Bus, instead of launching
        // it.
        sd_bus_message_set_auto_start(call.get(), 0);
        sd_bus_slot* slot = nullptr;
        // The reply reaches on_address from the event loop. start returns true now, even though
        // the accessibility bus may never be found.
        if (sd_bus_call_async(session_.get(), &slot, call.get(), &AtspiBackend::on_address, this,
                              usec(kCallTimeout)) < 0)
            return false;
        // The slot keeps the pending call tied to the backend; releasing it drops the callback.
        address_reply_.reset(slot);
        // The session watch needs no after-callback; it only drives the GetAddress reply.
        session_watch_ = std::make_unique<BusWatch>(session_.get(), nullptr);
        return true;
    }

    void update(const Tree& tree, const std::vector<Change>& changes) override {
        // Changes that come before Embed is sent are dropped.
        if (!a11y_ || !embed_sent_)
            return;
        for (const Change& change : changes)
            tell(tree, change);
        // Lets the watch wait to write what the signals left queued.
        if (a11y_watch_)
            a11y_watch_->sent();
    }

    // The object path of a node, and back.
    std::string path_of(const std::string& id) const {
        // The root maps to the fixed root path, not to an encoded one.
        if (id == Tree::kRoot)
            return kRootPath;
        char* path = nullptr;
        // sd_bus_path_encode escapes the id into one path element. If that fails the null path is
        // used, which id_of turns back into "".
        if (sd_bus_path_encode(kPrefix, id.c_str(), &path) < 0)
            return kNullPath;
        std::string out(path);
        // The path was allocated by sd-bus and is released with free.
        std::free(path);
        return out;
    }
    std::string id_of(const char* path) const {
        if (path == nullptr)
            return "";
        if (std::strcmp(path, kRootPath) == 0)
            return Tree::kRoot;
        char* id = nullptr;
        // A result of 0 means the path is not under the prefix; that and errors both give "",
        // which node_for finds no node for.
        if (sd_bus_path_decode(path, kPrefix, &id) <= 0)
            return "";
        std::string out(id);
        std::free(id);
        return out;
    }

    // Appends the (so) reference of node `id` (the null reference for "").
    int append_ref(sd_bus_message* m, const std::string& id) const {
        // An empty id becomes a reference to the null path, still under our unique name.
        if (id.empty())
            return sd_bus_message_append(m, "(so)", unique_name().c_str(), kNullPath);
        return sd_bus_message_append(m, "(so)", unique_name().c_str(), path_of(id).c_str());
    }
    int append_parent(sd_bus_message* m, const Node& node) const {
        // The application's parent is the desktop that Embed replied with, or the registry root
        // until then.
        if (node.role == Role::application)
            return sd_bus_message_append(m, "(so)", desktop_name_.c_str(), desktop_path_.c_str());
        // The root id becomes the root path through path_of.
        return append_ref(m, node.parent);
    }

    std::string unique_name() const {
        const char* name = nullptr;
        // "" while unconnected, or before the bus has assigned the name.
        if (!a11y_ || sd_bus_get_unique_name(a11y_.get(), &name) < 0 || name == nullptr)
            return "";
        return name;
    }

    Host& host() { return host_; }
    // Application.Id: 0 until a client writes it through set_app_id.
    int32_t app_id = 0;

    // The node `id` names in `tree`, a list's row, or the notification of a live node;
    // nullptr when there is none. Valid until the next call.
    const Node* node_for(const Tree& tree, const std::string& id) {
        // Tree nodes come first, then notifications, then list rows.
        if (const Node* node = tree.find(id))
            return node;
        if (!is_notice(id))
            return row_for(tree, id);
        // The owner's id is the id with the suffix cut off.
        const std::string owner_id = id.substr(0, id.size() - std::strlen(kNoticeSuffix));
        const Node* owner = tree.find(owner_id);
        // A notification whose owner is gone, or no longer qualifies under has_notice, is no
        // object.
        if (owner == nullptr || !has_notice(*owner))
            return nullptr;
        // Rebuilt on each lookup into the single notice_ member, so a pointer from an earlier call
        // now sees this one.
        notice_ = Node{};
        notice_.id = id;
        notice_.parent = owner_id;
        notice_.role = Role::label;
        notice_.name = owner->text;
        notice_.text = owner->text;
        notice_.states.set(State::enabled);
        // The notification takes its owner's box, so Component answers for it like the owner.
        notice_.bounds = owner->bounds;
        return &notice_;
    }

    // Row `id` of a list, read from the list now; nullptr when it is no row.
    const Node* row_for(const Tree& tree, const std::string& id) {
        // split_row_id gives the list's id and the row index. An id that doesn't split, a missing
        // list or a non-list gives nullptr.
        const auto item = split_row_id(id);
        const Node* list = item ? tree.find(item->first) : nullptr;
        if (list == nullptr || list->role != Role::list)
            return nullptr;
        // The row is read from the host on each lookup and kept in row_, so the pointer stays
        // valid until the next call.
        row_ = host_.row(item->first, item->second);
        return row_ ? &*row_ : nullptr;
    }

  private:
    static uint64_t usec(std::chrono::seconds s) {
        // sd-bus takes call timeouts in microseconds.
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(s).count());
    }

    static int on_address(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<AtspiBackend*>(userdata);
        const char* address = nullptr;
        // A method error, an unreadable reply or an empty address leaves the program without the
        // accessibility bus. The reply is always consumed with 0.
        if (!sd_bus_message_is_method_error(reply, nullptr) &&
            sd_bus_message_read(reply, "s", &address) >= 0 && address != nullptr && *address)
            self->connect_accessibility_bus(address);
        return 0;
    }

    bool connect_accessibility_bus(const char* address) {
        // A failure leaves no watch on the connection, so nothing is served on it.
        a11y_ = connect_to(address);
        // The objects are registered before the watch exists, so no incoming call is processed
        // before the vtables are in place.
        if (!a11y_ || !serve_objects())
            return false;
        // Runs after each processing round; embed_when_ready acts only once.
        a11y_watch_ = std::make_unique<BusWatch>(a11y_.get(), [this] { embed_when_ready(); });
        return true;
    }

    bool serve_objects();

    // Once the bus knows our name: join the registry's desktop, and from then on tell.
    void embed_when_ready() {
        // sd_bus_is_ready turns positive once the Hello reply has given the unique name that Embed
        // must carry; until then each round returns here.
        if (embed_sent_ || sd_bus_is_ready(a11y_.get()) <= 0)
            return;
        // Set before the call is built, so a failed build is not retried, and update starts
        // telling from here on.
        embed_sent_ = true;
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(a11y_.get(), &raw, kRegistry, kRootPath,
                                           "org.a11y.atspi.Socket", "Embed") < 0)
            return;
        Message call(raw);
        // Offers our unique name and root path as the application's socket.
        if (sd_bus_message_append(call.get(), "(so)", unique_name().c_str(), kRootPath) < 0)
            return;
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_async(a11y_.get(), &slot, call.get(), &AtspiBackend::on_embedded, this,
                              usec(kCallTimeout)) >= 0)
            embed_reply_.reset(slot);
        // Reached unless building the call failed; a failed send still starts the host watching.
        host_.start_watching();
    }

    static int on_embedded(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<AtspiBackend*>(userdata);
        const char* name = nullptr;
        const char* path = nullptr;
        if (!sd_bus_message_is_method_error(reply, nullptr) &&
            sd_bus_message_read(reply, "(so)", &name, &path) >= 0) {
            // The desktop reference from the reply becomes the application's Parent. An error
            // reply keeps the registry defaults.
            self->desktop_name_ = name;
            self->desktop_path_ = path;
        }
        return 0;
    }

    // Emits one AT-SPI event from node `id`: detail, two numbers, and a variant.
    template <typename... Values>
    void emit(const char* interface, const char* member, const std::string& id, const char* detail,
              int detail1, int detail2, const char* variant_type, Values... values) {
        // No check of registered listeners: every event is built and sent.
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_signal(a11y_.get(), &raw, path_of(id).c_str(), interface, member) <
            0)
            return;
        // Message owns the signal and releases it on every return.
        Message signal(raw);
        // The body is detail, detail1, detail2, one value in a variant and an empty a{sv}; any
        // failure drops the signal.
        if (sd_bus_message_append(signal.get(), "sii", detail, detail1, detail2) < 0 ||
            sd_bus_message_open_container(signal.get(), 'v', variant_type) < 0 ||
            sd_bus_message_append(signal.get(), variant_type, values...) < 0 ||
            sd_bus_message_close_container(signal.get()) < 0 ||
            sd_bus_message_append(signal.get(), "a{sv}", 0) < 0)
            return;
        // The send result is not checked.
        sd_bus_send(a11y_.get(), signal.get(), nullptr);
    }

    void tell(const Tree& tree, const Change& change) {
        using Kind = Change::Kind;
        // node is null once the changed node has left the tree; only the cases that need it check.
        const Node* node = tree.find(change.id);
        // The unique name is read once per change, for the child reference.
        const std::string name = unique_name();
        switch (change.kind) {
            case Kind::child_removed:
            case Kind::child_added: {
                // A range of a list's rows is one signal: its first row, and how many.
                const bool added = change.kind == Kind::child_added;
                // detail2 is the count only when more than one child changed, else 0. The variant
                // is the child's reference.
                emit(kObjectEvents, "ChildrenChanged", change.id, added ? "add" : "remove",
                     change.index, change.count > 1 ? change.count : 0, "(so)", name.c_str(),
                     path_of(change.child).c_str());
                // A child of the root is a window, so it also gets Create or Destroy named after
                // it, or "" once it is gone.
                if (change.id == Tree::kRoot) {
                    const Node* window = tree.find(change.child);
                    emit(kWindowEvents, added ? "Create" : "Destroy", change.child, "", 0, 0, "s",
                         window != nullptr ? window->name.c_str() : "");
                }
                break;
            }
            case Kind::name:
                // The new name travels in the variant.
                emit(kObjectEvents, "PropertyChange", change.id, "accessible-name", 0, 0, "s",
                     change.text.c_str());
                break;
            case Kind::description:
                emit(kObjectEvents, "PropertyChange", change.id, "accessible-description", 0, 0,
                     "s", change.text.c_str());
                break;
            case Kind::text:
                // The whole text replaced: what went, then what came.
                if (!change.old_text.empty())
                    emit(kObjectEvents, "TextChanged", change.id, "delete", 0,
                         char_count(change.old_text), "s", change.old_text.c_str());
                // A text that was emptied gives the delete alone. Lengths count characters: "日本"
                // gives 2.
                if (!change.text.empty())
                    emit(kObjectEvents, "TextChanged", change.id, "insert", 0,
                         char_count(change.text), "s", change.text.c_str());
                // A live node with text shows its notification again after the text events.
                if (node != nullptr && has_notice(*node))
                    tell_notice(*node);
                break;
            case Kind::value:
                // A node without a value gives no signal.
                if (node != nullptr && node->value)
                    emit(kObjectEvents, "PropertyChange", change.id, "accessible-value", 0, 0, "d",
                         node->value->current);
                break;
            case Kind::state:
                tell_state(tree, change);
                break;
            case Kind::focus:
                break;  // told as the focused state
            case Kind::selection:
                // Only the container is named, with an integer 0 in the variant.
                emit(kObjectEvents, "SelectionChanged", change.id, "", 0, 0, "i", 0);
                // The per-row states follow, unless the node has left the tree.
                if (node != nullptr)
                    tell_row_states(*node, change.rows);
                break;
        }
    }

    // The selected state of each row named, as it is now; a selection of more rows
    // than a reader would follow one by one is told by SelectionChanged alone.
    void tell_row_states(const Node& list, const std::vector<size_t>& rows) {
        constexpr size_t kMostRowsTold = 256;
        // With more than 256 rows, no per-row signal is sent.
        if (rows.size() > kMostRowsTold)
            return;
        for (size_t row : rows) {
            // Read from the list's current, sorted rows.selected, not from the change.
            const bool on =
                std::binary_search(list.rows.selected.begin(), list.rows.selected.end(), row);
            emit(kObjectEvents, "StateChanged", row_id(list.id, row), "selected", on ? 1 : 0, 0,
                 "i", 0);
        }
    }

    // The notification shows anew with the live node's new text.
    void tell_notice(const Node& node) {
        const std::string notice = node.id + kNoticeSuffix;
        const std::string name = unique_name();
        // Told as added after all the node's own children, at the index child_at gives it.
        emit(kObjectEvents, "ChildrenChanged", node.id, "add", static_cast<int>(child_count(node)),
             0, "(so)", name.c_str(), path_of(notice).c_str());
        emit(kObjectEvents, "PropertyChange", notice, "accessible-name", 0, 0, "s",
             node.text.c_str());
        // showing is sent as set again on each new text.
        emit(kObjectEvents, "StateChanged", notice, "showing", 1, 0, "i", 0);
    }

    void tell_state(const Tree& tree, const Change& change) {
        const Node* node = tree.find(change.id);
        // Only a window, a node directly under the root, also gets window Activate or Deactivate.
        if (change.state == State::active && node != nullptr && node->parent == Tree::kRoot) {
            emit(kWindowEvents, change.on ? "Activate" : "Deactivate", change.id, "", 0, 0, "s",
                 node->name.c_str());
        }
        // Every kStates entry for the state emits, so enabled gives both "enabled" and
        // "sensitive".
        for (const AtspiState& state : kStates) {
            if (state.state == change.state)
                emit(kObjectEvents, "StateChanged", change.id, state.name, change.on ? 1 : 0, 0,
                     "i", 0);
        }
    }

    Host& host_;
    // Used only to ask for the accessibility bus address.
    Bus session_;
    // The pending GetAddress call.
    Slot address_reply_;
    std::unique_ptr<BusWatch> session_watch_;
    // The accessibility bus connection, which serves every object and sends every event.
    Bus a11y_;
    // The pending Embed call.
    Slot embed_reply_;
    // The vtable registrations, which keep the objects served while the backend lives. Members go
    // in reverse order, so these are released before a11y_.
    std::vector<Slot> object_slots_;
    std::unique_ptr<BusWatch> a11y_watch_;
    // Gates update: nothing is told until Embed has been sent.
    bool embed_sent_ = false;
    // Scratch storage for the notification node that node_for returns.
    Node notice_;
    // Scratch storage for the list row that row_for returns.
    std::optional<Node> row_;
    // The application's Parent, replaced by Embed's reply.
    std::string desktop_name_ = kRegistry;
    std::string desktop_path_ = kRootPath;

    friend struct Handlers;
};

// --- The handlers of the interfaces -------------------------------------------------

// Runs `fn` on the node a message is addressed to; an error reply when it is gone.
template <typename Fn>
int on_node(sd_bus_message* m, void* userdata, sd_bus_error* error, Fn fn) {
    // userdata is the backend that find_node handed to every handler.
    auto& backend = *static_cast<AtspiBackend*>(userdata);
    // The host's current tree is read fresh for each call.
    const Tree& tree = backend.host().current();
    // Path to id to node. An unknown path, a vanished node or a row the host no longer has all get
    // the Defunct error.
    const Node* node = backend.node_for(tree, backend.id_of(sd_bus_message_get_path(m)));
    if (node == nullptr)
        return sd_bus_error_set(error, "org.a11y.atspi.Error.Defunct", "The object is gone.");
    // Call refers to the tree and node only for the duration of fn.
    return fn(Call{backend, tree, *node});
}

// The same for a property getter or setter, which gets the path apart.
template <typename Fn>
int on_path(const char* path, void* userdata, sd_bus_error* error, Fn fn) {
    // Property callbacks receive the path as an argument instead of a message.
    auto& backend = *static_cast<AtspiBackend*>(userdata);
    const Tree& tree = backend.host().current();
    const Node* node = backend.node_for(tree, backend.id_of(path));
    if (node == nullptr)
        return sd_bus_error_set(error, "org.a11y.atspi.Error.Defunct", "The object is gone.");
    return fn(Call{backend, tree, *node});
}

// A reply built by `fill`, sent.
template <typename Fill>
int reply_with(sd_bus_message* m, Fill fill) {
    sd_bus_message* raw = nullptr;
    // The reply is built for m; a fill failure returns its error without sending anything.
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0)
        return r;
    Message reply(raw);
    if ((r = fill(reply.get())) < 0)
        return r;
    // A null bus sends the reply on the connection that m came from.
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

// A property getter: body sees c for the node and reply for the message to append to.
#define VELQO_GETTER(fn_name, body)                                                         \
    int fn_name(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, \
                void* userdata, sd_bus_error* error) {                                      \
        return on_path(path, userdata, error, [&](const Call& c) { body });                 \
    }

// Accessible.

VELQO_GETTER(get_name, return sd_bus_message_append(reply, "s", c.node.name.c_str());)
VELQO_GETTER(get_description, return sd_bus_message_append(reply, "s", c.node.description.c_str());)
VELQO_GETTER(get_parent, return c.backend.append_parent(reply, c.node);)
VELQO_GETTER(get_child_count,
             return sd_bus_message_append(reply, "i", static_cast<int32_t>(child_total(c.node)));)
VELQO_GETTER(get_locale, (void)c; return sd_bus_message_append(reply, "s", "zh_CN");)
VELQO_GETTER(get_accessible_id, return sd_bus_message_append(reply, "s", c.node.id.c_str());)

int get_child_at_index(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    // The index is read before the node lookup.
    if (int r = sd_bus_message_read(m, "i", &index); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            // child_at counts the notification too; past the end gives the null reference.
            return c.backend.append_ref(reply, child_at(c.node, index));
        });
    });
}

int get_children(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "(so)");
            // The total includes a live node's notification.
            const size_t total = child_total(c.node);
            // Stops at the first failed append and returns that error.
            for (size_t i = 0; i < total && r >= 0; ++i)
                r = c.backend.append_ref(reply, child_at(c.node, static_cast<int32_t>(i)));
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

int get_index_in_parent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        const Node* parent = c.tree.find(c.node.parent);
        // A notification stands after its owner's children, at the index child_count(owner), where
        // child_at puts it; the tree itself has no entry for it.
        if (is_notice(c.node.id) && parent != nullptr)
            return sd_bus_reply_method_return(m, "i", static_cast<int32_t>(child_count(*parent)));
        // Tree nodes and rows get the tree's own index.
        return sd_bus_reply_method_return(m, "i", c.tree.index_in_parent(c.node.id));
    });
}

int append_relation(sd_bus_message* reply, const AtspiBackend& backend, uint32_t type,
                    const std::string& target) {
    // Each relation is (type, array of targets) with exactly one target.
    int r = sd_bus_message_open_container(reply, 'r', "ua(so)");
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", type);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(so)");
    if (r >= 0)
        r = backend.append_ref(reply, target);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    // Closes the outer struct after the target array.
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int get_relation_set(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            // A relation is added only for a non-empty labelled_by or label_for; with neither the
            // array is empty.
            int r = sd_bus_message_open_container(reply, 'a', "(ua(so))");
            if (r >= 0 && !c.node.labelled_by.empty())
                r = append_relation(reply, c.backend, kLabelledBy, c.node.labelled_by);
            if (r >= 0 && !c.node.label_for.empty())
                r = append_relation(reply, c.backend, kLabelFor, c.node.label_for);
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

int get_role(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // node_for builds the notification with the label role, but here it reports the
        // notification role.
        return sd_bus_reply_method_return(
            m, "u", is_notice(c.node.id) ? kNotificationRole : atspi_role(c.node.role));
    });
}

int get_role_name(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(
            m, "s", is_notice(c.node.id) ? "notification" : role_name(c.node.role));
    });
}

int get_state(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        uint64_t bits = 0;
        // Each number is a bit position in a 64-bit set.
        auto set = [&bits](int number) { bits |= uint64_t{1} << number; };
        for (const AtspiState& state : kStates) {
            if (c.node.states.has(state.state))
                set(state.number);
        }
        // The application is neither visible nor showing.
        if (c.node.role != Role::application) {
            set(kVisible);
            // showing unless the node is offscreen.
            if (!c.node.states.has(State::offscreen))
                set(kShowing);
        }
        if (c.node.role == Role::entry || c.node.role == Role::combo_box)
            set(kSingleLine);
        if (c.node.role == Role::progress_bar)
            set(kHorizontal);
        // The low 32 bits go first, then the high ones. Example: focused (12) is bit 12 of word 0,
        // and read-only (43) is bit 11 of word 1.
        const uint32_t words[2] = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        return reply_with(m, [&](sd_bus_message* reply) {
            // Sends the two words as AT-SPI's au state set.
            return sd_bus_message_append_array(reply, 'u', words, sizeof words);
        });
    });
}

int get_attributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            // Polite-live nodes also get live and container-live set to polite, with a count of 3
            // pairs.
            if (c.node.states.has(State::live_polite)) {
                return sd_bus_message_append(reply, "a{ss}", 3, "toolkit", "Tk", "live", "polite",
                                             "container-live", "polite");
            }
            return sd_bus_message_append(reply, "a{ss}", 1, "toolkit", "Tk");
        });
    });
}

int get_application(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // Every node names the root as its application.
        return reply_with(
            m, [&](sd_bus_message* reply) { return c.backend.append_ref(reply, Tree::kRoot); });
    });
}

int get_interfaces(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "s");
            for (const char* interface : kInterfaces) {
                // Kept only when the node supports the interface; an append failure skips the
                // rest.
                if (r >= 0 && supports(c.node, interface))
                    r = sd_bus_message_append(reply, "s", interface);
            }
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

// Application.

VELQO_GETTER(get_toolkit_name, (void)c; return sd_bus_message_append(reply, "s", "Tk");)
VELQO_GETTER(get_toolkit_version, (void)c;
             return sd_bus_message_append(reply, "s", TK_PATCH_LEVEL);)
VELQO_GETTER(get_atspi_version, (void)c; return sd_bus_message_append(reply, "s", "2.1");)
VELQO_GETTER(get_app_id, return sd_bus_message_append(reply, "i", c.backend.app_id);)

int set_app_id(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value,
               void* userdata, sd_bus_error* error) {
    return on_path(path, userdata, error, [&](const Call& c) {
        // Reads the new id straight into app_id; a read error goes back to the caller.
        return sd_bus_message_read(value, "i", &c.backend.app_id);
    });
}

int get_app_locale(sd_bus_message* m, void*, sd_bus_error*) {
    // The LCType argument is not read; the same fixed locale as the Locale property.
    return sd_bus_reply_method_return(m, "s", "zh_CN");
}

int get_application_bus_address(sd_bus_message* m, void*, sd_bus_error*) {
    // An empty string: no separate bus address is offered.
    return sd_bus_reply_method_return(m, "s", "");
}

// Component.

// The node's box in the coordinates asked for: 0 the screen, 1 its window, 2 its parent.
Bounds bounds_in(const Tree& tree, const Node& node, uint32_t coords) {
    // The node's bounds are in screen coordinates; coords 1 and 2 subtract an origin, any other
    // value does not.
    Bounds box = node.bounds;
    const Node* origin = nullptr;
    // The window frame: climbs to the highest ancestor below the root. Example: (120, 80) in a
    // window at (100, 50) gives (20, 30).
    if (coords == 1) {
        origin = &node;
        while (origin->parent != Tree::kRoot && tree.find(origin->parent) != nullptr)
            origin = tree.find(origin->parent);
    } else if (coords == 2) {
        // The parent frame; a missing parent leaves screen coordinates.
        origin = tree.find(node.parent);
    }
    // The application's bounds are never subtracted.
    if (origin != nullptr && origin->role != Role::application) {
        box.x -= origin->bounds.x;
        box.y -= origin->bounds.y;
    }
    return box;
}

bool inside(const Bounds& box, int x, int y) {
    // Half-open: right and bottom edges are outside, and an empty box holds no point.
    return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
}

// The row of `list` under (x, y): only rows in view have a place on the screen.
std::string row_at(Host& host, const Tree& tree, const Node& list, int x, int y, uint32_t coords) {
    // Only rows in view, capped at count. Example: first_shown 10, shown 5, count 12 tests rows 10
    // and 11.
    const size_t end = std::min(list.rows.first_shown + list.rows.shown, list.rows.count);
    for (size_t i = list.rows.first_shown; i < end; ++i) {
        const std::optional<Node> row = host.row(list.id, i);
        if (row && inside(bounds_in(tree, *row, coords), x, y))
            return row->id;
    }
    return "";
}

// The deepest node under (x, y), in the coordinates asked for; "" when none.
std::string node_at(Host& host, const Tree& tree, const Node& node, int x, int y, uint32_t coords) {
    // A list's rows are not tree children, so the search continues through row_at.
    if (node.role == Role::list)
        return row_at(host, tree, node, x, y, coords);
    for (const std::string& child_id : node.children) {
        const Node* child = tree.find(child_id);
        if (child != nullptr && inside(bounds_in(tree, *child, coords), x, y)) {
            const std::string deeper = node_at(host, tree, *child, x, y, coords);
            // The first child holding the point wins. The starting node itself is never returned,
            // so a point in it but in no child gives "".
            return deeper.empty() ? child_id : deeper;
        }
    }
    return "";
}

int read_point(sd_bus_message* m, int32_t& x, int32_t& y, uint32_t& coords) {
    return sd_bus_message_read(m, "iiu", &x, &y, &coords);
}

int contains(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t x = 0, y = 0;
    uint32_t coords = 0;
    if (int r = read_point(m, x, y, coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(m, "b", inside(bounds_in(c.tree, c.node, coords), x, y));
    });
}

int get_accessible_at_point(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t x = 0, y = 0;
    uint32_t coords = 0;
    if (int r = read_point(m, x, y, coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            // The null reference when nothing lies under the point.
            return c.backend.append_ref(reply,
                                        node_at(c.backend.host(), c.tree, c.node, x, y, coords));
        });
    });
}

int get_extents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    uint32_t coords = 0;
    if (int r = sd_bus_message_read(m, "u", &coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        const Bounds b = bounds_in(c.tree, c.node, coords);
        return sd_bus_reply_method_return(m, "(iiii)", b.x, b.y, b.width, b.height);
    });
}

int get_position(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    uint32_t coords = 0;
    if (int r = sd_bus_message_read(m, "u", &coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        const Bounds b = bounds_in(c.tree, c.node, coords);
        return sd_bus_reply_method_return(m, "ii", b.x, b.y);
    });
}

int get_size(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // Size does not depend on the frame.
        return sd_bus_reply_method_return(m, "ii", c.node.bounds.width, c.node.bounds.height);
    });
}

int get_layer(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // 7: a window's own layer; 3: a widget in it.
        return sd_bus_reply_method_return(m, "u", c.node.parent == Tree::kRoot ? 7U : 3U);
    });
}

int get_mdi_z_order(sd_bus_message* m, void*, sd_bus_error*) {
    // Every node replies -1.
    return sd_bus_reply_method_return(m, "n", int16_t{-1});
}

int grab_focus(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(m, "b", c.backend.host().focus(c.node.id));
    });
}

int get_alpha(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "d", 1.0);
}

// Action.

// The action asked for by its index; nullptr when there is none.
const Action* action_at(const Node& node, int32_t index) {
    // Checked for a negative index before the cast, so it cannot wrap past the bound.
    if (index < 0 || static_cast<size_t>(index) >= node.actions.size())
        return nullptr;
    return &node.actions[static_cast<size_t>(index)];
}

VELQO_GETTER(get_n_actions,
             return sd_bus_message_append(reply, "i", static_cast<int32_t>(c.node.actions.size()));)

// GetName, GetLocalizedName, GetDescription, GetKeyBinding: a text about action i.
template <bool name_it>
int action_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    // The index is read before the node lookup.
    if (int r = sd_bus_message_read(m, "i", &index); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        const Action* action = action_at(c.node, index);
        // Only the name variants reply with action_name; the others, and an index with no action,
        // give "".
        return sd_bus_reply_method_return(m, "s",
                                          name_it && action != nullptr ? action_name(*action) : "");
    });
}

int get_actions(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "(sss)");
            for (Action action : c.node.actions) {
                if (r >= 0)
                    r = sd_bus_message_append(reply, "(sss)", action_name(action), "", "");
            }
            // The first failed append ends the loop through r.
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

int do_action(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(m, "i", &index); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        const Action* action = action_at(c.node, index);
        // The host is asked only for an existing action.
        const bool done = action != nullptr && c.backend.host().do_action(c.node.id, *action);
        return sd_bus_reply_method_return(m, "b", done);
    });
}

// Text. Offsets count characters; a label's or entry's text is one line.

VELQO_GETTER(get_character_count,
             return sd_bus_message_append(reply, "i", char_count(c.node.text));)
VELQO_GETTER(get_caret_offset, (void)c; return sd_bus_message_append(reply, "i", 0);)

int get_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // An end of -1 reads to the end of the text, as slice does.
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(m, "ii", &start, &end); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(m, "s", slice(c.node.text, start, end).c_str());
    });
}

int get_character_at_offset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t offset = 0;
    if (int r = sd_bus_message_read(m, "i", &offset); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // An offset out of range gives an empty slice, and the reply is then 0.
        const std::string one = slice(c.node.text, offset, offset + 1);
        const platform::Utf8Char ch = platform::decode_utf8_char(one);
        // The code point of the character, or 0 when it is not valid UTF-8.
        return sd_bus_reply_method_return(m, "i",
                                          ch.valid ? static_cast<int32_t>(ch.code_point) : 0);
    });
}

// GetStringAtOffset (granularity 0 is a character) and the older GetTextAtOffset (0 is
// a character boundary): one character, or else the whole line.
int text_at_offset(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t offset = 0;
    uint32_t unit = 0;
    if (int r = sd_bus_message_read(m, "iu", &offset, &unit); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        const int count = char_count(c.node.text);
        // Unit 0: one character at the clamped offset. Example: "abc" at offset 5 gives "" with
        // range 3 to 3. Any other unit gives the whole text from 0 to count.
        if (unit == 0) {
            const int at = std::clamp(offset, 0, count);
            return sd_bus_reply_method_return(m, "sii", slice(c.node.text, at, at + 1).c_str(), at,
                                              std::min(at + 1, count));
        }
        return sd_bus_reply_method_return(m, "sii", c.node.text.c_str(), 0, count);
    });
}

// Before and after the line there is nothing: it is the only one.
int text_beside_offset(sd_bus_message* m, void*, sd_bus_error*) {
    // Every offset gets an empty text and range 0 to 0.
    return sd_bus_reply_method_return(m, "sii", "", 0, 0);
}

int get_text_attributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // No attributes, with one run covering the whole text.
        return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, char_count(c.node.text));
    });
}

int get_attribute_run(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // The offset and flag are not read: the same whole-text run.
    return get_text_attributes(m, userdata, error);
}

int no_text_attributes(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a{ss}", 0);
}

int get_n_selections(sd_bus_message* m, void*, sd_bus_error*) {
    // Text selections are never reported.
    return sd_bus_reply_method_return(m, "i", 0);
}

int get_selection(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ii", 0, 0);
}

int get_character_extents(sd_bus_message* m, void*, sd_bus_error*) {
    // Every character's box is reported as zeros.
    return sd_bus_reply_method_return(m, "iiii", 0, 0, 0, 0);
}

int get_offset_at_point(sd_bus_message* m, void*, sd_bus_error*) {
    // No offset is found for any point.
    return sd_bus_reply_method_return(m, "i", -1);
}

int refuse(sd_bus_message* m, void*, sd_bus_error*) {
    // Replies false: the caret and text selections can't be changed.
    return sd_bus_reply_method_return(m, "b", 0);
}

// EditableText.

int set_text_contents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const char* text = nullptr;
    if (int r = sd_bus_message_read(m, "s", &text); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // text belongs to m and is used only during this call.
        return sd_bus_reply_method_return(m, "b", c.backend.host().set_text(c.node.id, text));
    });
}

int insert_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t position = 0, length = 0;
    const char* text = nullptr;
    // Read in the "isi" order: position, text, length.
    if (int r = sd_bus_message_read(m, "isi", &position, &text, &length); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // length counts characters of the given text; a negative length takes all of it.
        const std::string inserted = slice(text, 0, length);
        // The position is clamped by slice. Example: "abc", position 1, "XY" with length 1 gives
        // "aXbc".
        const std::string next =
            slice(c.node.text, 0, position) + inserted + slice(c.node.text, position, -1);
        return sd_bus_reply_method_return(m, "b", c.backend.host().set_text(c.node.id, next));
    });
}

int delete_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t start = 0, end = 0;
    if (int r = sd_bus_message_read(m, "ii", &start, &end); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // Removes characters [start, end). Example: "hello", 1, 3 gives "h" + "lo" = "hlo".
        const std::string next = slice(c.node.text, 0, start) + slice(c.node.text, end, -1);
        return sd_bus_reply_method_return(m, "b", c.backend.host().set_text(c.node.id, next));
    });
}

// Value. The progress bar is only shown: its value can't be set.

VELQO_GETTER(get_minimum_value, return sd_bus_message_append(reply, "d", c.node.value->minimum);)
VELQO_GETTER(get_maximum_value, return sd_bus_message_append(reply, "d", c.node.value->maximum);)
VELQO_GETTER(get_minimum_increment, (void)c; return sd_bus_message_append(reply, "d", 1.0);)
VELQO_GETTER(get_current_value, return sd_bus_message_append(reply, "d", c.node.value->current);)
VELQO_GETTER(get_value_text,
             return sd_bus_message_append(
                 reply, "s", std::to_string(std::lround(c.node.value->current)).c_str());)

int set_current_value(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                      sd_bus_error* error) {
    // Every write is refused with the read-only property error.
    return sd_bus_error_set(error, SD_BUS_ERROR_PROPERTY_READ_ONLY, "The progress is only shown.");
}

// Selection: the rows of the list, the choices of the drop-down.

std::vector<std::string> selected_children(const Tree& tree, const Node& node) {
    // For a list, the rows in rows.selected as row ids. For a drop-down, the tree children
    // carrying the selected state, in child order.
    std::vector<std::string> out;
    if (node.role == Role::list) {
        for (size_t row : node.rows.selected)
            out.push_back(row_id(node.id, row));
        return out;
    }
    for (const std::string& child : node.children) {
        const Node* item = tree.find(child);
        if (item != nullptr && item->states.has(State::selected))
            out.push_back(child);
    }
    return out;
}

// Whether child `id` of the list or drop-down `node` is selected.
bool is_selected(const Tree& tree, const Node& node, const std::string& id) {
    if (node.role == Role::list) {
        const auto row = split_row_id(id);
        // Needs rows.selected sorted ascending; an id that can't be split gives false.
        return row && std::binary_search(node.rows.selected.begin(), node.rows.selected.end(),
                                         row->second);
    }
    const Node* item = tree.find(id);
    // The child must still be in the tree.
    return item != nullptr && item->states.has(State::selected);
}

VELQO_GETTER(get_n_selected_children,
             return sd_bus_message_append(
                 reply, "i", static_cast<int32_t>(selected_children(c.tree, c.node).size()));)

// The index argument of a Selection method, and the child it names ("" for none).
template <typename Fn>
int on_child(sd_bus_message* m, void* userdata, sd_bus_error* error, Fn fn) {
    int32_t index = 0;
    // The index is read before the node lookup.
    if (int r = sd_bus_message_read(m, "i", &index); r < 0)
        return r;
    return on_node(m, userdata, error,
                   [&](const Call& c) { return fn(c, child_at(c.node, index), index); });
}

int get_selected_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // The child that child_at names goes unused; the index counts among selected children.
    return on_child(m, userdata, error, [&](const Call& c, const std::string&, int32_t index) {
        const std::vector<std::string> selected = selected_children(c.tree, c.node);
        // Negative or past the end gives the null reference.
        const bool there = index >= 0 && static_cast<size_t>(index) < selected.size();
        return reply_with(m, [&](sd_bus_message* reply) {
            return c.backend.append_ref(reply, there ? selected[static_cast<size_t>(index)] : "");
        });
    });
}

int select_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_child(m, userdata, error, [&](const Call& c, const std::string& child, int32_t) {
        // An index that names no child replies false without asking the host.
        return sd_bus_reply_method_return(m, "b",
                                          !child.empty() && c.backend.host().select(child, true));
    });
}

int deselect_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_child(m, userdata, error, [&](const Call& c, const std::string& child, int32_t) {
        return sd_bus_reply_method_return(m, "b",
                                          !child.empty() && c.backend.host().select(child, false));
    });
}

int deselect_selected_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_child(m, userdata, error, [&](const Call& c, const std::string&, int32_t index) {
        const std::vector<std::string> selected = selected_children(c.tree, c.node);
        // The index counts among selected children, unlike DeselectChild.
        const bool there = index >= 0 && static_cast<size_t>(index) < selected.size();
        return sd_bus_reply_method_return(
            m, "b", there && c.backend.host().select(selected[static_cast<size_t>(index)], false));
    });
}

int is_child_selected(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_child(m, userdata, error, [&](const Call& c, const std::string& child, int32_t) {
        // An index that names no child replies false.
        return sd_bus_reply_method_return(m, "b",
                                          !child.empty() && is_selected(c.tree, c.node, child));
    });
}

// All rows at once, selected or not.
template <bool selected>
int select_all(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // Only a list accepts this; a drop-down replies false.
        bool done = c.node.role == Role::list;
        // Stops at the first refusal and replies false, keeping the earlier changes. An empty list
        // gives true.
        for (size_t i = 0; i < child_count(c.node) && done; ++i)
            done = c.backend.host().select(child_id(c.node, i), selected);
        return sd_bus_reply_method_return(m, "b", done);
    });
}

// Cache: the application keeps none; a client asks each object itself.
int get_items(sd_bus_message* m, void*, sd_bus_error*) {
    // Always an empty array of items.
    return reply_with(m, [](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}

#undef VELQO_GETTER

// --- The tables ----------------------------------------------------------------------

const sd_bus_vtable kAccessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", get_name, 0, 0),
    SD_BUS_PROPERTY("Description", "s", get_description, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", get_parent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", get_child_count, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", get_locale, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", get_accessible_id, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", get_child_at_index, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", get_children, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", get_index_in_parent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", get_relation_set, 0),
    SD_BUS_METHOD("GetRole", "", "u", get_role, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", get_role_name, 0),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", get_role_name, 0),
    SD_BUS_METHOD("GetState", "", "au", get_state, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", get_attributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", get_application, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", get_interfaces, 0),
    SD_BUS_VTABLE_END,
};

// ToolkitName, Version and AtspiVersion are constant; Id can be written through set_app_id.
const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", get_toolkit_name, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", get_toolkit_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", get_atspi_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", get_app_id, set_app_id, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", get_app_locale, 0),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", get_application_bus_address, 0),
    SD_BUS_VTABLE_END,
};

// Each method's input signature must match what its handler reads.
const sd_bus_vtable kComponentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", get_accessible_at_point, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", get_extents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", get_position, 0),
    SD_BUS_METHOD("GetSize", "", "ii", get_size, 0),
    SD_BUS_METHOD("GetLayer", "", "u", get_layer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", get_mdi_z_order, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", grab_focus, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", get_alpha, 0),
    SD_BUS_VTABLE_END,
};

// Two handlers serve four text methods, split by the template flag.
const sd_bus_vtable kActionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", get_n_actions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", action_text<false>, 0),
    SD_BUS_METHOD("GetName", "i", "s", action_text<true>, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", action_text<true>, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", action_text<false>, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", get_actions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", do_action, 0),
    SD_BUS_VTABLE_END,
};

// Most of these methods reply with fixed values: the text is treated as one line, without caret or
// selection.
const sd_bus_vtable kTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", get_character_count, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", get_caret_offset, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", get_text, 0),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", refuse, 0),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", get_character_at_offset, 0),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", text_at_offset, 0),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", text_at_offset, 0),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", text_beside_offset, 0),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", text_beside_offset, 0),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", get_text_attributes, 0),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", get_attribute_run, 0),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", no_text_attributes, 0),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", no_text_attributes, 0),
    SD_BUS_METHOD("GetNSelections", "", "i", get_n_selections, 0),
    SD_BUS_METHOD("GetSelection", "i", "ii", get_selection, 0),
    SD_BUS_METHOD("AddSelection", "ii", "b", refuse, 0),
    SD_BUS_METHOD("RemoveSelection", "i", "b", refuse, 0),
    SD_BUS_METHOD("SetSelection", "iii", "b", refuse, 0),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", get_character_extents, 0),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", get_character_extents, 0),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", get_offset_at_point, 0),
    SD_BUS_VTABLE_END,
};

// Every edit is turned into a whole new text and passed to the host's set_text.
const sd_bus_vtable kEditableTextTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", set_text_contents, 0),
    SD_BUS_METHOD("InsertText", "isi", "b", insert_text, 0),
    SD_BUS_METHOD("DeleteText", "ii", "b", delete_text, 0),
    SD_BUS_VTABLE_END,
};

// The getters read value without checking it; supports offers Value only to nodes that have one.
const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", get_minimum_value, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", get_maximum_value, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", get_minimum_increment, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", get_current_value, set_current_value, 0, 0),
    SD_BUS_PROPERTY("Text", "s", get_value_text, 0, 0),
    SD_BUS_VTABLE_END,
};

// SelectAll and ClearSelection are the two select_all instances.
const sd_bus_vtable kSelectionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NSelectedChildren", "i", get_n_selected_children, 0, 0),
    SD_BUS_METHOD("GetSelectedChild", "i", "(so)", get_selected_child, 0),
    SD_BUS_METHOD("SelectChild", "i", "b", select_child, 0),
    SD_BUS_METHOD("DeselectSelectedChild", "i", "b", deselect_selected_child, 0),
    SD_BUS_METHOD("IsChildSelected", "i", "b", is_child_selected, 0),
    SD_BUS_METHOD("SelectAll", "", "b", select_all<true>, 0),
    SD_BUS_METHOD("ClearSelection", "", "b", select_all<false>, 0),
    SD_BUS_METHOD("DeselectChild", "i", "b", deselect_child, 0),
    SD_BUS_VTABLE_END,
};

// Registered on its own fixed path, not through find_node.
const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", get_items, 0),
    SD_BUS_VTABLE_END,
};

// Whether the object at `path` has `interface`: the node it names, if it has it.
int find_node(sd_bus*, const char* path, const char* interface, void* userdata, void** found,
              sd_bus_error*) {
    auto& backend = *static_cast<AtspiBackend*>(userdata);
    // Called for each path under the prefix and each interface; node_for can also build a
    // notification or a row here.
    const Node* node = backend.node_for(backend.host().current(), backend.id_of(path));
    // Returning 0 means the object has no such interface.
    if (node == nullptr || !supports(*node, interface))
        return 0;
    *found = userdata;
    // With *found set to the backend, the handlers receive it as userdata.
    return 1;
}

bool AtspiBackend::serve_objects() {
    // The Application table is registered like the others, but find_node offers it only on the
    // application.
    const std::pair<const char*, const sd_bus_vtable*> tables[] = {
        {kAccessible, kAccessibleTable},
        {kApplication, kApplicationTable},
        {kComponent, kComponentTable},
        {kAction, kActionTable},
        {kText, kTextTable},
        {kEditableText, kEditableTextTable},
        {kValue, kValueTable},
        {kSelection, kSelectionTable},
    };
    for (const auto& [interface, table] : tables) {
        sd_bus_slot* slot = nullptr;
        // A fallback vtable serves every path below kPrefix, and find_node decides for each path.
        if (sd_bus_add_fallback_vtable(a11y_.get(), &slot, kPrefix, interface, table, find_node,
                                       this) < 0)
            return false;
        // Kept in object_slots_, so each registration lasts as long as the backend.
        object_slots_.emplace_back(slot);
    }
    sd_bus_slot* slot = nullptr;
    // The Cache object sits at one fixed path and needs no lookup.
    if (sd_bus_add_object_vtable(a11y_.get(), &slot, kCachePath, "org.a11y.atspi.Cache",
                                 kCacheTable, this) < 0)
        return false;
    object_slots_.emplace_back(slot);
    return true;
}

}  // namespace

std::unique_ptr<Backend> open_backend(tk::Interp& /*tcl*/, Host& host) {
    // A backend is returned whenever start found a bus to ask, even if it never finishes
    // connecting.
    auto backend = std::make_unique<AtspiBackend>(host);
    // Without any bus there is no backend, and the program stays silent.
    if (!backend->start())
        return nullptr;
    return backend;
}

}  // namespace velqo::accessibility
