// Linux: the handlers of AT-SPI's Component, Action, Value and Selection interfaces,
// and their tables.
#include "accessibility/atspi_posix.h"

#include <algorithm>
#include <cmath>

namespace velqo::accessibility::atspi {
namespace {

// Component.

// The node's box in the coordinates asked for: 0 the screen, 1 its window, 2 its parent.
Bounds bounds_in(const Tree& tree, const Node& node, uint32_t coords) {
    // Starts from the node's own bounds, which are in screen coordinates; only coords 1 and 2 pick
    // an origin to subtract, so 0 or any other value returns the box unchanged.
    Bounds box = node.bounds;
    const Node* origin = nullptr;
    // For the window frame the walk climbs to the highest ancestor below the root. Example: a
    // button at (120, 80) in a window at (100, 50) gives (20, 30).
    if (coords == 1) {
        origin = &node;
        // Stops at a node directly under the root, or at one whose parent is missing from the
        // tree, so a broken chain still yields the highest ancestor found.
        while (origin->parent != Tree::kRoot && tree.find(origin->parent) != nullptr)
            origin = tree.find(origin->parent);
    } else if (coords == 2) {
        // For the parent frame the origin is the parent; when the parent is not in the tree the
        // origin stays null and the box stays in screen coordinates.
        origin = tree.find(node.parent);
    }
    // The application's bounds are never subtracted, so a window asked for relative to its parent
    // still reports its screen box.
    if (origin != nullptr && origin->role != Role::application) {
        box.x -= origin->bounds.x;
        box.y -= origin->bounds.y;
    }
    return box;
}

bool inside(const Bounds& box, int x, int y) {
    // Half-open on both axes: a point at exactly x + width or y + height is outside, and a box
    // with zero or negative width or height contains no point.
    return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
}

// The row of `list` under (x, y): only rows in view have a place on the screen.
std::string row_at(Host& host, const Tree& tree, const Node& list, int x, int y, uint32_t coords) {
    // Tests only the rows in view, capped at count. Example: first_shown 10, shown 5, count 12
    // tests rows 10 and 11. Rows are fetched from the host one by one because they are not in the
    // tree.
    const size_t end = std::min(list.rows.first_shown + list.rows.shown, list.rows.count);
    for (size_t i = list.rows.first_shown; i < end; ++i) {
        const std::optional<Node> row = host.row(list.id, i);
        // A row the host can't produce is skipped; the first row whose converted box holds the
        // point wins.
        if (row && inside(bounds_in(tree, *row, coords), x, y))
            return row->id;
    }
    // No shown row lies under the point.
    return "";
}

// The deepest node under (x, y), in the coordinates asked for; "" when none.
std::string node_at(Host& host, const Tree& tree, const Node& node, int x, int y, uint32_t coords) {
    // A list's rows are not among its tree children, so the search hands off to row_at at a list
    // and goes no deeper.
    if (node.role == Role::list)
        return row_at(host, tree, node, x, y, coords);
    // Children are tried in order, and the first whose box holds the point is descended into;
    // later overlapping siblings are never looked at.
    for (const std::string& child_id : node.children) {
        const Node* child = tree.find(child_id);
        // Each child's box is converted with the caller's coords, so it is compared in the same
        // frame as x and y.
        if (child != nullptr && inside(bounds_in(tree, *child, coords), x, y)) {
            const std::string deeper = node_at(host, tree, *child, x, y, coords);
            // When nothing deeper is under the point the child itself is the answer. The starting
            // node is never returned, so a point inside it but in no child gives "".
            return deeper.empty() ? child_id : deeper;
        }
    }
    return "";
}

int read_point(sd_bus_message* m, int32_t& x, int32_t& y, uint32_t& coords) {
    // Reads x, y and the coordinate kind in the "iiu" order that Contains and GetAccessibleAtPoint
    // declare.
    return sd_bus_message_read(m, "iiu", &x, &y, &coords);
}

int contains(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    int32_t x = 0, y = 0;
    uint32_t coords = 0;
    // A read failure is returned as it is, before any node lookup.
    if (int r = read_point(m, x, y, coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // Converts the box to the caller's frame, so x and y are taken in that same frame.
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
            // Replies with the node under the point, or with the null reference when node_at gives
            // "".
            return c.server.append_ref(reply,
                                       node_at(c.server.host(), c.tree, c.node, x, y, coords));
        });
    });
}

int get_extents(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    uint32_t coords = 0;
    if (int r = sd_bus_message_read(m, "u", &coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // The same conversion as Contains; width and height are never changed by it.
        const Bounds b = bounds_in(c.tree, c.node, coords);
        return sd_bus_reply_method_return(m, "(iiii)", b.x, b.y, b.width, b.height);
    });
}

int get_position(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    uint32_t coords = 0;
    if (int r = sd_bus_message_read(m, "u", &coords); r < 0)
        return r;
    return on_node(m, userdata, error, [&](const Call& c) {
        // Only the corner of the converted box is sent.
        const Bounds b = bounds_in(c.tree, c.node, coords);
        return sd_bus_reply_method_return(m, "ii", b.x, b.y);
    });
}

int get_size(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        // Size does not depend on the frame, so it is read straight from the node.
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
        // Replies with whatever the host's focus returns for this node's id.
        return sd_bus_reply_method_return(m, "b", c.server.host().focus(c.node.id));
    });
}

int get_alpha(sd_bus_message* m, void*, sd_bus_error*) {
    // Every node reports full opacity.
    return sd_bus_reply_method_return(m, "d", 1.0);
}

// Action.

// The action asked for by its index; nullptr when there is none.
const Action* action_at(const Node& node, int32_t index) {
    // The negative check comes before the cast, so a negative index cannot wrap into a huge size_t
    // and pass the bound.
    if (index < 0 || static_cast<size_t>(index) >= node.actions.size())
        return nullptr;
    return &node.actions[static_cast<size_t>(index)];
}

// NActions: the number of the node's actions, sent as a 32-bit integer.
VELQO_ATSPI_GETTER(get_n_actions,
                   return sd_bus_message_append(reply, "i",
                                                static_cast<int32_t>(c.node.actions.size()));)

// GetName, GetLocalizedName, GetDescription, GetKeyBinding: a text about action i.
template <bool name_it>
int action_text(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // name_it chooses the text. GetName and GetLocalizedName reply with action_name, while
    // GetDescription and GetKeyBinding always reply "". An index with no action also gives "".
    return on_index(m, userdata, error, [&](const Call& c, int32_t index) {
        const Action* action = action_at(c.node, index);
        return sd_bus_reply_method_return(m, "s",
                                          name_it && action != nullptr ? action_name(*action) : "");
    });
}

int get_actions(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            // Each action becomes a (name, "", "") triple. After the first failed append r stays
            // negative, the remaining actions are skipped and that error is returned.
            int r = sd_bus_message_open_container(reply, 'a', "(sss)");
            for (Action action : c.node.actions) {
                if (r >= 0)
                    r = sd_bus_message_append(reply, "(sss)", action_name(action), "", "");
            }
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

int do_action(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_index(m, userdata, error, [&](const Call& c, int32_t index) {
        const Action* action = action_at(c.node, index);
        // The host is asked only when the index names an action; otherwise the reply is false
        // without a call.
        const bool done = action != nullptr && c.server.host().do_action(c.node.id, *action);
        return sd_bus_reply_method_return(m, "b", done);
    });
}

// Value. The progress bar is only shown: its value can't be set.

VELQO_ATSPI_GETTER(get_minimum_value,
                   return sd_bus_message_append(reply, "d", c.node.value->minimum);)
VELQO_ATSPI_GETTER(get_maximum_value,
                   return sd_bus_message_append(reply, "d", c.node.value->maximum);)
VELQO_ATSPI_GETTER(get_minimum_increment, return sd_bus_message_append(reply, "d", 1.0);)
VELQO_ATSPI_GETTER(get_current_value,
                   return sd_bus_message_append(reply, "d", c.node.value->current);)
VELQO_ATSPI_GETTER(get_value_text,
                   return sd_bus_message_append(
                       reply, "s", std::to_string(std::lround(c.node.value->current)).c_str());)

int set_current_value(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                      sd_bus_error* error) {
    // Every write to CurrentValue is refused with the read-only property error, whatever value is
    // sent.
    return sd_bus_error_set(error, SD_BUS_ERROR_PROPERTY_READ_ONLY, "The progress is only shown.");
}

// Selection: the rows of the list, the choices of the drop-down.

std::vector<std::string> selected_children(const Tree& tree, const Node& node) {
    // For a list, the selected rows come from rows.selected and are turned into row ids in that
    // order. For anything else, they are the tree children carrying the selected state, in child
    // order.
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
        // binary_search needs rows.selected sorted ascending. An id that split_row_id can't split
        // gives false.
        return row && std::binary_search(node.rows.selected.begin(), node.rows.selected.end(),
                                         row->second);
    }
    const Node* item = tree.find(id);
    // For a drop-down, the child must be in the tree and carry the selected state.
    return item != nullptr && item->states.has(State::selected);
}

// Builds the whole list of selected children just to count it.
VELQO_ATSPI_GETTER(get_n_selected_children,
                   return sd_bus_message_append(
                       reply, "i", static_cast<int32_t>(selected_children(c.tree, c.node).size()));)

// The index argument of a Selection method, and the child it names ("" for none).
template <typename Fn>
int on_child(sd_bus_message* m, void* userdata, sd_bus_error* error, Fn fn) {
    // The index is resolved with child_at, so it counts children as AT-SPI sees them, with a live
    // node's notification after its own children.
    return on_index(m, userdata, error, [&](const Call& c, int32_t index) {
        return fn(c, child_at(c.node, index), index);
    });
}

// The `index`th selected child of a list or drop-down, "" past the end.
std::string selected_child(const Call& c, int32_t index) {
    // Here the index counts only selected children, in selected_children's order; for a list that
    // is the order of rows.selected.
    const std::vector<std::string> selected = selected_children(c.tree, c.node);
    const bool there = index >= 0 && static_cast<size_t>(index) < selected.size();
    // Negative or past the end gives "".
    return there ? selected[static_cast<size_t>(index)] : "";
}

int get_selected_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_index(m, userdata, error, [&](const Call& c, int32_t index) {
        return reply_with(m, [&](sd_bus_message* reply) {
            // An out-of-range index becomes the null reference.
            return c.server.append_ref(reply, selected_child(c, index));
        });
    });
}

int select_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // An index that names no child replies false without asking the host.
    return on_child(m, userdata, error, [&](const Call& c, const std::string& child, int32_t) {
        return sd_bus_reply_method_return(m, "b",
                                          !child.empty() && c.server.host().select(child, true));
    });
}

int deselect_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_child(m, userdata, error, [&](const Call& c, const std::string& child, int32_t) {
        return sd_bus_reply_method_return(m, "b",
                                          !child.empty() && c.server.host().select(child, false));
    });
}

int deselect_selected_child(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_index(m, userdata, error, [&](const Call& c, int32_t index) {
        // The index counts among selected children, not all children as in DeselectChild.
        const std::string child = selected_child(c, index);
        return sd_bus_reply_method_return(m, "b",
                                          !child.empty() && c.server.host().select(child, false));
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
        // Only a list accepts SelectAll and ClearSelection; a drop-down replies false at once.
        bool done = c.node.role == Role::list;
        // Stops at the first row the host refuses and replies false, leaving the rows before it
        // changed. An empty list replies true.
        for (size_t i = 0; i < child_count(c.node) && done; ++i)
            done = c.server.host().select(child_id(c.node, i), selected);
        return sd_bus_reply_method_return(m, "b", done);
    });
}

}  // namespace

// Each method's input signature must match what its handler reads: "iiu" for the point methods,
// "u" for the extent methods.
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

// GetName and GetLocalizedName share action_text<true>; GetDescription and GetKeyBinding share
// action_text<false>.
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

// CurrentValue has a setter, set_current_value, which refuses every write; the other four
// properties are read-only.
const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", get_minimum_value, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", get_maximum_value, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", get_minimum_increment, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", get_current_value, set_current_value, 0, 0),
    SD_BUS_PROPERTY("Text", "s", get_value_text, 0, 0),
    SD_BUS_VTABLE_END,
};

// SelectAll and ClearSelection are the two instances of select_all.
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

}  // namespace velqo::accessibility::atspi
