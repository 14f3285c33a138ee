// Linux: the tree's changes told as AT-SPI's event signals, each only when some client
// has registered for its type.
#include "accessibility/atspi_posix.h"

#include <algorithm>

namespace velqo::accessibility::atspi {

using platform::Message;

void AtspiBackend::update(const Tree& tree, const std::vector<Change>& changes) {
    // Until the accessibility bus is connected, Embed has been sent and watching_ is set, changes
    // are dropped rather than kept for later.
    if (!a11y_ || !embed_sent_ || !watching_)
        return;
    // Changes are told in the order given, each one through tell.
    for (const Change& change : changes)
        tell(tree, change);
    // sent() is called once for the whole batch, after every signal has been queued.
    sent();
}

bool AtspiBackend::wanted(const char* interface, const char* member, const char* detail) const {
    // registered_ decides, from what clients registered, whether this interface, member and detail
    // are wanted.
    return registered_.wanted(interface, member, detail);
}

// One AT-SPI event from node `id`: detail, two numbers, and a variant.
template <typename... Values>
void AtspiBackend::emit(const char* interface, const char* member, const std::string& id,
                        const char* detail, int detail1, int detail2, const char* variant_type,
                        Values... values) {
    // The message is built only when some client has registered for this event.
    if (!wanted(interface, member, detail))
        return;
    sd_bus_message* raw = nullptr;
    // The signal comes from the node's object path. If it can't be created the event is dropped
    // without any report.
    if (sd_bus_message_new_signal(a11y_.get(), &raw, path_of(id).c_str(), interface, member) < 0)
        return;
    Message signal(raw);
    // The body is the detail, detail1, detail2, one value in a variant of variant_type and an
    // empty a{sv}; any failed append drops the whole signal.
    if (sd_bus_message_append(signal.get(), "sii", detail, detail1, detail2) < 0 ||
        sd_bus_message_open_container(signal.get(), 'v', variant_type) < 0 ||
        sd_bus_message_append(signal.get(), variant_type, values...) < 0 ||
        sd_bus_message_close_container(signal.get()) < 0 ||
        sd_bus_message_append(signal.get(), "a{sv}", 0) < 0)
        return;
    // The send result is not checked.
    sd_bus_send(a11y_.get(), signal.get(), nullptr);
}

void AtspiBackend::tell(const Tree& tree, const Change& change) {
    using Kind = Change::Kind;
    // node is null once the changed node has left the tree; only the cases that read it check for
    // that.
    const Node* node = tree.find(change.id);
    switch (change.kind) {
        case Kind::child_removed:
        case Kind::child_added:
            tell_children(tree, change);
            break;
        case Kind::name:
            emit(kObjectEvents, "PropertyChange", change.id, "accessible-name", 0, 0, "s",
                 change.text.c_str());
            break;
        case Kind::description:
            emit(kObjectEvents, "PropertyChange", change.id, "accessible-description", 0, 0, "s",
                 change.text.c_str());
            break;
        case Kind::text:
            // The whole text replaced: what went, then what came.
            if (!change.old_text.empty())
                emit(kObjectEvents, "TextChanged", change.id, "delete", 0,
                     char_count(change.old_text), "s", change.old_text.c_str());
            // An empty old text gives no delete, and an empty new text gives no insert. Offsets
            // start at 0 and lengths count characters. Example: "héllo" replaced by "hi" gives
            // delete 0/5, then insert 0/2.
            if (!change.text.empty())
                emit(kObjectEvents, "TextChanged", change.id, "insert", 0, char_count(change.text),
                     "s", change.text.c_str());
            // A live node with text also shows its notification again.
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
            // Only the list or drop-down is named; the variant is the integer 0.
            emit(kObjectEvents, "SelectionChanged", change.id, "", 0, 0, "i", 0);
            if (node != nullptr)
                tell_row_states(*node, change.rows);
            break;
    }
}

// A range of a list's rows is one signal: its first row, and how many.
void AtspiBackend::tell_children(const Tree& tree, const Change& change) {
    const bool added = change.kind == Change::Kind::child_added;
    const std::string name = unique_name();
    // detail1 is the first index and detail2 the count, but only when more than one child changed,
    // else 0. The variant is the child's (so) reference under our unique name.
    emit(kObjectEvents, "ChildrenChanged", change.id, added ? "add" : "remove", change.index,
         change.count > 1 ? change.count : 0, "(so)", name.c_str(), path_of(change.child).c_str());
    // A child of the root is a window, so it also gets a window Create or Destroy named after it,
    // or "" once it is gone from the tree.
    if (change.id == Tree::kRoot) {
        const Node* window = tree.find(change.child);
        emit(kWindowEvents, added ? "Create" : "Destroy", change.child, "", 0, 0, "s",
             window != nullptr ? window->name.c_str() : "");
    }
}

// The selected state of each row named, as it is now; a selection of more rows than a
// reader would follow one by one is told by SelectionChanged alone.
void AtspiBackend::tell_row_states(const Node& list, const std::vector<size_t>& rows) {
    constexpr size_t kMostRowsTold = 256;
    // With more than 256 rows, no StateChanged is sent for any of them.
    if (rows.size() > kMostRowsTold)
        return;
    for (size_t row : rows) {
        // Each row's state is read from the list's current, sorted rows.selected, not from the
        // change itself.
        const bool on =
            std::binary_search(list.rows.selected.begin(), list.rows.selected.end(), row);
        // Sent from the row's own id, so the path is the row's encoded path.
        emit(kObjectEvents, "StateChanged", row_id(list.id, row), "selected", on ? 1 : 0, 0, "i",
             0);
    }
}

// The notification shows anew with the live node's new text.
void AtspiBackend::tell_notice(const Node& node) {
    // The notification's id is the live node's id plus the suffix, which is what is_notice and
    // node_for recognize.
    const std::string notice = node.id + kNoticeSuffix;
    const std::string name = unique_name();
    // Added at index child_count(node), after all of the node's own children, where child_at also
    // places it.
    emit(kObjectEvents, "ChildrenChanged", node.id, "add", static_cast<int>(child_count(node)), 0,
         "(so)", name.c_str(), path_of(notice).c_str());
    emit(kObjectEvents, "PropertyChange", notice, "accessible-name", 0, 0, "s", node.text.c_str());
    // showing is sent as set each time the text changes.
    emit(kObjectEvents, "StateChanged", notice, "showing", 1, 0, "i", 0);
}

void AtspiBackend::tell_state(const Tree& tree, const Change& change) {
    const Node* node = tree.find(change.id);
    // Only a window, a node directly under the root, also gets the window Activate or Deactivate
    // event.
    if (change.state == State::active && node != nullptr && node->parent == Tree::kRoot) {
        emit(kWindowEvents, change.on ? "Activate" : "Deactivate", change.id, "", 0, 0, "s",
             node->name.c_str());
    }
    // Every state_names entry for this state emits, so one state can give several StateChanged
    // signals, each under its own name.
    for (const StateName& state : state_names()) {
        if (state.state == change.state)
            emit(kObjectEvents, "StateChanged", change.id, state.name, change.on ? 1 : 0, 0, "i",
                 0);
    }
}

}  // namespace velqo::accessibility::atspi
