// What a screen reader is told when the window changes: the differences between two
// snapshots of the accessible tree, in the order a reader must hear them.
#include "accessibility/tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace velqo::accessibility {
namespace {

using Kind = Change::Kind;

// Every node starts enabled and with no other state, so a case that sets focused or focusable, or
// clears enabled, is told only that flip.
Node node(const std::string& id, const std::string& parent, Role role, const std::string& name) {
    Node n;
    n.id = id;
    n.parent = parent;
    n.role = role;
    n.name = name;
    n.states.set(State::enabled);
    return n;
}

// A window with two buttons, a list of `rows` rows (`selected` of them selected) and a
// drop-down of `choices`; `edit` changes the nodes first.
Tree window(size_t rows, const std::vector<std::string>& choices = {},
            const std::function<void(Tree&)>& edit = {}, std::vector<size_t> selected = {}) {
    // Nodes are added parents first, and the order of adds sets each child's index: .start 0,
    // .stop 1, .list 2, .format 3. The window's parent is Tree::kRoot, which is why
    // root().children is just ".".
    Tree tree("velqo-convert");
    tree.add(node(".", Tree::kRoot, Role::window, "title"));
    tree.add(node(".start", ".", Role::push_button, "开始转换"));
    tree.add(node(".stop", ".", Role::push_button, "停止"));
    Node list = node(".list", ".", Role::list, "拖入/显示区");
    // The rows are counts, not nodes: child_id derives ".list#2" from the index. `shown` is fixed
    // at 10, and moving first_shown alone is told as nothing.
    list.rows = {.count = rows, .selected = std::move(selected), .first_shown = 0, .shown = 10};
    tree.add(std::move(list));
    tree.add(node(".format", ".", Role::combo_box, "输出格式："));
    // Choices are real list_item nodes whose ids come from row_id, so ".format#1" is both a node
    // and index 1 under .format.
    for (size_t i = 0; i < choices.size(); ++i)
        tree.add(node(row_id(".format", i), ".format", Role::list_item, choices[i]));
    // `edit` runs only after every node is added, so it can reach any of them. Its find results
    // are dereferenced unchecked, so an edit must name an id that was added above.
    if (edit)
        edit(tree);
    return tree;
}

Tree window_selecting(size_t rows, std::vector<size_t> selected) {
    return window(rows, {}, {}, std::move(selected));
}

// The closure captures by value, so it can be stored in a Case and run later, after this call has
// returned.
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

// The size check is an ASSERT so a count mismatch stops before the loop indexes past the shorter
// vector. Empty `edits` means the list's rows are compared by count alone.
void expect_told(const Case& c, const RowEdits& edits = {}) {
    const std::vector<Change> told = changes_between(c.before, c.after, edits);
    ASSERT_EQ(told.size(), c.told.size()) << c.what;
    for (size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i], c.told[i]) << c.what << ", change " << i;
}

// This is positional initialisation in Change's field order: kind, widget, first row's id, index,
// two empty texts, State::count in the state slot, false, then count. For example,
// rows(child_added, 5, 3) gives ".list", ".list#5", 5, and count 3.
Change rows(Kind kind, size_t first, size_t count) {
    return {kind,         ".list", row_id(".list", first), static_cast<int>(first), "", "",
            State::count, false,   static_cast<int>(count)};
}

TEST(AccessibleTree, ChangesAreToldInTheOrderAReaderMustHearThem) {
    // Runs several edits in the order given, so one window can flip more than one state.
    auto both = [](const std::vector<std::function<void(Tree&)>>& edits) {
        return [edits](Tree& tree) {
            for (const auto& edit : edits)
                edit(tree);
        };
    };
    // Each expected list is exact and in order: removals from the end, losses of focus before
    // gains, and rows before the selection that names them.
    const Case cases[] = {
        {"nothing changed", window(1, {"a"}), window(1, {"a"}), {}},
        {"choices removed from the end first, so each old index is still right",
         window(0, {"a", "b", "c"}),
         window(0, {"a"}),
         {{Kind::child_removed, ".format", ".format#2", 2},
          {Kind::child_removed, ".format", ".format#1", 1}}},
        {"a choice's new text as its name",
         window(0, {"a"}),
         window(0, {"b"}),
         {{.kind = Kind::name, .id = ".format#0", .text = "b"}}},
        {"rows changed without edits to follow: all went, then all came",
         window(3),
         window(1),
         {rows(Kind::child_removed, 0, 3), rows(Kind::child_added, 0, 1)}},
        {"the first rows added: no rows went",
         window(0),
         window(4),
         {rows(Kind::child_added, 0, 4)}},
        {"the focus moves: the old control loses it before the new one gains it, then the move",
         window(0, {}, set_state(".stop", State::focused, true)),
         window(0, {}, set_state(".start", State::focused, true)),
         {state(".stop", State::focused, false),
          state(".start", State::focused, true),
          {.kind = Kind::focus, .id = ".start"}}},
        {"a batch starts: Start disabled, Stop enabled",
         window(0),
         window(0, {},
                both({set_state(".start", State::enabled, false),
                      set_state(".stop", State::focusable, true)})),
         {state(".start", State::enabled, false), state(".stop", State::focusable, true)}},
        {"rows selected and deselected: the list's selection once, with the rows that flipped",
         window_selecting(10, {1, 2, 5}),
         window_selecting(10, {2, 3, 7}),
         {{.kind = Kind::selection, .id = ".list", .rows = {1, 3, 5, 7}}}},
        {"rows added with one selected: the rows, then the selection naming it",
         window_selecting(0, {}),
         window_selecting(2, {1}),
         {rows(Kind::child_added, 0, 2), {.kind = Kind::selection, .id = ".list", .rows = {1}}}},
        {"a text replaced: what it was and what it is",
         window(0, {}, [](Tree& t) { t.find(".list")->text = "hint"; }),
         window(0),
         {{.kind = Kind::text, .id = ".list", .old_text = "hint", .text = ""}}},
        {"a value moved",
         window(0, {},
                [](Tree& t) {
                    t.find(".stop")->value = Value{25, 0, 100};
                }),
         window(0, {},
                [](Tree& t) {
                    // Only the kind and id are expected; the moved value itself is not carried in
                    // the change.
                    t.find(".stop")->value = Value{50, 0, 100};
                }),
         {{.kind = Kind::value, .id = ".stop"}}},
        {"rows scrolled: nothing to tell",
         window(100),
         window(100, {}, [](Tree& t) { t.find(".list")->rows.first_shown = 50; }),
         {}},
    };
    for (const Case& c : cases)
        expect_told(c);
}

// How the widget's edits of its rows reach a reader: as few ranges as tell them right.
TEST(AccessibleTree, ARowEditIsToldAsOneRangeAndManyAsTheRowsReplaced) {
    // In a RowEdit, the flag marks an insert (true) or a delete (false), followed by the first row
    // and the count, each applied to the rows left by the edits before it.
    struct EditCase {
        const char* what;
        size_t before, after;
        std::vector<RowEdit> edits;
        std::vector<Change> told;
    };
    // Delete number r hits index r after r earlier deletes, so it removes original row 2r: rows 0,
    // 2, …, 38 go as twenty separate ranges.
    auto many_single_deletes = [] {
        std::vector<RowEdit> edits;
        for (size_t row = 0; row < 20; ++row)
            edits.push_back({false, row, 1});  // every other row of 40
        return edits;
    };
    // Merging example: 2 rows, then insert 3 at 2 (new rows 2–4), insert 2 at 5 (2–6), and insert
    // 2 at 3 inside that block (2–8). That is one range of 7, and 2 + 7 = 9. When the edits do not
    // add up to `after`, as 3 + 1 ≠ 5, everything is told as replaced.
    const EditCase cases[] = {
        {"a drop of 10,000 paths: one range",
         0,
         10000,
         {{true, 0, 10000}},
         {rows(Kind::child_added, 0, 10000)}},
        {"rows added at the end", 5, 8, {{true, 5, 3}}, {rows(Kind::child_added, 5, 3)}},
        {"a range removed", 10, 4, {{false, 2, 6}}, {rows(Kind::child_removed, 2, 6)}},
        {"the hint line's row deleted, then the rows inserted: both, in order",
         1,
         3,
         {{false, 0, 1}, {true, 0, 3}},
         {rows(Kind::child_removed, 0, 1), rows(Kind::child_added, 0, 3)}},
        {"inserts one after another, and into what was just inserted: one range",
         2,
         9,
         {{true, 2, 3}, {true, 5, 2}, {true, 3, 2}},
         {rows(Kind::child_added, 2, 7)}},
        {"deletes at one place, and each just before the last: one range",
         10,
         4,
         {{false, 6, 1}, {false, 6, 1}, {false, 5, 1}, {false, 2, 3}},
         {rows(Kind::child_removed, 2, 6)}},
        {"scattered deletes, more than a reader follows: all went, then all came",
         40,
         20,
         many_single_deletes(),
         {rows(Kind::child_removed, 0, 40), rows(Kind::child_added, 0, 20)}},
        {"edits that don't lead to the rows there are: all replaced",
         3,
         5,
         {{true, 0, 1}},
         {rows(Kind::child_removed, 0, 3), rows(Kind::child_added, 0, 5)}},
        {"a delete past the end: all replaced",
         3,
         1,
         {{false, 2, 2}},
         {rows(Kind::child_removed, 0, 3), rows(Kind::child_added, 0, 1)}},
        {"rows replaced by as many: the edits still tell it",
         3,
         3,
         {{false, 0, 3}, {true, 0, 3}},
         {rows(Kind::child_removed, 0, 3), rows(Kind::child_added, 0, 3)}},
    };
    // The edits are keyed by the list's id, so only .list's row changes are read from them.
    for (const EditCase& c : cases)
        expect_told({c.what, window(c.before), window(c.after), c.told}, {{".list", c.edits}});
}

// A row's index is its number; a row past the count, the root, or an unknown id gives -1.
// focused() finds the node whose focused state is set.
TEST(AccessibleTree, ANodeKnowsItsPlaceAndTheFocusedOne) {
    const Tree tree = window(3, {"a", "b"}, set_state(".format#1", State::focused, true));
    EXPECT_EQ(tree.index_in_parent(".format#1"), 1);
    EXPECT_EQ(tree.index_in_parent(".list"), 2);
    EXPECT_EQ(tree.index_in_parent(".list#2"), 2);  // a row, by its index
    EXPECT_EQ(tree.index_in_parent(".list#3"), -1);
    EXPECT_EQ(tree.index_in_parent(Tree::kRoot), -1);
    EXPECT_EQ(tree.index_in_parent(".gone"), -1);
    EXPECT_EQ(tree.focused(), ".format#1");
    EXPECT_EQ(tree.root().children, std::vector<std::string>{"."});
    const Node& list = *tree.find(".list");
    EXPECT_EQ(child_count(list), 3U);
    EXPECT_EQ(child_id(list, 2), ".list#2");
    EXPECT_EQ(child_id(list, 3), "");
    EXPECT_EQ(child_id(*tree.find(".format"), 1), ".format#1");
}

// Only a '#' followed by a non-negative decimal number makes a row id; any other suffix, or none,
// gives nullopt.
TEST(AccessibleTree, ARowIdNamesItsWidgetAndIndex) {
    EXPECT_EQ(split_row_id(row_id(".a.list", 12)), std::pair(std::string(".a.list"), size_t{12}));
    EXPECT_EQ(split_row_id(".x#notice"), std::nullopt);
    EXPECT_EQ(split_row_id(".x#"), std::nullopt);
    EXPECT_EQ(split_row_id(".x#-1"), std::nullopt);
    EXPECT_EQ(split_row_id(".plain"), std::nullopt);
}

}  // namespace
}  // namespace velqo::accessibility
