// Linux: AT-SPI's names and numbers for what the tree holds (atspi-constants.h), the
// interfaces an object offers, and the event types clients register for.
#include "accessibility/atspi_posix.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cstring>

namespace velqo::accessibility::atspi {
namespace {

// Maps the tree's roles and states to AT-SPI numbers and names, decides from a node's role,
// states, text, actions and value which interface tables it is served with, counts UTF-8 text in
// characters for AT-SPI offsets, and matches the event types clients registered against each event
// about to be sent. The role and state tables are read by linear search. The registered event
// types are kept as clients spelled them and are parsed again on every match.
struct RoleName {
    Role role;
    uint32_t number;
    const char* name;
};

// The tree's roles as AT-SPI has them; the window is a frame, a group a panel, an
// entry a text (as GTK's entries).
constexpr RoleName kRoles[] = {
    {Role::application, 75, "application"},
    {Role::window, 23, "frame"},
    {Role::dialog, 16, "dialog"},
    {Role::alert, 2, "alert"},
    {Role::grouping, 39, "panel"},
    {Role::label, 29, "label"},
    {Role::push_button, 43, "push button"},
    {Role::check_box, 7, "check box"},
    {Role::list, 31, "list"},
    {Role::list_item, 32, "list item"},
    {Role::entry, 61, "text"},
    {Role::combo_box, 11, "combo box"},
    {Role::progress_bar, 42, "progress bar"},
};

// Linear search of kRoles; nullptr for a role the table lacks, which role_number and role_name
// turn into 67 and "unknown".
const RoleName* find_role(Role role) {
    for (const RoleName& known : kRoles) {
        if (known.role == role)
            return &known;
    }
    return nullptr;
}

// State bit numbers that state_words sets from the node's role and offscreen state rather than
// from the state_names table.
constexpr int kVisible = 30;
constexpr int kShowing = 25;
constexpr int kSingleLine = 26;
constexpr int kHorizontal = 14;

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        // The length is at least 1, so a byte the decoder gives no length still counts as one
        // character and the loop always advances.
        const size_t length = std::max<size_t>(platform::decode_utf8_char(text).length, 1);
        out.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

// A list serves Text only while it has text; labels, entries and combo boxes serve it even when
// empty.
bool has_text(const Node& node) {
    return node.role == Role::label || node.role == Role::entry || node.role == Role::combo_box ||
           (node.role == Role::list && !node.text.empty());
}

// An event type, registered or sent, as its three parts: "object:state-changed:focused"
// as pyatspi spells it, "Object:StateChanged:focused" as the registry passes it on;
// compared in lower case without dashes.
struct EventType {
    std::string kind;
    std::string name;
    std::string detail;
};

// ASCII-lowercases and drops '-' and '_', so "StateChanged", "state-changed" and "state_changed"
// all become "statechanged".
std::string plain(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if (c != '-' && c != '_')
            out += c;
    }
    return out;
}

// "Object:StateChanged:focused" gives kind "object", name "statechanged", detail "focused";
// "window" gives only the kind; everything after the second colon is the detail.
EventType parse_event(const std::string& spelled) {
    const std::string event = plain(spelled);
    EventType type;
    const size_t first = event.find(':');
    type.kind = event.substr(0, first);
    if (first == std::string::npos)
        return type;
    const size_t second = event.find(':', first + 1);
    type.name = event.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    if (second != std::string::npos)
        type.detail = event.substr(second + 1);
    // The old "focus:" is the focused state's change.
    if (type.kind == "focus")
        type = {"object", "statechanged", "focused"};
    return type;
}

// An empty registered part is a wildcard, so "" (all parts empty) matches every event and
// "object:" matches every object event.
bool part_matches(const std::string& registered, const std::string& sent) {
    return registered.empty() || registered == sent;
}

}  // namespace

uint32_t role_number(Role role) {
    const RoleName* known = find_role(role);
    return known != nullptr ? known->number : 67;  // unknown
}

const char* role_name(Role role) {
    const RoleName* known = find_role(role);
    return known != nullptr ? known->name : "unknown";
}

const std::vector<StateName>& state_names() {
    static const std::vector<StateName> names = {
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
    return names;
}

// Each AT-SPI state number is a bit in a 64-bit set sent as two 32-bit words, low first: focused
// (12) lands in the first word, read-only (43) in the second as bit 11.
std::vector<uint32_t> state_words(const Node& node) {
    uint64_t bits = 0;
    auto set = [&bits](int number) { bits |= uint64_t{1} << number; };
    for (const StateName& state : state_names()) {
        if (node.states.has(state.state))
            set(state.number);
    }
    // Every node is visible; a row scrolled out of its list's view is not showing.
    if (node.role != Role::application) {
        set(kVisible);
        if (!node.states.has(State::offscreen))
            set(kShowing);
    }
    if (node.role == Role::entry || node.role == Role::combo_box)
        set(kSingleLine);
    if (node.role == Role::progress_bar)
        set(kHorizontal);
    return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

// Every node serves Accessible and every node but the application serves Component; the rest
// depend on the node's role, states, actions, value or text.
const std::vector<Interface>& interfaces() {
    static const std::vector<Interface> all = {
        {kAccessible, kAccessibleTable, [](const Node&) { return true; }},
        {kApplication, kApplicationTable,
         [](const Node& n) { return n.role == Role::application; }},
        {kComponent, kComponentTable, [](const Node& n) { return n.role != Role::application; }},
        {kAction, kActionTable, [](const Node& n) { return !n.actions.empty(); }},
        {kText, kTextTable, has_text},
        {kEditableText, kEditableTextTable,
         [](const Node& n) { return n.role == Role::entry && n.states.has(State::editable); }},
        {kValue, kValueTable, [](const Node& n) { return n.value.has_value(); }},
        {kSelection, kSelectionTable,
         [](const Node& n) { return n.role == Role::list || n.role == Role::combo_box; }},
    };
    return all;
}

// An interface name not in the list is never supported.
bool supports(const Node& node, const char* interface) {
    for (const Interface& known : interfaces()) {
        if (std::strcmp(known.name, interface) == 0)
            return known.offered(node);
    }
    return false;
}

bool has_notice(const Node& node) {
    return node.states.has(State::live_polite) && !node.text.empty();
}

// The id must be longer than the suffix, so "#notice" alone is not a notice id.
bool is_notice(const std::string& id) {
    const std::string_view suffix = kNoticeSuffix;
    return id.size() > suffix.size() &&
           id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
}

size_t child_total(const Node& node) {
    return child_count(node) + (has_notice(node) ? 1 : 0);
}

// Negative indexes give "", the null reference. With three rows and a notice, index 3 gives
// node.id + "#notice"; any other index is left to child_id.
std::string child_at(const Node& node, int32_t index) {
    if (index < 0)
        return "";
    const auto at = static_cast<size_t>(index);
    if (has_notice(node) && at == child_count(node))
        return node.id + kNoticeSuffix;
    return child_id(node, at);
}

// Offsets are clamped to the text. An end before start gives "", a negative end means the text's
// end, so slice("héllo", 1, 3) is "él" and slice("héllo", 2, -1) is "llo".
std::string slice(const std::string& text, int start, int end) {
    const std::vector<std::string_view> chars = characters(text);
    const int count = static_cast<int>(chars.size());
    start = std::clamp(start, 0, count);
    end = end < 0 ? count : std::clamp(end, start, count);
    std::string out;
    for (int i = start; i < end; ++i)
        out += chars[static_cast<size_t>(i)];
    return out;
}

int char_count(const std::string& text) {
    return static_cast<int>(characters(text).size());
}

void RegisteredEvents::add(const std::string& client, const std::string& event) {
    listeners_.emplace(client, event);
}

// The multiset keeps one entry per registration, so an event registered twice by one client stays
// wanted until it is removed twice.
void RegisteredEvents::remove(const std::string& client, const std::string& event) {
    // The registry says "" when the client has gone, with all it listened to.
    if (event.empty()) {
        std::erase_if(listeners_,
                      [&client](const auto& listener) { return listener.first == client; });
        return;
    }
    const auto it = listeners_.find({client, event});
    if (it != listeners_.end())
        listeners_.erase(it);
}

// Any interface other than kWindowEvents is matched as kind "object". The sent member and detail
// are normalized like the registered ones, so "StateChanged" matches "state-changed".
bool RegisteredEvents::wanted(const char* interface, const char* member, const char* detail) const {
    const EventType sent{std::strcmp(interface, kWindowEvents) == 0 ? "window" : "object",
                         plain(member), plain(detail)};
    return std::any_of(listeners_.begin(), listeners_.end(), [&sent](const auto& listener) {
        const EventType registered = parse_event(listener.second);
        return part_matches(registered.kind, sent.kind) &&
               part_matches(registered.name, sent.name) &&
               part_matches(registered.detail, sent.detail);
    });
}

}  // namespace velqo::accessibility::atspi
