// Linux: the AT-SPI server's parts and what they share. The accessible tree on the
// AT-SPI accessibility bus, spoken directly with sd-bus (docs/accessibility.md says why
// not through ATK), in the parts Qt's bridge has too:
//   atspi_bus_posix.cpp        finding the bus, org.a11y.Status, joining the registry,
//                              the events clients registered for, serving the objects
//   atspi_protocol_posix.cpp   the protocol's names and numbers: roles, states,
//                              interfaces, event names, text offsets
//   atspi_events_posix.cpp     the tree's changes as event signals
//   atspi_accessible_posix.cpp, atspi_component_posix.cpp, atspi_text_posix.cpp
//                              the method and property handlers, one table per interface
//
// Every node is an object under /org/a11y/atspi/accessible (the application is
// .../root), found by its id (sd_bus_path_encode); a list's rows by their row ids.
#pragma once

#include "accessibility/backend.h"
#include "platform/sd_bus_handles.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqo::accessibility::atspi {

inline constexpr char kPrefix[] = "/org/a11y/atspi/accessible";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kNullPath[] = "/org/a11y/atspi/null";
inline constexpr char kCachePath[] = "/org/a11y/atspi/cache";
inline constexpr char kRegistry[] = "org.a11y.atspi.Registry";
inline constexpr char kRegistryPath[] = "/org/a11y/atspi/registry";

inline constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kApplication[] = "org.a11y.atspi.Application";
inline constexpr char kComponent[] = "org.a11y.atspi.Component";
inline constexpr char kAction[] = "org.a11y.atspi.Action";
inline constexpr char kText[] = "org.a11y.atspi.Text";
inline constexpr char kEditableText[] = "org.a11y.atspi.EditableText";
inline constexpr char kValue[] = "org.a11y.atspi.Value";
inline constexpr char kSelection[] = "org.a11y.atspi.Selection";
inline constexpr char kObjectEvents[] = "org.a11y.atspi.Event.Object";
inline constexpr char kWindowEvents[] = "org.a11y.atspi.Event.Window";

inline constexpr auto kCallTimeout = std::chrono::seconds(5);

// --- The protocol's names and numbers (atspi_protocol_posix.cpp) ---------------------

uint32_t role_number(Role role);
const char* role_name(Role role);

// A state of the tree as AT-SPI numbers and names it (the name as in StateChanged).
struct StateName {
    State state;
    int number;
    const char* name;
};
const std::vector<StateName>& state_names();
// The state bits GetState answers for a node.
std::vector<uint32_t> state_words(const Node& node);

inline constexpr uint32_t kLabelFor = 1;
inline constexpr uint32_t kLabelledBy = 2;

// An interface an object may have: its name, its table, and which nodes have it.
struct Interface {
    const char* name;
    const sd_bus_vtable* table;
    bool (*offered)(const Node& node);
};
const std::vector<Interface>& interfaces();
bool supports(const Node& node, const char* interface);

// Orca 43 speaks a change it was not asked about only where a notification shows: each
// new text of a live node (the status line) is also told through such a notification,
// the node's one child after its own, named by that text.
inline constexpr char kNoticeSuffix[] = "#notice";
inline constexpr uint32_t kNotificationRole = 101;
bool has_notice(const Node& node);
bool is_notice(const std::string& id);
// The children as AT-SPI sees them: the node's own (a list's rows), then the notice.
size_t child_total(const Node& node);
std::string child_at(const Node& node, int32_t index);

// A UTF-8 text's characters [start, end) (end -1: its end), and how many it has: AT-SPI
// counts offsets in characters.
std::string slice(const std::string& text, int start, int end);
int char_count(const std::string& text);

// The event types clients registered with the registry ("object:state-changed",
// "window", "object:children-changed:add", "" for all...), and whether one of them
// asks for an event of `interface` (kObjectEvents, kWindowEvents), `member` and
// `detail`.
class RegisteredEvents {
  public:
    void add(const std::string& client, const std::string& event);
    void remove(const std::string& client, const std::string& event);
    void clear() { listeners_.clear(); }
    bool empty() const { return listeners_.empty(); }
    bool wanted(const char* interface, const char* member, const char* detail) const;

  private:
    std::multiset<std::pair<std::string, std::string>> listeners_;
};

// --- The server ------------------------------------------------------------------------

class BusWatch;

class AtspiBackend : public Backend {
  public:
    explicit AtspiBackend(Host& host);
    ~AtspiBackend() override;
    AtspiBackend(const AtspiBackend&) = delete;
    AtspiBackend& operator=(const AtspiBackend&) = delete;

    // Starts looking for the accessibility bus; false when there is no bus to ask.
    bool start();
    void update(const Tree& tree, const std::vector<Change>& changes) override;

    Host& host() { return host_; }
    int32_t app_id = 0;

    // The object path of a node, and back.
    std::string path_of(const std::string& id) const;
    std::string id_of(const char* path) const;
    // Appends the (so) reference of node `id` (the null reference for "").
    int append_ref(sd_bus_message* m, const std::string& id) const;
    int append_parent(sd_bus_message* m, const Node& node) const;
    // The node `id` names in `tree`, a list's row, or the notification of a live node;
    // nullptr when there is none. Valid until the next call.
    const Node* node_for(const Tree& tree, const std::string& id);

  private:
    // atspi_bus_posix.cpp
    static int on_address(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int on_status(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int on_status_changed(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_embedded(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int on_registered_events(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int on_listener(sd_bus_message* m, void* userdata, sd_bus_error* error);
    bool follow_status();
    bool ask_address();
    bool connect_accessibility_bus(const char* address);
    bool serve_objects();
    bool follow_registry();
    void embed_when_ready();
    void read_status(sd_bus_message* properties);
    // Watches the widgets while a screen reader is on and a client listens; else not.
    void watch_or_not();
    std::string unique_name() const;
    // After signals were queued outside a message handler: has them sent.
    void sent();

    // atspi_events_posix.cpp
    bool wanted(const char* interface, const char* member, const char* detail) const;
    template <typename... Values>
    void emit(const char* interface, const char* member, const std::string& id, const char* detail,
              int detail1, int detail2, const char* variant_type, Values... values);
    void tell(const Tree& tree, const Change& change);
    void tell_children(const Tree& tree, const Change& change);
    void tell_notice(const Node& node);
    void tell_state(const Tree& tree, const Change& change);
    void tell_row_states(const Node& list, const std::vector<size_t>& rows);

    Host& host_;
    platform::Bus session_;
    platform::Slot address_reply_;
    platform::Slot status_reply_;
    platform::Slot status_match_;
    std::unique_ptr<BusWatch> session_watch_;
    platform::Bus a11y_;
    platform::Slot embed_reply_;
    platform::Slot events_reply_;
    platform::Slot registered_match_;
    platform::Slot deregistered_match_;
    std::vector<platform::Slot> object_slots_;
    std::unique_ptr<BusWatch> a11y_watch_;
    bool embed_sent_ = false;
    // org.a11y.Status: a screen reader or another assistive program is on. Without a
    // session bus to say so (the bus given by AT_SPI_BUS_ADDRESS), taken as on.
    bool is_enabled_ = false;
    bool screen_reader_enabled_ = false;
    RegisteredEvents registered_;
    bool watching_ = false;
    Node notice_;
    std::optional<Node> row_;
    std::string desktop_name_ = kRegistry;
    std::string desktop_path_ = kRootPath;
};

// --- What every handler has in common ---------------------------------------------------

// What a method or property handler works on: the server and the node asked about.
struct Call {
    AtspiBackend& server;
    const Tree& tree;
    const Node& node;
};

// Runs `fn` on the node at `path`; an error reply when it is gone.
template <typename Fn>
int on_path(const char* path, void* userdata, sd_bus_error* error, Fn fn) {
    auto& server = *static_cast<AtspiBackend*>(userdata);
    const Tree& tree = server.host().current();
    const Node* node = server.node_for(tree, server.id_of(path));
    if (node == nullptr)
        return sd_bus_error_set(error, "org.a11y.atspi.Error.Defunct", "The object is gone.");
    return fn(Call{server, tree, *node});
}

// The same for the node a method call is addressed to.
template <typename Fn>
int on_node(sd_bus_message* m, void* userdata, sd_bus_error* error, Fn fn) {
    return on_path(sd_bus_message_get_path(m), userdata, error, fn);
}

// A method's reply built by `fill`, sent.
template <typename Fill>
int reply_with(sd_bus_message* m, Fill fill) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0)
        return r;
    platform::Message reply(raw);
    if ((r = fill(reply.get())) < 0)
        return r;
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

// A method taking one number (a child's or an action's index) and replying with what
// `fn(call, index)` returns through sd_bus_reply_method_return.
template <typename Fn>
int on_index(sd_bus_message* m, void* userdata, sd_bus_error* error, Fn fn) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(m, "i", &index); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) { return fn(c, index); });
}

// A property getter whose value `body` appends to `reply`, with the node as `c`.
#define VELQO_ATSPI_GETTER(fn_name, body)                                                   \
    int fn_name(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, \
                void* userdata, sd_bus_error* error) {                                      \
        return on_path(path, userdata, error, [&](const Call& c) {                          \
            (void)c;                                                                        \
            body                                                                            \
        });                                                                                 \
    }

// The tables of the interfaces (atspi_accessible_posix.cpp, atspi_component_posix.cpp,
// atspi_text_posix.cpp).
extern const sd_bus_vtable kAccessibleTable[];
extern const sd_bus_vtable kApplicationTable[];
extern const sd_bus_vtable kCacheTable[];
extern const sd_bus_vtable kComponentTable[];
extern const sd_bus_vtable kActionTable[];
extern const sd_bus_vtable kValueTable[];
extern const sd_bus_vtable kSelectionTable[];
extern const sd_bus_vtable kTextTable[];
extern const sd_bus_vtable kEditableTextTable[];

}  // namespace velqo::accessibility::atspi
