/*
 * Builds snapshots of the accessible tree and turns two snapshots into the change events a screen
 * reader hears. Nodes are kept in a map keyed by id, so lookups and every walk go in id order. A
 * list's rows are never stored; they are addressed by "widget#index" ids that split_row_id parses
 * back. changes_between walks the nodes kept in both snapshots once per kind of change, and folds
 * each list's row edits into a few ranges or reports a full replacement.
 */
#include "accessibility/tree.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace velqo::accessibility {

const char* action_name(Action action) {
    switch (action) {
        case Action::press:
            return "press";
        case Action::toggle:
            return "toggle";
    }
    // Reached only for a value outside the named cases; callers then get an empty name.
    return "";
}

// The root is the only node made here, so every later add must name an existing parent, and
// parents must be added before their children.
Tree::Tree(std::string app_name) {
    Node root;
    root.id = kRoot;
    root.role = Role::application;
    root.name = std::move(app_name);
    nodes_.emplace(kRoot, std::move(root));
}

void Tree::add(Node node) {
    // at() throws std::out_of_range when the parent is missing, before the node itself is
    // inserted, so a failed add leaves the map unchanged.
    nodes_.at(node.parent).children.push_back(node.id);
    // The id is copied first because moving `node` into the map leaves node.id in an unspecified
    // state.
    const std::string id = node.id;
    nodes_.insert_or_assign(id, std::move(node));
}

const Node* Tree::find(const std::string& id) const {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

Node* Tree::find(const std::string& id) {
    const auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Example: row_id(".files", 3) gives ".files#3".
std::string row_id(const std::string& widget, size_t index) {
    return widget + "#" + std::to_string(index);
}

std::optional<std::pair<std::string, size_t>> split_row_id(const std::string& id) {
    // The last '#' is used, so ".a#b#12" splits into ".a#b" and 12; "x#" and an id with no '#'
    // give nullopt.
    const size_t hash = id.rfind('#');
    if (hash == std::string::npos || hash + 1 == id.size())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long index = std::strtoul(id.c_str() + hash + 1, &end, 10);
    // strtoul stops at the first non-digit, so "x#3a" leaves end on 'a' and is rejected; a sign is
    // refused because strtoul would accept "-1" and wrap it to a huge index.
    if (*end != '\0' || id[hash + 1] == '-' || id[hash + 1] == '+')
        return std::nullopt;
    return std::pair(id.substr(0, hash), static_cast<size_t>(index));
}

size_t child_count(const Node& node) {
    // A list answers with its row count, since its rows are not children in the tree.
    return node.role == Role::list ? node.rows.count : node.children.size();
}

std::string child_id(const Node& node, size_t index) {
    // Example: for a list of 3 rows, index 3 gives "", and index 2 gives "L#2".
    if (index >= child_count(node))
        return "";
    return node.role == Role::list ? row_id(node.id, index) : node.children[index];
}

int Tree::index_in_parent(const std::string& id) const {
    if (find(id) == nullptr) {
        // An id missing from the map may be a row: ".files#2" of a list with 5 rows gives 2, while
        // ".files#5" gives -1.
        const auto row = split_row_id(id);
        const Node* list = row ? find(row->first) : nullptr;
        if (list == nullptr || list->role != Role::list || row->second >= list->rows.count)
            return -1;
        return static_cast<int>(row->second);
    }
    const Node* node = find(id);
    const Node* parent = node != nullptr ? find(node->parent) : nullptr;
    // The root's parent is "", which is not a node, so the root gives -1 here.
    if (parent == nullptr)
        return -1;
    const auto it = std::find(parent->children.begin(), parent->children.end(), id);
    return it == parent->children.end() ? -1 : static_cast<int>(it - parent->children.begin());
}

std::string Tree::focused() const {
    // If several nodes carry the focused state, the first in id order wins.
    for (const auto& [id, node] : nodes_) {
        if (node.states.has(State::focused))
            return id;
    }
    return "";
}

namespace {

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removals from the end first, so that each old index is still right when it is told.
void add_children_changes(const Node& old_node, const Node& new_node, std::vector<Change>& out) {
    // Example: old [a, b, c], new [a] gives c removed at 2, then b removed at 1.
    for (int i = static_cast<int>(old_node.children.size()) - 1; i >= 0; --i) {
        const std::string& child = old_node.children[static_cast<size_t>(i)];
        if (!contains(new_node.children, child))
            out.push_back({Change::Kind::child_removed, new_node.id, child, i});
    }
    // Additions go in ascending new index, so each index holds once the earlier additions are in
    // place.
    for (size_t i = 0; i < new_node.children.size(); ++i) {
        const std::string& child = new_node.children[i];
        if (!contains(old_node.children, child))
            out.push_back({Change::Kind::child_added, new_node.id, child, static_cast<int>(i)});
    }
}

void add_content_changes(const Node& old_node, const Node& new_node, std::vector<Change>& out) {
    if (old_node.name != new_node.name)
        out.push_back({.kind = Change::Kind::name, .id = new_node.id, .text = new_node.name});
    if (old_node.description != new_node.description) {
        out.push_back(
            {.kind = Change::Kind::description, .id = new_node.id, .text = new_node.description});
    }
    if (old_node.text != new_node.text) {
        out.push_back({.kind = Change::Kind::text,
                       .id = new_node.id,
                       .old_text = old_node.text,
                       .text = new_node.text});
    }
    if (old_node.value != new_node.value)
        out.push_back({.kind = Change::Kind::value, .id = new_node.id});
}

// `on` picks the direction: callers run every node with false before any with true, so states
// turned off are told first.
void add_state_changes(const Node& old_node, const Node& new_node, bool on,
                       std::vector<Change>& out) {
    for (unsigned i = 0; i < static_cast<unsigned>(State::count); ++i) {
        const auto state = static_cast<State>(i);
        if (old_node.states.has(state) != new_node.states.has(state) &&
            new_node.states.has(state) == on) {
            out.push_back(
                {.kind = Change::Kind::state, .id = new_node.id, .state = state, .on = on});
        }
    }
}

// Past this many ranges of edits a list's rows are told as all replaced: a reader then
// reads the list afresh rather than follow every step.
constexpr size_t kMostRowRanges = 8;

// Adds `edit` to `ranges`, merged with the last one where the two make one range.
void merge_edit(std::vector<RowEdit>& ranges, const RowEdit& edit) {
    // Zero-row edits change nothing and would only break merging.
    if (edit.count == 0)
        return;
    if (!ranges.empty()) {
        RowEdit& last = ranges.back();
        // An insert starting inside or just past the last insert's rows extends it: 3 at 5, then 2
        // at 8, become 5 at 5.
        if (last.inserted && edit.inserted && edit.first >= last.first &&
            edit.first <= last.first + last.count) {
            last.count += edit.count;
            return;
        }
        // Repeated deletes at the same index take consecutive old rows: 2 at 4, then 3 at 4,
        // become 5 at 4.
        if (!last.inserted && !edit.inserted && edit.first == last.first) {
            last.count += edit.count;
            return;
        }
        // A delete ending where the last one began joins it in front: 2 at 4, then 3 at 1, become
        // 5 at 1.
        if (!last.inserted && !edit.inserted && edit.first + edit.count == last.first) {
            last.first = edit.first;
            last.count += edit.count;
            return;
        }
    }
    ranges.push_back(edit);
}

// The edits as a few ranges that lead from `from` rows to `to`; nullopt when they
// don't, or when there are too many to tell one by one.
std::optional<std::vector<RowEdit>> row_ranges(const std::vector<RowEdit>& edits, size_t from,
                                               size_t to) {
    std::vector<RowEdit> ranges;
    // `count` follows the row count after each edit, so each edit is checked against the list as
    // it then stood: from 10 rows, deleting 3 at 8 fails because 8 + 3 > 10.
    size_t count = from;
    for (const RowEdit& edit : edits) {
        if (edit.inserted ? edit.first > count : edit.first + edit.count > count)
            return std::nullopt;
        count = edit.inserted ? count + edit.count : count - edit.count;
        merge_edit(ranges, edit);
    }
    if (count != to || ranges.size() > kMostRowRanges)
        return std::nullopt;
    return ranges;
}

void add_row_changes(const Node& old_list, const Node& new_list, const RowEdits& edits,
                     std::vector<Change>& out) {
    const auto listed = edits.find(new_list.id);
    // With no edits and an equal count, nothing is told, even if the rows' contents changed.
    if (listed == edits.end() && old_list.rows.count == new_list.rows.count)
        return;
    auto range = [&](bool added, size_t first, size_t count) {
        // One change covers the whole range; `child` is the id of its first row, and an empty
        // range adds nothing.
        if (count > 0)
            out.push_back({added ? Change::Kind::child_added : Change::Kind::child_removed,
                           new_list.id, row_id(new_list.id, first), static_cast<int>(first), "", "",
                           State::count, false, static_cast<int>(count)});
    };
    const std::optional<std::vector<RowEdit>> ranges =
        listed == edits.end()
            ? std::nullopt
            : row_ranges(listed->second, old_list.rows.count, new_list.rows.count);
    // Full replacement: going from 10 to 12 rows without usable edits tells rows [0, 10) removed,
    // then [0, 12) added.
    if (!ranges) {
        range(false, 0, old_list.rows.count);
        range(true, 0, new_list.rows.count);
        return;
    }
    for (const RowEdit& edit : *ranges)
        range(edit.inserted, edit.first, edit.count);
}

// The rows whose selected state differs from `before` to `after` (both ascending).
std::vector<size_t> selection_flips(const std::vector<size_t>& before,
                                    const std::vector<size_t>& after) {
    std::vector<size_t> flips;
    // Both inputs must be ascending: before {1, 3}, after {3, 4} gives {1, 4}.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(flips));
    return flips;
}

}  // namespace

std::vector<Change> changes_between(const Tree& before, const Tree& after, const RowEdits& edits) {
    std::vector<Change> out;
    // Each kind over all nodes (in the order of their ids) before the next kind.
    auto for_each_kept = [&](auto&& fn) {
        // Nodes new in `after` are skipped here; removed nodes show up only through their parent's
        // child_removed.
        for (const auto& [id, node] : after.nodes()) {
            if (const Node* old_node = before.find(id))
                fn(*old_node, node);
        }
    };
    // Children and a list's rows are handled in the same walk, so every child change comes before
    // any content change.
    for_each_kept([&](const Node& o, const Node& n) {
        add_children_changes(o, n, out);
        if (n.role == Role::list && o.role == Role::list)
            add_row_changes(o, n, edits, out);
    });
    for_each_kept([&](const Node& o, const Node& n) { add_content_changes(o, n, out); });
    for_each_kept([&](const Node& o, const Node& n) { add_state_changes(o, n, false, out); });
    for (const auto& [id, node] : after.nodes()) {
        // A node that came with the change tells its states through its parent's
        // child_added, except the focus, which a reader must hear.
        const Node* old_node = before.find(id);
        if (old_node != nullptr)
            add_state_changes(*old_node, node, true, out);
        else if (node.states.has(State::focused))
            out.push_back(
                {.kind = Change::Kind::state, .id = id, .state = State::focused, .on = true});
    }
    if (before.focused() != after.focused())
        out.push_back({.kind = Change::Kind::focus, .id = after.focused()});
    for (const auto& [id, node] : after.nodes()) {
        const Node* old_node = before.find(id);
        if (node.role != Role::list || old_node == nullptr)
            continue;
        // A list counts as re-rowed when its count changed or it has edits of its own, even if
        // those edits cancel out.
        const bool rows_changed = old_node->rows.count != node.rows.count || edits.count(id) != 0;
        // When the rows themselves changed, their states come with them: the selection
        // names the rows selected now.
        std::vector<size_t> rows =
            rows_changed ? node.rows.selected
                         : selection_flips(old_node->rows.selected, node.rows.selected);
        // No event when the selection is equal, even if `rows` was filled from a re-rowed list.
        if (old_node->rows.selected != node.rows.selected)
            out.push_back({.kind = Change::Kind::selection, .id = id, .rows = std::move(rows)});
    }
    return out;
}

}  // namespace velqo::accessibility
