// What a screen reader is told when the window changes: the differences between two
// snapshots of the accessible tree, in the order a reader must hear them.
#include "accessibility/tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace velqo::accessibility {
namespace {

using Kind = Change::Kind;

Node node(const std::string& id, const std::string& parent, Role role, const std::string& name) {
    Node n;
    n.id = id;
    n.parent = parent;
    n.role = role;
    n.name = name;
    n.states.set(State::enabled);
    return n;
}

// A window with two buttons and a list of `rows`; `edit` changes the nodes first.
Tree window(const std::vector<std::string>& rows, const std::function<void(Tree&)>& edit = {}) {
    Tree tree("velqo-convert");
    tree.add(node(".", Tree::kRoot, Role::window, "title"));
    tree.add(node(".start", ".", Role::push_button, "开始转换"));
    tree.add(node(".stop", ".", Role::push_button, "停止"));
    tree.add(node(".list", ".", Role::list, "拖入/显示区"));
    for (size_t i = 0; i < rows.size(); ++i)
        tree.add(node(".list#" + std::to_string(i), ".list", Role::list_item, rows[i]));
    if (edit)
        edit(tree);
    return tree;
}

std::function<void(Tree&)> set_state(const std::string& id, State state, bool on) {
    return [=](Tree& tree) { tree.find(id)->states.set(state, on); };
}

Change state(const std::string& id, State s, bool on) {
    return {.kind = Kind::state, .id = id, .state = s, .on = on};
}

struct Case {
    const char* what;
    Tree before;
    Tree after;
    std::vector<Change> told;
};

TEST(AccessibleTree, ChangesAreToldInTheOrderAReaderMustHearThem) {
    auto both = [](const std::vector<std::function<void(Tree&)>>& edits) {
        return [edits](Tree& tree) {
            for (const auto& edit : edits)
                edit(tree);
        };
    };
    const Case cases[] = {
        {"nothing changed", window({"a"}), window({"a"}), {}},
        {"rows removed from the end first, so each old index is still right",
         window({"a", "b", "c"}),
         window({"a"}),
         {{Kind::child_removed, ".list", ".list#2", 2},
          {Kind::child_removed, ".list", ".list#1", 1}}},
        {"rows added at their places; a new row's states come with it, its selection is told",
         window({}),
         window({"a", "b"}, set_state(".list#1", State::selected, true)),
         {{Kind::child_added, ".list", ".list#0", 0},
          {Kind::child_added, ".list", ".list#1", 1},
          {.kind = Kind::selection, .id = ".list"}}},
        {"a row's new text as its name",
         window({"a"}),
         window({"b"}),
         {{.kind = Kind::name, .id = ".list#0", .text = "b"}}},
        {"the focus moves: the old control loses it before the new one gains it, then the move",
         window({}, set_state(".stop", State::focused, true)),
         window({}, set_state(".start", State::focused, true)),
         {state(".stop", State::focused, false),
          state(".start", State::focused, true),
          {.kind = Kind::focus, .id = ".start"}}},
        {"a batch starts: Start disabled, Stop enabled",
         window({}),
         window({}, both({set_state(".start", State::enabled, false),
                          set_state(".stop", State::focusable, true)})),
         {state(".start", State::enabled, false), state(".stop", State::focusable, true)}},
        {"a row selected: its state, then the list's selection once",
         window({"a", "b"}),
         window({"a", "b"}, both({set_state(".list#0", State::selected, true),
                                  set_state(".list#1", State::selected, true)})),
         {state(".list#0", State::selected, true),
          state(".list#1", State::selected, true),
          {.kind = Kind::selection, .id = ".list"}}},
        {"a text replaced: what it was and what it is",
         window({}, [](Tree& t) { t.find(".list")->text = "hint"; }),
         window({}),
         {{.kind = Kind::text, .id = ".list", .old_text = "hint", .text = ""}}},
        {"a value moved",
         window({},
                [](Tree& t) {
                    t.find(".stop")->value = Value{25, 0, 100};
                }),
         window({},
                [](Tree& t) {
                    t.find(".stop")->value = Value{50, 0, 100};
                }),
         {{.kind = Kind::value, .id = ".stop"}}},
    };
    for (const Case& c : cases) {
        const std::vector<Change> told = changes_between(c.before, c.after);
        ASSERT_EQ(told.size(), c.told.size()) << c.what;
        for (size_t i = 0; i < told.size(); ++i)
            EXPECT_EQ(told[i], c.told[i]) << c.what << ", change " << i;
    }
}

TEST(AccessibleTree, ANodeKnowsItsPlaceAndTheFocusedOne) {
    const Tree tree = window({"a", "b"}, set_state(".list#1", State::focused, true));
    EXPECT_EQ(tree.index_in_parent(".list#1"), 1);
    EXPECT_EQ(tree.index_in_parent(".list"), 2);
    EXPECT_EQ(tree.index_in_parent(Tree::kRoot), -1);
    EXPECT_EQ(tree.index_in_parent(".gone"), -1);
    EXPECT_EQ(tree.focused(), ".list#1");
    EXPECT_EQ(tree.root().children, std::vector<std::string>{"."});
}

}  // namespace
}  // namespace velqo::accessibility
