#include "accessibility/tk_reader.h"

#include <tcl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace velqo::accessibility {
namespace {

constexpr char kChanged[] = "::velqo_a11y_changed";
constexpr char kDestroyed[] = "::velqo_a11y_destroyed";

// Tk's own message box (tk_messageBox where Tk draws it).
constexpr char kMessageBoxName[] = "__tk__messagebox";

// The label that names a control without a text of its own: the last one before it in
// its row ending in a colon, else the caption of its group, else the last label.
struct Labels {
    std::string colon_id;
    std::string last_id;
};

// Row `index` of a list or choice of a drop-down, reading `text`.
Node item_node(const std::string& widget, size_t index, const std::string& text, bool selected) {
    Node item;
    item.id = row_id(widget, index);
    item.parent = widget;
    item.role = Role::list_item;
    item.name = text;
    item.text = text;
    item.states.set(State::enabled);
    item.states.set(State::selectable);
    item.states.set(State::selected, selected);
    return item;
}

// A copy of `node` under `parent`, without its children: context for a re-read.
Node with_parent(const Node& node, const std::string& parent) {
    Node copy = node;
    copy.parent = parent;
    copy.children.clear();
    return copy;
}

bool ends_with_colon(const std::string& text) {
    for (const char* colon : {":", "："}) {
        const std::string c(colon);
        if (text.size() >= c.size() && text.compare(text.size() - c.size(), c.size(), c) == 0)
            return true;
    }
    return false;
}

class WidgetReader {
  public:
    WidgetReader(tk::Interp& tcl, const HintShown& hint_shown)
        : tcl_(tcl), hint_shown_(hint_shown), tree_(get({"tk", "appname"})) {}

    Tree read() {
        focus_ = get({"focus"});
        add_toplevel(".");
        for (const std::string& child : words(get({"winfo", "children", "."}))) {
            if (get({"winfo", "toplevel", child}) == child &&
                get({"winfo", "ismapped", child}) == "1" &&
                get({"wm", "overrideredirect", child}) != "1")
                add_toplevel(child);
        }
        return std::move(tree_);
    }

    // The variables the widgets read show, each with the widgets that show it.
    const std::map<std::string, std::set<std::string>>& variables() const { return variables_; }

    // `tree` with the node of `widget` read again; false when that takes more than the
    // widget (a group's caption names its children, a frame has none of its own).
    bool reread(Tree& tree, const std::string& widget) {
        const Node* old = tree.find(widget);
        if (old == nullptr || old->role == Role::grouping || old->parent == Tree::kRoot)
            return false;
        focus_ = get({"focus"});
        // What named it before names it again: its group's caption or its label.
        const Node* parent = tree.find(old->parent);
        std::string caption;
        Labels labels;
        if (!old->labelled_by.empty() && old->labelled_by == old->parent && parent != nullptr)
            caption = parent->name;
        else if (const Node* label = tree.find(old->labelled_by)) {
            tree_.add(with_parent(*label, Tree::kRoot));
            labels.colon_id = label->id;
        }
        if (parent == nullptr)
            return false;
        tree_.add(with_parent(*parent, Tree::kRoot));
        add_widget(widget, old->parent, caption, labels);
        Node* fresh = tree_.find(widget);
        if (fresh == nullptr)
            return false;
        fresh->label_for = old->label_for;
        for (const std::string& child : old->children)
            tree.remove(child);
        Node* kept = tree.find(widget);
        const std::vector<std::string> children = fresh->children;
        fresh->children.clear();
        *kept = std::move(*fresh);
        for (const std::string& child : children) {
            if (Node* item = tree_.find(child))
                tree.add(std::move(*item));
        }
        if (Node* named = tree.find(kept->label_for))
            named->name = kept->name;
        return true;
    }

    // The focused state where the focus is now, and the windows' active states.
    void refocus(Tree& tree) {
        focus_ = get({"focus"});
        for (const auto& [id, node] : tree.nodes()) {
            if (node.states.has(State::focused) && id != focus_)
                tree.find(id)->states.set(State::focused, false);
        }
        if (Node* focused = tree.find(focus_))
            focused->states.set(State::focused);
        const std::string top = focus_.empty() ? "" : get({"winfo", "toplevel", focus_});
        for (const std::string& window : tree.root().children)
            tree.find(window)->states.set(State::active, window == top);
    }

    // Row `index` of the list `widget`, whose node in the tree is `list`.
    std::optional<Node> row(const Node& list, size_t index) {
        if (index >= list.rows.count)
            return std::nullopt;
        const std::string at = std::to_string(index);
        const bool selected = get({list.id, "selection", "includes", at}) == "1";
        Node item = item_node(list.id, index, get({list.id, "get", at}), selected);
        // The view as it is now: scrolling is not a change the tree waits for.
        Rows view;
        view.count = list.rows.count;
        read_view(list.id, view);
        const bool in_view = index >= view.first_shown && index < view.first_shown + view.shown;
        item.states.set(State::offscreen, !in_view);
        if (in_view)
            item.bounds = row_bounds(list.id, index, bounds_of(list.id));
        return item;
    }

  private:
    std::string get(std::initializer_list<std::string_view> words) {
        return tcl_.try_call(words).value_or("");
    }
    std::vector<std::string> words(const std::string& list) const {
        return tcl_.split_list(list).value_or(std::vector<std::string>{});
    }
    std::string cget(const std::string& widget, const char* option) {
        return get({widget, "cget", option});
    }
    static bool is_ttk(const std::string& widget_class) {
        return widget_class.size() > 1 && widget_class[0] == 'T' && widget_class != "Toplevel";
    }

    Node node_for(const std::string& widget, const std::string& parent, Role role) {
        Node node;
        node.id = widget;
        node.parent = parent;
        node.role = role;
        node.bounds = bounds_of(widget);
        if (widget == focus_)
            node.states.set(State::focused);
        return node;
    }

    Bounds bounds_of(const std::string& widget) {
        auto number = [this, &widget](const char* what) {
            return std::atoi(get({"winfo", what, widget}).c_str());
        };
        return {number("rootx"), number("rooty"), number("width"), number("height")};
    }

    void add_toplevel(const std::string& top) {
        Role role = Role::window;
        if (top.find(kMessageBoxName) != std::string::npos)
            role = Role::alert;
        else if (top != "." && (!get({"wm", "transient", top}).empty() ||
                                get({"winfo", "class", top}) == "Dialog"))
            role = Role::dialog;
        Node node = node_for(top, Tree::kRoot, role);
        node.name = get({"wm", "title", top});
        const bool focus_inside = !focus_.empty() && get({"winfo", "toplevel", focus_}) == top;
        node.states.set(State::active, focus_inside);
        node.states.set(State::enabled);
        if (role != Role::window && get({"grab", "status", top}) != "none")
            node.states.set(State::modal);
        if (role == Role::alert)
            node.description = message_of(top);
        tree_.add(std::move(node));
        add_children(top, top, "");
    }

    // A message box's message: the text of its label named "msg".
    std::string message_of(const std::string& top) { return display_text(top + ".msg"); }

    // The children of `container` in the order they appear: packing order, else grid
    // rows and columns, else top to bottom and left to right.
    std::vector<std::string> visual_order(const std::string& container) {
        std::vector<std::string> order = words(get({"pack", "slaves", container}));
        if (order.empty())
            order = grid_order(container);
        if (order.empty()) {
            for (const std::string& child : words(get({"winfo", "children", container}))) {
                if (!get({"winfo", "manager", child}).empty())
                    order.push_back(child);
            }
            std::vector<Bounds> boxes;
            boxes.reserve(order.size());
            for (const std::string& child : order)
                boxes.push_back(bounds_of(child));
            std::vector<std::string> placed;
            placed.reserve(order.size());
            for (size_t i : reading_order(boxes))
                placed.push_back(order[i]);
            order = std::move(placed);
        }
        std::erase_if(order, [this](const std::string& w) {
            return get({"winfo", "toplevel", w}) == w;
        });
        return order;
    }

    std::vector<std::string> grid_order(const std::string& container) {
        std::vector<std::pair<std::pair<int, int>, std::string>> cells;
        for (const std::string& child : words(get({"grid", "slaves", container}))) {
            const std::vector<std::string> info = words(get({"grid", "info", child}));
            int row = 0, column = 0;
            for (size_t i = 0; i + 1 < info.size(); i += 2) {
                if (info[i] == "-row")
                    row = std::atoi(info[i + 1].c_str());
                if (info[i] == "-column")
                    column = std::atoi(info[i + 1].c_str());
            }
            cells.push_back({{row, column}, child});
        }
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> order;
        order.reserve(cells.size());
        for (auto& cell : cells)
            order.push_back(std::move(cell.second));
        return order;
    }

    // Frames without a caption are not in the tree: their children stand in their place.
    void add_children(const std::string& container, const std::string& parent,
                      const std::string& caption) {
        Labels labels;
        for (const std::string& widget : visual_order(container))
            add_widget(widget, parent, caption, labels);
    }

    void add_widget(const std::string& widget, const std::string& parent,
                    const std::string& caption, Labels& labels) {
        const std::string widget_class = get({"winfo", "class", widget});
        if (widget_class == "Labelframe" || widget_class == "TLabelframe") {
            Node node = node_for(widget, parent, Role::grouping);
            node.name = cget(widget, "-text");
            node.states.set(State::enabled);
            const std::string name = node.name;
            tree_.add(std::move(node));
            add_children(widget, widget, name.empty() ? caption : name);
        } else if (widget_class == "Label" || widget_class == "TLabel" ||
                   widget_class == "Message") {
            add_label(widget, parent, labels);
        } else if (widget_class == "Button" || widget_class == "TButton" ||
                   widget_class == "Menubutton" || widget_class == "TMenubutton") {
            Node node = control(widget, widget_class, parent, Role::push_button);
            node.name = display_text(widget);
            // A button showing a choice it offers (Tk's "Files of type:") or a picture.
            if (node.name.empty())
                name_by_label(node, "", labels);
            if (widget_class.find("Menu") == std::string::npos)
                node.actions.push_back(Action::press);
            tree_.add(std::move(node));
        } else if (widget_class == "Checkbutton" || widget_class == "TCheckbutton") {
            add_check_box(widget, widget_class, parent);
        } else if (widget_class == "Listbox") {
            add_list(widget, parent, caption, labels);
        } else if (widget_class == "Entry" || widget_class == "TEntry") {
            Node node = control(widget, widget_class, parent, Role::entry);
            node.text = get({widget, "get"});
            const bool editable =
                node.states.has(State::enabled) && !read_only(widget, widget_class);
            node.states.set(State::editable, editable);
            node.states.set(State::read_only, !editable);
            watch_variable_of(widget, "-textvariable");
            name_by_label(node, caption, labels);
            tree_.add(std::move(node));
        } else if (widget_class == "TCombobox") {
            add_combo_box(widget, widget_class, parent, caption, labels);
        } else if (widget_class == "TProgressbar") {
            Node node = node_for(widget, parent, Role::progress_bar);
            node.states.set(State::enabled);
            node.value = Value{std::atof(cget(widget, "-value").c_str()), 0,
                               std::atof(cget(widget, "-maximum").c_str())};
            watch_variable_of(widget, "-variable");
            name_by_label(node, caption, labels);
            tree_.add(std::move(node));
        } else if (widget_class == "Frame" || widget_class == "TFrame") {
            add_children(widget, parent, caption);
        }
        // Scroll bars, canvases and the like have nothing to read.
    }

    // The text a label or button shows: its variable's value when it has one.
    std::string display_text(const std::string& widget) {
        const std::string variable = cget(widget, "-textvariable");
        if (!variable.empty()) {
            variables_[variable].insert(widget);
            return get({"set", variable});
        }
        return cget(widget, "-text");
    }

    void watch_variable_of(const std::string& widget, const char* option) {
        const std::string variable = cget(widget, option);
        if (!variable.empty())
            variables_[variable].insert(widget);
    }

    bool enabled(const std::string& widget, const std::string& widget_class) {
        if (is_ttk(widget_class))
            return get({widget, "instate", "disabled"}) == "0";
        return cget(widget, "-state") != "disabled";
    }

    bool read_only(const std::string& widget, const std::string& widget_class) {
        if (is_ttk(widget_class))
            return get({widget, "instate", "readonly"}) == "1";
        return cget(widget, "-state") == "readonly";
    }

    // A node for a control that takes the keyboard focus when it is enabled.
    Node control(const std::string& widget, const std::string& widget_class,
                 const std::string& parent, Role role) {
        Node node = node_for(widget, parent, role);
        const bool on = enabled(widget, widget_class);
        node.states.set(State::enabled, on);
        node.states.set(State::focusable, on && cget(widget, "-takefocus") != "0");
        return node;
    }

    void add_label(const std::string& widget, const std::string& parent, Labels& labels) {
        Node node = node_for(widget, parent, Role::label);
        node.name = display_text(widget);
        if (node.name.empty())
            return;  // an icon
        node.text = node.name;
        node.states.set(State::enabled);
        // A label bound to a variable is a status that changes while the program runs.
        node.states.set(State::live_polite, !cget(widget, "-textvariable").empty());
        labels.last_id = widget;
        if (ends_with_colon(node.name))
            labels.colon_id = widget;
        tree_.add(std::move(node));
    }

    void name_by_label(Node& node, const std::string& caption, const Labels& labels) {
        const std::string& label = !labels.colon_id.empty() ? labels.colon_id : labels.last_id;
        if (!labels.colon_id.empty() || caption.empty()) {
            if (Node* label_node = tree_.find(label)) {
                node.name = label_node->name;
                node.labelled_by = label;
                label_node->label_for = node.id;
            }
            return;
        }
        node.name = caption;
        node.labelled_by = node.parent;
    }

    void add_check_box(const std::string& widget, const std::string& widget_class,
                       const std::string& parent) {
        Node node = control(widget, widget_class, parent, Role::check_box);
        node.name = display_text(widget);
        node.states.set(State::checkable);
        if (is_ttk(widget_class)) {
            node.states.set(State::checked, get({widget, "instate", "selected"}) == "1");
        } else {
            const std::string variable = cget(widget, "-variable");
            variables_[variable].insert(widget);
            node.states.set(State::checked, !variable.empty() &&
                                                get({"set", variable}) == cget(widget, "-onvalue"));
        }
        watch_variable_of(widget, "-variable");
        node.actions.push_back(Action::toggle);
        tree_.add(std::move(node));
    }

    void add_list(const std::string& widget, const std::string& parent, const std::string& caption,
                  Labels& labels) {
        Node node = control(widget, "Listbox", parent, Role::list);
        const std::string mode = cget(widget, "-selectmode");
        node.states.set(State::multiselectable, mode == "extended" || mode == "multiple");
        name_by_label(node, caption, labels);
        if (hint_shown_ && hint_shown_(widget)) {
            for (const std::string& row : words(get({widget, "get", "0", "end"})))
                node.text += (node.text.empty() ? "" : "\n") + row;
        } else {
            node.rows = rows_of(widget);
        }
        tree_.add(std::move(node));
    }

    Rows rows_of(const std::string& widget) {
        Rows rows;
        rows.count = std::strtoul(get({widget, "size"}).c_str(), nullptr, 10);
        for (const std::string& index : words(get({widget, "curselection"})))
            rows.selected.push_back(std::strtoul(index.c_str(), nullptr, 10));
        std::sort(rows.selected.begin(), rows.selected.end());
        read_view(widget, rows);
        return rows;
    }

    // Which of the list's rows are in its view.
    void read_view(const std::string& widget, Rows& rows) {
        if (rows.count == 0 || get({"winfo", "ismapped", widget}) != "1")
            return;
        rows.first_shown = std::strtoul(get({widget, "index", "@0,0"}).c_str(), nullptr, 10);
        const std::string bottom =
            "@0," + std::to_string(std::max(bounds_of(widget).height - 1, 0));
        const size_t last = std::strtoul(get({widget, "index", bottom}).c_str(), nullptr, 10);
        rows.shown = std::min(last, rows.count - 1) + 1 - std::min(rows.first_shown, last);
    }

    Bounds row_bounds(const std::string& widget, size_t index, const Bounds& list) {
        const std::vector<std::string> box = words(get({widget, "bbox", std::to_string(index)}));
        if (box.size() != 4)
            return {};
        return {list.x + std::atoi(box[0].c_str()), list.y + std::atoi(box[1].c_str()),
                std::atoi(box[2].c_str()), std::atoi(box[3].c_str())};
    }

    void add_combo_box(const std::string& widget, const std::string& widget_class,
                       const std::string& parent, const std::string& caption, Labels& labels) {
        Node node = control(widget, widget_class, parent, Role::combo_box);
        node.text = get({widget, "get"});
        const bool fixed = read_only(widget, widget_class);
        node.states.set(State::read_only, fixed);
        node.states.set(State::editable, !fixed && node.states.has(State::enabled));
        watch_variable_of(widget, "-textvariable");
        name_by_label(node, caption, labels);
        const std::vector<std::string> choices = words(cget(widget, "-values"));
        const std::string current = node.text;
        tree_.add(std::move(node));
        for (size_t i = 0; i < choices.size(); ++i)
            tree_.add(item_node(widget, i, choices[i], choices[i] == current));
    }

    tk::Interp& tcl_;
    const HintShown& hint_shown_;
    Tree tree_;
    std::string focus_;
    std::map<std::string, std::set<std::string>> variables_;
};

// The widget commands that only read: their calls change nothing to tell. A view asked
// for with no more words is read; told where to go (or to "see" a row), it scrolls.
bool only_reads(const std::vector<std::string>& words) {
    static const std::set<std::string> reads = {"cget",    "get",      "curselection", "bbox",
                                                "index",   "size",     "instate",      "identify",
                                                "nearest", "itemcget", "current",      "coords"};
    const std::string& subcommand = words[1];
    if (subcommand == "xview" || subcommand == "yview")
        return words.size() == 2;
    return reads.count(subcommand) != 0;
}

}  // namespace

TkReader::TkReader(tk::Interp& tcl, HintShown hint_shown)
    : tcl_(tcl), hint_shown_(std::move(hint_shown)) {}

namespace {

void refresh_when_idle(ClientData data) {
    static_cast<TkReader*>(data)->refresh_if_stale();
}

void expire_when_idle(ClientData data) {
    static_cast<TkReader*>(data)->expire();
}

}  // namespace

TkReader::~TkReader() {
    if (idle_pending_)
        Tcl_CancelIdleCall(refresh_when_idle, this);
    if (expiry_pending_)
        Tcl_CancelIdleCall(expire_when_idle, this);
}

void TkReader::expire() {
    expiry_pending_ = false;
    if (!watching_)
        stale_ = true;
}

void TkReader::set_backend(std::unique_ptr<Backend> backend) {
    backend_ = std::move(backend);
    if (watch_requested_)
        begin();
}

void TkReader::start_watching() {
    watch_requested_ = true;
    if (backend_ && !watching_)
        begin();
}

namespace {

// The events of the "all" binding tag that change what the tree shows, and the
// script each gets for it.
std::vector<std::pair<const char*, std::string>> watched_events() {
    std::vector<std::pair<const char*, std::string>> events;
    const std::string changed = kChanged;
    for (const char* event : {"<FocusIn>", "<FocusOut>"})
        events.emplace_back(event, changed + " focus %W");
    for (const char* event : {"<Map>", "<Unmap>"})
        events.emplace_back(event, changed + " window %W");
    for (const char* event : {"<<ListboxSelect>>", "<<ComboboxSelected>>"})
        events.emplace_back(event, changed + " widget %W");
    events.emplace_back("<Destroy>", std::string(kDestroyed) + " %W");
    return events;
}

}  // namespace

void TkReader::begin() {
    watching_ = true;
    // Execution traces add the command line, its code, result and "leave"; variable
    // traces the variable's name, its element and "write"; bindings what changed and
    // the widget.
    tcl_.define(kChanged, [this](const tk::Args& args) {
        if (reading_ || !watching_)
            return std::string();
        if (args.size() == 5) {
            const auto words = tcl_.split_list(args[1]);
            if (!words || words->size() < 2) {
                whole_ = true;
            } else {
                if (only_reads(*words))
                    return std::string();
                note_row_edit(*words);
                dirty_.insert(words->front());
            }
        } else if (args.size() == 4) {
            mark_showing(args[1]);
        } else if (args.size() == 3 && args[1] == "focus") {
            focus_moved_ = true;
        } else if (args.size() == 3 && args[1] == "widget") {
            dirty_.insert(args[2]);
        } else {
            whole_ = true;
        }
        changed();
        return std::string();
    });
    tcl_.define(kDestroyed, [this](const tk::Args& args) {
        if (args.size() > 1)
            traced_widgets_.erase(args[1]);
        if (watching_) {
            whole_ = true;
            changed();
        }
        return std::string();
    });
    for (const auto& [event, script] : watched_events())
        tcl_.try_call({"bind", "all", event, "+" + script});
    read_now();
    backend_->update(tree_, {});
}

void TkReader::stop_watching() {
    watch_requested_ = false;
    if (!watching_)
        return;
    watching_ = false;
    for (const std::string& widget : traced_widgets_)
        tcl_.try_call({"trace", "remove", "execution", widget, "leave", kChanged});
    for (const std::string& variable : traced_variables_)
        tcl_.try_call({"trace", "remove", "variable", variable, "write", kChanged});
    traced_widgets_.clear();
    traced_variables_.clear();
    shown_by_.clear();
    for (const auto& [event, script] : watched_events())
        unbind_all(event, script);
    if (idle_pending_)
        Tcl_CancelIdleCall(refresh_when_idle, this);
    idle_pending_ = false;
    stale_ = true;
    whole_ = true;
}

// Takes `script` out of what the "all" tag runs for `event`, leaving the rest.
void TkReader::unbind_all(const char* event, const std::string& script) {
    const std::string bound = tcl_.try_call({"bind", "all", event}).value_or("");
    std::string kept;
    size_t start = 0;
    while (start <= bound.size()) {
        const size_t end = std::min(bound.find('\n', start), bound.size());
        const std::string line = bound.substr(start, end - start);
        if (line != script && !line.empty())
            kept += (kept.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    tcl_.try_call({"bind", "all", event, kept});
}

void TkReader::changed() {
    stale_ = true;
    if (idle_pending_)
        return;
    idle_pending_ = true;
    Tcl_DoWhenIdle(refresh_when_idle, this);
}

void TkReader::refresh_if_stale() {
    idle_pending_ = false;
    if (stale_)
        refresh();
}

Tree TkReader::read_now() {
    reading_ = true;
    WidgetReader reader(tcl_, hint_shown_);
    Tree next = reader.read();
    reading_ = false;
    // Not watching, the tree is read afresh for every question.
    // Not watching, the tree read answers until the event loop is next idle: all the
    // questions a client sent at once, no change after them.
    stale_ = false;
    if (!watching_ && !expiry_pending_) {
        expiry_pending_ = true;
        Tcl_DoWhenIdle(expire_when_idle, this);
    }
    if (watching_)
        watch_variables(reader.variables());
    whole_ = false;
    return take(std::move(next));
}

// `next` as the tree, everything in it watched and nothing left to read; the tree before.
Tree TkReader::take(Tree next) {
    if (watching_)
        watch_widgets(next);
    stale_ = false;
    focus_moved_ = false;
    dirty_.clear();
    return std::exchange(tree_, std::move(next));
}

void TkReader::watch_variables(const std::map<std::string, std::set<std::string>>& variables) {
    for (const auto& [variable, widgets] : variables) {
        watch_variable(variable);
        shown_by_[variable].insert(widgets.begin(), widgets.end());
    }
}

// A variable written: the widgets that show it changed; one not known to show, anything.
void TkReader::mark_showing(const std::string& variable) {
    const auto known = shown_by_.find(variable);
    if (known == shown_by_.end()) {
        whole_ = true;
        return;
    }
    dirty_.insert(known->second.begin(), known->second.end());
}

// What changed since the last read, read again: the widgets named, the focus; the
// whole window when a window or a widget came or went, or a widget's re-read needs
// more than the widget. Returns the tree before.
Tree TkReader::read_changes() {
    if (whole_ || !watching_)
        return read_now();
    Tree next = tree_;
    reading_ = true;
    bool read = true;
    for (const std::string& widget : dirty_) {
        if (next.find(widget) == nullptr || !read)
            continue;
        WidgetReader reader(tcl_, hint_shown_);
        read = reader.reread(next, widget);
        watch_variables(reader.variables());
    }
    if (read && focus_moved_)
        WidgetReader(tcl_, hint_shown_).refocus(next);
    reading_ = false;
    if (!read)
        return read_now();
    return take(std::move(next));
}

void TkReader::refresh() {
    const Tree before = read_changes();
    const std::vector<Change> changes = changes_between(before, tree_, row_edits_);
    row_edits_.clear();
    row_counts_.clear();
    if (backend_ && watching_ && !changes.empty())
        backend_->update(tree_, changes);
}

namespace {

// A listbox index as an insert or delete of a list of `count` rows reads it ("end" is
// past the last row for an insert, the last row for a delete); nullopt for the kinds
// that depend on the pointer or the cursor.
std::optional<size_t> row_index(const std::string& word, size_t count, bool inserting) {
    if (word == "end")
        return inserting ? count : (count == 0 ? 0 : count - 1);
    char* end = nullptr;
    const long index = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0')
        return std::nullopt;
    return std::min(static_cast<size_t>(std::max(index, 0L)), inserting ? count : count - 1);
}

}  // namespace

// A list's insert or delete, as the range it touched: told as that range rather than
// all rows anew (a drop adds 10,000 rows in one insert).
void TkReader::note_row_edit(const std::vector<std::string>& words) {
    const Node* list = tree_.find(words[0]);
    if (list == nullptr || list->role != Role::list ||
        (words[1] != "insert" && words[1] != "delete"))
        return;
    const bool inserting = words[1] == "insert";
    size_t& count = row_counts_.try_emplace(list->id, list->rows.count).first->second;
    std::vector<RowEdit>& edits = row_edits_[list->id];
    const std::optional<size_t> first = row_index(words[2], count, inserting);
    const std::optional<size_t> last =
        inserting || words.size() < 4 ? first : row_index(words[3], count, false);
    if (!first || !last || (!inserting && count == 0)) {
        edits.push_back({false, SIZE_MAX / 2, 1});  // no range to tell: all rows anew
        return;
    }
    if (inserting) {
        edits.push_back({true, *first, words.size() - 3});
        count += words.size() - 3;
    } else if (*last >= *first) {
        edits.push_back({false, *first, *last - *first + 1});
        count -= *last - *first + 1;
    }
}

const Tree& TkReader::current() {
    if (stale_)
        refresh();
    return tree_;
}

std::optional<Node> TkReader::row(const std::string& list, size_t index) {
    // The list as last read: a caller holds nodes of that tree, which a re-read
    // would replace.
    const Node* node = tree_.find(list);
    if (node == nullptr || node->role != Role::list)
        return std::nullopt;
    reading_ = true;
    std::optional<Node> found = WidgetReader(tcl_, hint_shown_).row(*node, index);
    reading_ = false;
    return found;
}

void TkReader::watch_widgets(const Tree& tree) {
    for (const auto& [id, node] : tree.nodes()) {
        if (id.front() != '.' || id.find('#') != std::string::npos ||
            traced_widgets_.count(id) != 0 || node.role == Role::window)
            continue;
        if (tcl_.try_call({"trace", "add", "execution", id, "leave", kChanged}))
            traced_widgets_.insert(id);
    }
}

void TkReader::watch_variable(const std::string& name) {
    if (traced_variables_.insert(name).second)
        tcl_.try_call({"trace", "add", "variable", name, "write", kChanged});
}

void TkReader::later(std::function<void()> fn) {
    auto* task = new std::function<void()>(std::move(fn));
    Tcl_DoWhenIdle(
        [](ClientData data) {
            std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
            (*run)();
        },
        task);
}

bool TkReader::do_action(const std::string& asked, Action action) {
    // `asked` may be a node's id in the tree that a re-read replaces.
    const std::string id = asked;  // NOLINT(performance-unnecessary-copy-initialization)
    const Node* node = current().find(id);
    if (node == nullptr || !node->states.has(State::enabled) ||
        std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
        return false;
    later([this, id] { tcl_.try_call({id, "invoke"}); });
    return true;
}

bool TkReader::select(const std::string& asked, bool selected) {
    // `asked` may be a node's id in the tree that a re-read replaces.
    const std::string id = asked;  // NOLINT(performance-unnecessary-copy-initialization)
    const auto item = split_row_id(id);
    if (!item)
        return false;
    const std::string widget = item->first;
    const size_t index = item->second;
    const Tree& tree = current();
    const Node* owner = tree.find(widget);
    if (owner == nullptr)
        return false;
    if (owner->role == Role::list && index < owner->rows.count) {
        later([this, widget, row = std::to_string(index), selected] {
            tcl_.try_call({widget, "selection", selected ? "set" : "clear", row});
            tcl_.try_call({"event", "generate", widget, "<<ListboxSelect>>"});
        });
        return true;
    }
    const Node* choice = tree.find(id);
    if (owner->role == Role::combo_box && choice != nullptr && selected) {
        later([this, widget, name = choice->name] {
            tcl_.try_call({widget, "set", name});
            tcl_.try_call({"event", "generate", widget, "<<ComboboxSelected>>"});
        });
        return true;
    }
    return false;
}

bool TkReader::focus(const std::string& asked) {
    // `asked` may be a node's id in the tree that a re-read replaces.
    const std::string id = asked;  // NOLINT(performance-unnecessary-copy-initialization)
    const Node* node = current().find(id);
    if (node == nullptr || !node->states.has(State::focusable))
        return false;
    later([this, id] { tcl_.try_call({"focus", id}); });
    return true;
}

bool TkReader::set_text(const std::string& asked, const std::string& text) {
    // `asked` may be a node's id in the tree that a re-read replaces.
    const std::string id = asked;  // NOLINT(performance-unnecessary-copy-initialization)
    const Node* node = current().find(id);
    if (node == nullptr || node->role != Role::entry || !node->states.has(State::editable))
        return false;
    later([this, id, text] {
        tcl_.try_call({id, "delete", "0", "end"});
        tcl_.try_call({id, "insert", "0", text});
    });
    return true;
}

void start(tk::Interp& tcl, HintShown hint_shown) {
    // Lives as long as the program: the backend's clients may ask at any time.
    static std::unique_ptr<TkReader> reader;
    reader = std::make_unique<TkReader>(tcl, std::move(hint_shown));
    std::unique_ptr<Backend> backend = open_backend(tcl, *reader);
    if (!backend) {
        reader.reset();
        return;
    }
    reader->set_backend(std::move(backend));
}

}  // namespace velqo::accessibility
