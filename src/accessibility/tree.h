// What a screen reader is told about the program's windows: a tree of accessible
// nodes, each with a role, a name, its states and, where it has them, a text, a value
// and actions. The tree is a snapshot of the widgets, brought up to date after every
// change (tk_reader.h); comparing two snapshots gives the change events
// (changes_between). No Tcl/Tk here: this builds and is tested on every system.
//
// A list's rows are not nodes of the tree: a list may hold tens of thousands of them.
// The list's node says how many rows there are, which are selected and which are in
// view (Node::rows); a row itself is read by its index when a client asks for it
// (Host::row in backend.h), with the id row_id(list, index). Every other node, a
// drop-down's choices included, is in the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velqo::accessibility {

enum class Role {
    application,  // the program, the root of the tree
    window,       // a top-level window
    dialog,
    alert,     // a message box
    grouping,  // a frame with a caption
    label,
    push_button,
    check_box,
    list,
    list_item,  // a row of a list, a choice of a drop-down
    entry,
    combo_box,
    progress_bar,
};

enum class State : unsigned {
    enabled,
    focusable,
    focused,
    checkable,
    checked,
    selectable,
    selected,
    multiselectable,
    editable,
    read_only,
    active,  // a window holding the keyboard focus
    modal,
    live_polite,  // its text changes while the program runs; tell it without interrupting
    offscreen,    // not on the screen: a row scrolled out of its list's view
    count,
};

class StateSet {
  public:
    bool has(State state) const { return (bits_ >> static_cast<unsigned>(state) & 1U) != 0; }
    void set(State state, bool on = true) {
        const auto bit = uint32_t{1} << static_cast<unsigned>(state);
        bits_ = on ? bits_ | bit : bits_ & ~bit;
    }
    uint32_t bits() const { return bits_; }
    bool operator==(const StateSet&) const = default;

  private:
    uint32_t bits_ = 0;
};

struct Value {
    double current = 0;
    double minimum = 0;
    double maximum = 100;
    bool operator==(const Value&) const = default;
};

// In root (screen) coordinates; all zero when the node is not on the screen.
struct Bounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Bounds&) const = default;
};

enum class Action {
    press,   // a button: what a click does
    toggle,  // a check box
};

// English name of an action as screen readers know it: "press", "toggle".
const char* action_name(Action action);

// A list's rows, as its node in the tree holds them: how many, which, not what.
struct Rows {
    size_t count = 0;
    std::vector<size_t> selected;  // the selected rows' indices, ascending
    size_t first_shown = 0;        // the rows [first_shown, first_shown + shown) are in view
    size_t shown = 0;
    bool operator==(const Rows&) const = default;
};

struct Node {
    // Stable across snapshots: the Tk path name of the widget (".controls.start"); a
    // row of a list or a choice of a drop-down is its widget's path, "#" and its index
    // (row_id).
    std::string id;
    std::string parent;  // "" for the root
    Role role = Role::label;
    std::string name;         // what the control is called: its own text or its label's
    std::string description;  // a message box's message
    std::string text;         // an entry's or drop-down's contents, a label's text, a list's hint
    std::optional<Value> value;
    StateSet states;
    std::vector<Action> actions;
    std::vector<std::string> children;  // ids, in the window's visual order; never a list's rows
    std::string labelled_by;            // id of the label that names it, or ""
    std::string label_for;              // id of the control this label names, or ""
    Bounds bounds;
    Rows rows;  // a list's (Role::list); for any other node nothing
};

// The id of row `index` of `widget` (a list's row, a drop-down's choice): "W#index".
std::string row_id(const std::string& widget, size_t index);
// The widget and index a row id names; nullopt for the id of anything else.
std::optional<std::pair<std::string, size_t>> split_row_id(const std::string& id);

// A node's children as a reader counts them: a list's rows, else its children in the
// tree; and the id of child `index` ("" past the end).
size_t child_count(const Node& node);
std::string child_id(const Node& node, size_t index);

class Tree {
  public:
    // The id of the application node.
    static constexpr char kRoot[] = "app";

    // An empty tree holds only the application node, named `app_name`.
    explicit Tree(std::string app_name = "");

    // Adds `node` as the last child of node.parent, which must already be there.
    void add(Node node);

    const Node* find(const std::string& id) const;
    Node* find(const std::string& id);
    const Node& root() const { return nodes_.at(kRoot); }
    // The node's place among its parent's children, a list's row's among the list's
    // rows; -1 for the root or an unknown id.
    int index_in_parent(const std::string& id) const;
    // The node holding the keyboard focus, or "".
    std::string focused() const;
    const std::map<std::string, Node>& nodes() const { return nodes_; }

  private:
    std::map<std::string, Node> nodes_;
};

// One thing a screen reader is told when the tree changes.
struct Change {
    enum class Kind {
        // id: the parent; the children [index, index + count) went, in their old
        // places, or came, in their new ones; child: the first of them. Ranges of
        // more than one are a list's rows (as one change for a drop of 10,000).
        child_removed,
        child_added,
        name,  // id's name is now text
        description,
        text,   // id's text went from old_text to text
        value,  // id's value changed (read it from the tree)
        state,  // id's `state` is now `on`
        focus,  // the keyboard focus moved to id ("" when it left the program)
        // the selection of the list or drop-down id changed; for a list, `rows` are
        // the rows whose selected state changed (their states now: after's
        // Node::rows.selected)
        selection,
    };
    Kind kind = Kind::name;
    std::string id{};
    std::string child{};
    int index = 0;
    std::string old_text{};
    std::string text{};
    State state = State::count;
    bool on = false;
    int count = 1;
    std::vector<size_t> rows{};
    bool operator==(const Change&) const = default;
};

// What was done to a list's rows between two snapshots, one edit of the widget each,
// in order: `count` rows inserted at `first`, or deleted from `first` on, each index as
// it was just before that edit.
struct RowEdit {
    bool inserted = true;
    size_t first = 0;
    size_t count = 0;
    bool operator==(const RowEdit&) const = default;
};
// The edits of each list, by its id. A list missing here whose row count changed, or
// whose edits don't account for the change, has had all its rows replaced.
using RowEdits = std::map<std::string, std::vector<RowEdit>>;

// What changed from `before` to `after`, in the order a screen reader should hear it:
// children removed and added (a list's rows as the ranges of `edits`, neighbours
// merged, or past a few ranges as all rows replaced), names, texts and values, states
// (those turned off first), the focus, then the selections.
std::vector<Change> changes_between(const Tree& before, const Tree& after,
                                    const RowEdits& edits = {});

}  // namespace velqo::accessibility
