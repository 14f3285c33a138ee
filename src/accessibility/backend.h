// The one interface between the program's accessible tree and a system's screen-reader
// protocol: AT-SPI on Linux (atspi_linux.cpp), Active Accessibility on Windows
// (msaa_windows.cpp). Everything here runs on the UI thread.
//
//   program                         backend
//   TkReader (Host) --update()-->   tells the system's clients what changed
//            <--current()--------   reads the tree to answer a client's question
//            <--row()------------   reads one row of a list, by its index
//            <--do_action() ...--   does what a client asked, through the widgets
//
// A list's rows are never nodes of the tree (tree.h): a backend counts a node's
// children with child_count(node) and names child i with child_id(node, i); a child
// id that Tree::find doesn't know and split_row_id does is a row, read with
// Host::row. A row costs one read of the widget when it is asked for, however long
// the list; nothing per row is kept between calls. Changes to the rows come as
// ranges (Change::count) and the selection with the rows that changed (Change::rows).
#pragma once

#include "accessibility/tree.h"
#include "tk/interp.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velqo::accessibility {

// What a backend may ask of the program.
class Host {
  public:
    virtual ~Host() = default;
    // A client can now be reached: from here on the program watches its widgets and
    // tells the backend every change (the first Backend::update carries the whole
    // tree). Until then nothing is watched and nothing is told.
    virtual void start_watching() = 0;
    // Nobody listens any more (the screen reader was switched off): the watching
    // stops and nothing is told until start_watching again. A client that asks anyway
    // is still answered, from a tree read at that moment (current()).
    virtual void stop_watching() = 0;
    // The tree as the window is now (re-read first if anything changed since the last
    // read, which delivers that change through Backend::update before returning).
    // Valid until the next call into the Host or the next return to the event loop.
    virtual const Tree& current() = 0;
    // Row `index` of the list `list` as it is now: role list_item, its text as name and
    // text, its parent the list; enabled and selectable, selected, and offscreen with
    // empty bounds while it is out of the list's view. nullopt for a row that isn't
    // there. Reads the widget, not the tree: the row count is that of the tree
    // current() last returned, so ask current() first. Valid as a copy.
    virtual std::optional<Node> row(const std::string& list, size_t index) = 0;
    // Each of these is carried out from the event loop, after the caller has
    // returned (a press may open a modal dialog); false when the node has no such
    // action or can't take it now. The changes come back through Backend::update.
    virtual bool do_action(const std::string& id, Action action) = 0;
    // Selects or deselects a row of a list, or picks a choice of a drop-down, by its id.
    virtual bool select(const std::string& id, bool selected) = 0;
    virtual bool focus(const std::string& id) = 0;
    // Replaces an editable entry's text.
    virtual bool set_text(const std::string& id, const std::string& text) = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    // The tree after a change and what changed, in the order to tell it; the first call
    // has the whole tree and no changes. `tree` stays valid until the next call. A
    // change that names rows (a child range of a list, a selection's rows) may be told
    // by reading those rows through Host::row.
    virtual void update(const Tree& tree, const std::vector<Change>& changes) = 0;
};

// The node `id` names: one of `tree`, else a row of one of its lists, read through
// `host` into `row` (which holds it until the next call); nullptr when there is none.
inline const Node* find_node(Host& host, const Tree& tree, const std::string& id,
                             std::optional<Node>& row) {
    if (const Node* node = tree.find(id))
        return node;
    const auto item = split_row_id(id);
    const Node* list = item ? tree.find(item->first) : nullptr;
    if (list == nullptr || list->role != Role::list)
        return nullptr;
    row = host.row(item->first, item->second);
    return row ? &*row : nullptr;
}

// This system's backend, or nullptr when no screen reader can be reached (on Linux: no
// session bus); then nothing else is set up and the program runs as without it. The
// backend may find out later that there is nobody to talk to and stay silent; it
// calls host.start_watching() once there is. `host` outlives the backend.
std::unique_ptr<Backend> open_backend(tk::Interp& tcl, Host& host);

}  // namespace velqo::accessibility
