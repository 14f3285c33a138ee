#include "accessibility/tree.h"

#include <algorithm>

namespace velqo::accessibility {

const char* action_name(Action action) {
    switch (action) {
        case Action::press:
            return "press";
        case Action::toggle:
            return "toggle";
    }
    return "";
}

Tree::Tree(std::string app_name) {
    Node root;
    root.id = kRoot;
    root.role = Role::application;
    root.name = std::move(app_name);
    nodes_.emplace(kRoot, std::move(root));
}

void Tree::add(Node node) {
    nodes_.at(node.parent).children.push_back(node.id);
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

int Tree::index_in_parent(const std::string& id) const {
    const Node* node = find(id);
    const Node* parent = node != nullptr ? find(node->parent) : nullptr;
    if (parent == nullptr)
        return -1;
    const auto it = std::find(parent->children.begin(), parent->children.end(), id);
    return it == parent->children.end() ? -1 : static_cast<int>(it - parent->children.begin());
}

std::string Tree::focused() const {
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
    for (int i = static_cast<int>(old_node.children.size()) - 1; i >= 0; --i) {
        const std::string& child = old_node.children[static_cast<size_t>(i)];
        if (!contains(new_node.children, child))
            out.push_back({Change::Kind::child_removed, new_node.id, child, i});
    }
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

// The lists whose rows' selected states differ.
bool selection_differs(const Tree& before, const Tree& after, const Node& list) {
    for (const std::string& child : list.children) {
        const Node* old_child = before.find(child);
        const Node* new_child = after.find(child);
        const bool was = old_child != nullptr && old_child->states.has(State::selected);
        if (new_child != nullptr && new_child->states.has(State::selected) != was)
            return true;
    }
    return false;
}

}  // namespace

std::vector<Change> changes_between(const Tree& before, const Tree& after) {
    std::vector<Change> out;
    // Each kind over all nodes (in the order of their ids) before the next kind.
    auto for_each_kept = [&](auto&& fn) {
        for (const auto& [id, node] : after.nodes()) {
            if (const Node* old_node = before.find(id))
                fn(*old_node, node);
        }
    };
    for_each_kept([&](const Node& o, const Node& n) { add_children_changes(o, n, out); });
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
        if (node.role == Role::list && selection_differs(before, after, node))
            out.push_back({.kind = Change::Kind::selection, .id = id});
    }
    return out;
}

}  // namespace velqo::accessibility
