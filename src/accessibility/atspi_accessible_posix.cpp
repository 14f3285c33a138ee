// Linux: the handlers of AT-SPI's Accessible and Application interfaces and of the
// registry's Cache, and their tables.
#include "accessibility/atspi_posix.h"

#include <tk.h>

namespace velqo::accessibility::atspi {
namespace {

// Accessible.

VELQO_ATSPI_GETTER(get_name, return sd_bus_message_append(reply, "s", c.node.name.c_str());)
VELQO_ATSPI_GETTER(get_description,
                   return sd_bus_message_append(reply, "s", c.node.description.c_str());)
VELQO_ATSPI_GETTER(get_parent, return c.server.append_parent(reply, c.node);)
VELQO_ATSPI_GETTER(get_child_count,
                   return sd_bus_message_append(reply, "i",
                                                static_cast<int32_t>(child_total(c.node)));)
VELQO_ATSPI_GETTER(get_locale, return sd_bus_message_append(reply, "s", "zh_CN");)
VELQO_ATSPI_GETTER(get_accessible_id, return sd_bus_message_append(reply, "s", c.node.id.c_str());)

int get_child_at_index(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    // on_index hands the callback the call's node and the int32 index. append_ref writes the child
    // as a (bus name, object path) pair, using the null path when child_at gives an empty id.
    return on_index(m, userdata, error, [&](const Call& c, int32_t index) {
        return reply_with(m, [&](sd_bus_message* reply) {
            return c.server.append_ref(reply, child_at(c.node, index));
        });
    });
}

// This counts with child_total, as ChildCount does, so the array holds as many references as that
// property reports. The loop stops at the first failed append, the container is closed only if all
// appends succeeded, and a negative code goes back to reply_with.
int get_children(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "(so)");
            const size_t total = child_total(c.node);
            for (size_t i = 0; i < total && r >= 0; ++i)
                r = c.server.append_ref(reply, child_at(c.node, static_cast<int32_t>(i)));
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

// A notice reports an index just past its owner's child_count, after the owner's own children. For
// example, an owner with 3 children gives its notice index 3. Other nodes, and notices whose
// parent is not found, take their index from the tree.
int get_index_in_parent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        const Node* parent = c.tree.find(c.node.parent);
        if (is_notice(c.node.id) && parent != nullptr)
            return sd_bus_reply_method_return(m, "i", static_cast<int32_t>(child_count(*parent)));
        return sd_bus_reply_method_return(m, "i", c.tree.index_in_parent(c.node.id));
    });
}

// This writes one (ua(so)) relation: the type, then an array holding the target's single
// reference. Each step runs only while r is non-negative, so the first failure's code is returned
// and the outer struct is closed only after every inner step succeeded.
int append_relation(sd_bus_message* reply, const AtspiBackend& backend, uint32_t type,
                    const std::string& target) {
    int r = sd_bus_message_open_container(reply, 'r', "ua(so)");
    if (r >= 0)
        r = sd_bus_message_append(reply, "u", type);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(so)");
    if (r >= 0)
        r = backend.append_ref(reply, target);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Empty relation fields are skipped, so a node with neither link answers an empty array.
// LabelledBy always comes before LabelFor.
int get_relation_set(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "(ua(so))");
            if (r >= 0 && !c.node.labelled_by.empty())
                r = append_relation(reply, c.server, kLabelledBy, c.node.labelled_by);
            if (r >= 0 && !c.node.label_for.empty())
                r = append_relation(reply, c.server, kLabelFor, c.node.label_for);
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

// A notice reports the notification role whatever role its node carries; node_for builds notices
// with Role::label.
int get_role(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(
            m, "u", is_notice(c.node.id) ? kNotificationRole : role_number(c.node.role));
    });
}

// The same string answers GetLocalizedRoleName too; see the Accessible table.
int get_role_name(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return sd_bus_reply_method_return(
            m, "s", is_notice(c.node.id) ? "notification" : role_name(c.node.role));
    });
}

// The state words are computed before the reply is opened. They are sent as a raw uint32 array
// whose byte length is the word count times sizeof(uint32_t).
int get_state(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        const std::vector<uint32_t> words = state_words(c.node);
        return reply_with(m, [&](sd_bus_message* reply) {
            return sd_bus_message_append_array(reply, 'u', words.data(),
                                               words.size() * sizeof(uint32_t));
        });
    });
}

// The count argument (3 or 1) must match the number of key/value pairs that follow it. Nodes in
// the polite live state add the live and container-live pairs to the toolkit pair.
int get_attributes(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            if (c.node.states.has(State::live_polite)) {
                return sd_bus_message_append(reply, "a{ss}", 3, "toolkit", "Tk", "live", "polite",
                                             "container-live", "polite");
            }
            return sd_bus_message_append(reply, "a{ss}", 1, "toolkit", "Tk");
        });
    });
}

// Every node names the tree root as its application, and path_of maps that root to kRootPath.
int get_application(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(
            m, [&](sd_bus_message* reply) { return c.server.append_ref(reply, Tree::kRoot); });
    });
}

// This lists only the interfaces whose offered() accepts the node, taken from the same
// interfaces() list that serve_objects registers. Once an append fails, r stays negative and the
// remaining entries are skipped.
int get_interfaces(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    return on_node(m, userdata, error, [&](const Call& c) {
        return reply_with(m, [&](sd_bus_message* reply) {
            int r = sd_bus_message_open_container(reply, 'a', "s");
            for (const Interface& interface : interfaces()) {
                if (r >= 0 && interface.offered(c.node))
                    r = sd_bus_message_append(reply, "s", interface.name);
            }
            return r < 0 ? r : sd_bus_message_close_container(reply);
        });
    });
}

// Application.

VELQO_ATSPI_GETTER(get_toolkit_name, return sd_bus_message_append(reply, "s", "Tk");)
VELQO_ATSPI_GETTER(get_toolkit_version, (void)c;
                   return sd_bus_message_append(reply, "s", TK_PATCH_LEVEL);)
VELQO_ATSPI_GETTER(get_atspi_version, return sd_bus_message_append(reply, "s", "2.1");)
VELQO_ATSPI_GETTER(get_app_id, return sd_bus_message_append(reply, "i", c.server.app_id);)

int set_app_id(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value,
               void* userdata, sd_bus_error* error) {
    // This reads the int32 from the written value into the server's app_id, which the Id getter
    // then returns.
    return on_path(path, userdata, error, [&](const Call& c) {
        return sd_bus_message_read(value, "i", &c.server.app_id);
    });
}

// The category argument the table declares (u) is not read. The answer is the same locale as
// Accessible.Locale.
int get_app_locale(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", "zh_CN");
}

// The answer is an empty string, whatever object is asked.
int get_application_bus_address(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", "");
}

// Cache: the application keeps none; a client asks each object itself.
int get_items(sd_bus_message* m, void*, sd_bus_error*) {
    // The array is opened and closed at once, so a successful reply carries an empty item list
    // with the declared signature.
    return reply_with(m, [](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}

}  // namespace

// GetLocalizedRoleName is served by get_role_name, so it returns the same string as GetRoleName.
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

// The toolkit name, Tk version and AT-SPI version are flagged const; Id is the only writable
// property here.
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

// serve_objects registers this table at kCachePath as a plain object vtable, so it does not go
// through find_object's node lookup.
const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", get_items, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace velqo::accessibility::atspi
