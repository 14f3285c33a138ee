/*
 * Builds an accessible tree from a live Tk interpreter by querying its widgets through Tcl
 * commands, and keeps that tree current for a backend. A WidgetReader walks the root window and
 * each mapped, decorated toplevel, puts children in visual order, maps each widget class to a
 * role, and names controls from nearby labels, collecting the variables the widgets show as it
 * goes. TkReader keeps the last tree. While watching, it puts traces on widget commands and
 * variables and bindings on the "all" tag; each one marks the tree stale and schedules a single
 * idle re-read, whose differences go to the backend. Requests from the backend are checked against
 * the current tree and then carried out later from the idle queue.
 */
#include "accessibility/tk_reader.h"

#include <tcl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

namespace velqo::accessibility {
namespace {

// Tcl command that every trace and binding runs. Execution traces append their own arguments,
// which the handler uses to tell reading calls apart from changes.
constexpr char kChanged[] = "::velqo_a11y_changed";
// Bound with " %W", so the handler receives the destroyed widget's path.
constexpr char kDestroyed[] = "::velqo_a11y_destroyed";

// Tk's own message box (tk_messageBox where Tk draws it).
constexpr char kMessageBoxName[] = "__tk__messagebox";

// The label that names a control without a text of its own: the last one before it in
// its row ending in a colon, else the caption of its group, else the last label.
struct Labels {
    // Most recent label in the current container whose text ends in a colon. Later labels without
    // a colon leave it unchanged.
    std::string colon_id;
    // Most recent label with non-empty text in the current container.
    std::string last_id;
};

// Row `index` of a list or choice of a drop-down, reading `text`.
Node item_node(const std::string& widget, size_t index, const std::string& text, bool selected) {
    // The id comes from row_id; select takes such ids apart again with split_row_id.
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

// Matches both the ASCII colon and the full-width one, compared as byte strings. "Name:" matches,
// but "Name: " does not, because of the trailing space.
bool ends_with_colon(const std::string& text) {
    for (const char* colon : {":", "："}) {
        const std::string c(colon);
        if (text.size() >= c.size() && text.compare(text.size() - c.size(), c.size(), c) == 0)
            return true;
    }
    return false;
}

// Reads once: TkReader builds a new one for each read or row query. It fills tree_ and variables_
// as it walks the widgets.
class WidgetReader {
  public:
    // The tree is created with the application name that "tk appname" returns.
    WidgetReader(tk::Interp& tcl, const HintShown& hint_shown)
        : tcl_(tcl), hint_shown_(hint_shown), tree_(get({"tk", "appname"})) {}

    Tree read() {
        // Read first, because node_for compares every widget against it.
        focus_ = get({"focus"});
        add_toplevel(".");
        for (const std::string& child : words(get({"winfo", "children", "."}))) {
            // Only direct children of "." that are their own toplevel, are mapped and are not
            // override-redirect become windows; the root is always added.
            if (get({"winfo", "toplevel", child}) == child &&
                get({"winfo", "ismapped", child}) == "1" &&
                get({"wm", "overrideredirect", child}) != "1")
                add_toplevel(child);
        }
        // Moves the tree out, leaving this reader's copy behind.
        return std::move(tree_);
    }

    // Variables met during the read; TkReader traces writes to them while watching.
    const std::set<std::string>& variables() const { return variables_; }

    // Row `index` of the list `widget`, whose node in the tree is `list`.
    std::optional<Node> row(const Node& list, size_t index) {
        // An index past the count read into the tree gives nullopt, without asking Tk.
        if (index >= list.rows.count)
            return std::nullopt;
        const std::string at = std::to_string(index);
        // Selection and text are queried live, not taken from list.rows.selected.
        const bool selected = get({list.id, "selection", "includes", at}) == "1";
        Node item = item_node(list.id, index, get({list.id, "get", at}), selected);
        // The view as it is now: scrolling is not a change the tree waits for.
        Rows view;
        view.count = list.rows.count;
        read_view(list.id, view);
        // With first_shown 10 and shown 5, rows 10 to 14 are in view and row 15 is offscreen.
        const bool in_view = index >= view.first_shown && index < view.first_shown + view.shown;
        item.states.set(State::offscreen, !in_view);
        // Offscreen rows keep default bounds.
        if (in_view)
            item.bounds = row_bounds(list.id, index, bounds_of(list.id));
        return item;
    }

  private:
    // Any failed Tcl call yields "", so callers read failure as empty, zero or not "1".
    std::string get(std::initializer_list<std::string_view> words) {
        return tcl_.try_call(words).value_or("");
    }
    // A string that is not a valid Tcl list gives no words.
    std::vector<std::string> words(const std::string& list) const {
        return tcl_.split_list(list).value_or(std::vector<std::string>{});
    }
    std::string cget(const std::string& widget, const char* option) {
        return get({widget, "cget", option});
    }
    // Themed widget classes start with 'T' (TButton, TEntry). "Toplevel" is excluded, and a bare
    // "T" fails the size check.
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

    // rootx and rooty are screen coordinates. atoi of a failed query's "" gives 0.
    Bounds bounds_of(const std::string& widget) {
        auto number = [this, &widget](const char* what) {
            return std::atoi(get({"winfo", what, widget}).c_str());
        };
        return {number("rootx"), number("rooty"), number("width"), number("height")};
    }

    // Picks the role. A path containing the message box name is an alert; otherwise a transient
    // window or one of class Dialog is a dialog. "." is always a window.
    void add_toplevel(const std::string& top) {
        Role role = Role::window;
        if (top.find(kMessageBoxName) != std::string::npos)
            role = Role::alert;
        else if (top != "." && (!get({"wm", "transient", top}).empty() ||
                                get({"winfo", "class", top}) == "Dialog"))
            role = Role::dialog;
        Node node = node_for(top, Tree::kRoot, role);
        node.name = get({"wm", "title", top});
        // Active when the focused widget belongs to this toplevel.
        const bool focus_inside = !focus_.empty() && get({"winfo", "toplevel", focus_}) == top;
        node.states.set(State::active, focus_inside);
        node.states.set(State::enabled);
        // Only dialogs and alerts can be modal, and only while they hold a grab, local or global.
        if (role != Role::window && get({"grab", "status", top}) != "none")
            node.states.set(State::modal);
        if (role == Role::alert)
            node.description = message_of(top);
        tree_.add(std::move(node));
        // Top-level children start with no caption.
        add_children(top, top, "");
    }

    // A message box's message: the text of its label named "msg".
    std::string message_of(const std::string& top) { return display_text(top + ".msg"); }

    // The children of `container` in the order they appear: packing order, else grid
    // rows and columns, else top to bottom and left to right.
    std::vector<std::string> visual_order(const std::string& container) {
        // Packed children come first. Grid order is used only when nothing is packed, and geometry
        // only when neither manager has children.
        std::vector<std::string> order = words(get({"pack", "slaves", container}));
        if (order.empty())
            order = grid_order(container);
        if (order.empty()) {
            // Keeps children that have some geometry manager (for example place) and skips
            // unmanaged ones.
            for (const std::string& child : words(get({"winfo", "children", container}))) {
                if (!get({"winfo", "manager", child}).empty())
                    order.push_back(child);
            }
            // Top to bottom, then left to right: a child at y 10, x 50 comes before one at y 20, x
            // 0. Each comparison costs two bounds_of queries.
            std::stable_sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
                const Bounds ba = bounds_of(a), bb = bounds_of(b);
                return std::pair(ba.y, ba.x) < std::pair(bb.y, bb.x);
            });
        }
        // Child toplevels are dropped here; read() visits the ones under "." on its own.
        std::erase_if(order, [this](const std::string& w) {
            return get({"winfo", "toplevel", w}) == w;
        });
        return order;
    }

    // Parses "grid info" as option/value pairs; a missing -row or -column stays 0.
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
        // Sorts by (row, column), with ties keeping grid slaves order. Cells (1,0), (0,2), (0,1)
        // come out as (0,1), (0,2), (1,0).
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
        // Fresh for each container, so a label in one container never names a control in another,
        // uncaptioned frames included.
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
            // Children hang under the labelframe and take its text as caption; an empty text
            // passes the outer caption on.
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
            // Matches Menubutton and TMenubutton, which get no press action, so do_action refuses
            // them.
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
            // A disabled entry is reported read-only, since read_only is set to the complement of
            // editable.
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
            // Built from -value, 0 and -maximum; a failed query reads as 0.
            node.value = Value{std::atof(cget(widget, "-value").c_str()), 0,
                               std::atof(cget(widget, "-maximum").c_str())};
            watch_variable_of(widget, "-variable");
            name_by_label(node, caption, labels);
            tree_.add(std::move(node));
        } else if (widget_class == "Frame" || widget_class == "TFrame") {
            // Frames are transparent: their children attach to the frame's parent and keep the
            // caption.
            add_children(widget, parent, caption);
        }
        // Scroll bars, canvases and the like have nothing to read.
    }

    // The text a label or button shows: its variable's value when it has one.
    std::string display_text(const std::string& widget) {
        // Records the variable so that writes to it are traced while watching.
        const std::string variable = cget(widget, "-textvariable");
        if (!variable.empty()) {
            variables_.insert(variable);
            return get({"set", variable});
        }
        return cget(widget, "-text");
    }

    void watch_variable_of(const std::string& widget, const char* option) {
        const std::string variable = cget(widget, option);
        if (!variable.empty())
            variables_.insert(variable);
    }

    // For ttk widgets, "instate disabled" gives "0" when not disabled, so a failed call counts as
    // disabled. For classic widgets, anything but "disabled" is enabled.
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
        // Only -takefocus "0" turns focus off; an empty value or a script still counts as
        // focusable.
        node.states.set(State::focusable, on && cget(widget, "-takefocus") != "0");
        return node;
    }

    void add_label(const std::string& widget, const std::string& parent, Labels& labels) {
        Node node = node_for(widget, parent, Role::label);
        node.name = display_text(widget);
        // A label without text is neither added nor remembered in labels.
        if (node.name.empty())
            return;  // an icon
        node.text = node.name;
        node.states.set(State::enabled);
        // A label bound to a variable is a status that changes while the program runs.
        node.states.set(State::live_polite, !cget(widget, "-textvariable").empty());
        // Recorded only after the empty check, so icons never name a control.
        labels.last_id = widget;
        if (ends_with_colon(node.name))
            labels.colon_id = widget;
        tree_.add(std::move(node));
    }

    // A colon label wins; without one, a non-empty caption names the control, with labelled_by set
    // to its parent; otherwise the last label does. For example, with no colon label and caption
    // "Options", the name is "Options". When no label node is found, the name stays as it was.
    void name_by_label(Node& node, const std::string& caption, const Labels& labels) {
        const std::string& label = !labels.colon_id.empty() ? labels.colon_id : labels.last_id;
        if (!labels.colon_id.empty() || caption.empty()) {
            if (Node* label_node = tree_.find(label)) {
                node.name = label_node->name;
                node.labelled_by = label;
                // The label points back at the last control it named.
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
            // The ttk selected state decides; classic check buttons compare their variable with
            // -onvalue.
            node.states.set(State::checked, get({widget, "instate", "selected"}) == "1");
        } else {
            const std::string variable = cget(widget, "-variable");
            variables_.insert(variable);
            node.states.set(State::checked, !variable.empty() &&
                                                get({"set", variable}) == cget(widget, "-onvalue"));
        }
        watch_variable_of(widget, "-variable");
        node.actions.push_back(Action::toggle);
        tree_.add(std::move(node));
    }

    void add_list(const std::string& widget, const std::string& parent, const std::string& caption,
                  Labels& labels) {
        // Passes "Listbox" as the class so is_ttk reports a classic widget.
        Node node = control(widget, "Listbox", parent, Role::list);
        const std::string mode = cget(widget, "-selectmode");
        node.states.set(State::multiselectable, mode == "extended" || mode == "multiple");
        name_by_label(node, caption, labels);
        // For a widget the hint callback accepts, rows are joined into text ("a", "b" become
        // "a\nb") and rows stays at its defaults.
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
        // A failed size query gives 0 rows. Selected indices are sorted ascending below.
        rows.count = std::strtoul(get({widget, "size"}).c_str(), nullptr, 10);
        for (const std::string& index : words(get({widget, "curselection"})))
            rows.selected.push_back(std::strtoul(index.c_str(), nullptr, 10));
        std::sort(rows.selected.begin(), rows.selected.end());
        read_view(widget, rows);
        return rows;
    }

    // Which of the list's rows are in its view.
    void read_view(const std::string& widget, Rows& rows) {
        // An empty or unmapped list leaves first_shown and shown at their defaults.
        if (rows.count == 0 || get({"winfo", "ismapped", widget}) != "1")
            return;
        // "@0,0" is the row at the widget's top pixel.
        rows.first_shown = std::strtoul(get({widget, "index", "@0,0"}).c_str(), nullptr, 10);
        const std::string bottom =
            "@0," + std::to_string(std::max(bounds_of(widget).height - 1, 0));
        const size_t last = std::strtoul(get({widget, "index", bottom}).c_str(), nullptr, 10);
        // Counts inclusive rows. With count 100, first 10 and last 24, this gives min(24,99)+1-10
        // = 15. The min on first_shown keeps the subtraction from wrapping.
        rows.shown = std::min(last, rows.count - 1) + 1 - std::min(rows.first_shown, last);
    }

    // bbox is relative to the widget, so the list's screen origin is added. A row that is not
    // drawn gives no four numbers and empty bounds.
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
        // Unlike an entry, a disabled combo box that is not read-only is neither editable nor
        // read-only.
        const bool fixed = read_only(widget, widget_class);
        node.states.set(State::read_only, fixed);
        node.states.set(State::editable, !fixed && node.states.has(State::enabled));
        watch_variable_of(widget, "-textvariable");
        name_by_label(node, caption, labels);
        const std::vector<std::string> choices = words(cget(widget, "-values"));
        const std::string current = node.text;
        tree_.add(std::move(node));
        // Choices become list_item nodes after the combo box; each one equal to the text is marked
        // selected, so equal duplicates are all selected.
        for (size_t i = 0; i < choices.size(); ++i)
            tree_.add(item_node(widget, i, choices[i], choices[i] == current));
    }

    tk::Interp& tcl_;
    // Refers to TkReader's member, which must outlive this reader.
    const HintShown& hint_shown_;
    Tree tree_;
    std::string focus_;
    std::set<std::string> variables_;
};

// The widget commands that only read: their calls change nothing to tell.
bool only_reads(const std::string& subcommand) {
    // Built once. Scrolling commands count as reads, because row() reads the view live.
    static const std::set<std::string> reads = {
        "cget",    "get", "curselection", "bbox",  "index",    "size",    "instate", "identify",
        "nearest", "see", "xview",        "yview", "itemcget", "current", "coords"};
    return reads.count(subcommand) != 0;
}

}  // namespace

// Reads nothing until the backend is set and asks to watch.
TkReader::TkReader(tk::Interp& tcl, HintShown hint_shown)
    : tcl_(tcl), hint_shown_(std::move(hint_shown)) {}

namespace {

// Idle callbacks receive the TkReader as ClientData.
void refresh_when_idle(ClientData data) {
    static_cast<TkReader*>(data)->refresh_if_stale();
}

void expire_when_idle(ClientData data) {
    static_cast<TkReader*>(data)->expire();
}

}  // namespace

// Cancels pending refresh and expiry calls so they never run on a destroyed reader.
TkReader::~TkReader() {
    if (idle_pending_)
        Tcl_CancelIdleCall(refresh_when_idle, this);
    if (expiry_pending_)
        Tcl_CancelIdleCall(expire_when_idle, this);
}

void TkReader::expire() {
    // While watching, traces keep stale_ accurate, so expiry only marks the tree stale when not
    // watching.
    expiry_pending_ = false;
    if (!watching_)
        stale_ = true;
}

// A start_watching that arrived before the backend begins watching here.
void TkReader::set_backend(std::unique_ptr<Backend> backend) {
    backend_ = std::move(backend);
    if (watch_requested_)
        begin();
}

void TkReader::start_watching() {
    // Remembered so that set_backend can begin later if no backend is set yet.
    watch_requested_ = true;
    if (backend_ && !watching_)
        begin();
}

namespace {

// The events of the "all" binding tag that change what the tree shows, and the
// script each gets for it.
std::vector<std::pair<const char*, std::string>> watched_events() {
    // Every event runs kChanged with no arguments except <Destroy>, which passes %W.
    std::vector<std::pair<const char*, std::string>> events;
    for (const char* event : {"<FocusIn>", "<FocusOut>", "<Map>", "<Unmap>", "<<ListboxSelect>>",
                              "<<ComboboxSelected>>"})
        events.emplace_back(event, kChanged);
    events.emplace_back("<Destroy>", std::string(kDestroyed) + " %W");
    return events;
}

}  // namespace

void TkReader::begin() {
    watching_ = true;
    // Execution traces add the command line, its code, result and "leave"; variable
    // traces the variable's name and "write"; bindings nothing.
    tcl_.define(kChanged, [this](const tk::Args& args) {
        // reading_ silences traces fired by this reader's own cget and get calls.
        if (reading_ || !watching_)
            return std::string();
        // Five words means an execution trace: args[1] is the command line, and its second word is
        // the subcommand. ".l configure -text Hi" counts as a change; ".l cget -text" does not.
        // Any other argument count counts as a change.
        if (args.size() == 5) {
            const auto words = tcl_.split_list(args[1]);
            if (words && words->size() > 1 && only_reads((*words)[1]))
                return std::string();
        }
        changed();
        return std::string();
    });
    tcl_.define(kDestroyed, [this](const tk::Args& args) {
        // Drops the path from the trace set, so stop_watching does not remove a trace from a
        // command that is gone.
        if (args.size() > 1)
            traced_widgets_.erase(args[1]);
        if (watching_)
            changed();
        return std::string();
    });
    for (const auto& [event, script] : watched_events())
        tcl_.try_call({"bind", "all", event, "+" + script});
    // With watching_ already true, this read also installs traces; the tree it returns is
    // discarded.
    read_now();
    // The first delivery is the whole tree, with an empty change list.
    backend_->update(tree_, {});
}

void TkReader::stop_watching() {
    watch_requested_ = false;
    if (!watching_)
        return;
    // The kChanged and kDestroyed commands stay defined; their handlers check watching_.
    watching_ = false;
    for (const std::string& widget : traced_widgets_)
        tcl_.try_call({"trace", "remove", "execution", widget, "leave", kChanged});
    for (const std::string& variable : traced_variables_)
        tcl_.try_call({"trace", "remove", "variable", variable, "write", kChanged});
    traced_widgets_.clear();
    traced_variables_.clear();
    for (const auto& [event, script] : watched_events())
        unbind_all(event, script);
    if (idle_pending_)
        Tcl_CancelIdleCall(refresh_when_idle, this);
    idle_pending_ = false;
    // With the traces gone, the next question must read afresh.
    stale_ = true;
}

// Takes `script` out of what the "all" tag runs for `event`, leaving the rest.
void TkReader::unbind_all(const char* event, const std::string& script) {
    // Removes lines equal to script exactly and drops empty lines. "a\n::velqo_a11y_changed\nb"
    // becomes "a\nb". The loop condition also takes the last line, which has no newline.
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
    // Binding an empty script clears the event for the "all" tag.
    tcl_.try_call({"bind", "all", event, kept});
}

void TkReader::changed() {
    stale_ = true;
    // Many traces in one turn of the event loop schedule only one idle re-read.
    if (idle_pending_)
        return;
    idle_pending_ = true;
    Tcl_DoWhenIdle(refresh_when_idle, this);
}

void TkReader::refresh_if_stale() {
    // stale_ may have been cleared since the call was scheduled, if current() read the tree in
    // between.
    idle_pending_ = false;
    if (stale_)
        refresh();
}

Tree TkReader::read_now() {
    // Set around the read so that traces fired by the reader's own calls are ignored.
    reading_ = true;
    WidgetReader reader(tcl_, hint_shown_);
    Tree next = reader.read();
    reading_ = false;
    // Not watching, the tree is read afresh for every question.
    // Not watching, the tree read answers until the event loop is next idle: all the
    // questions a client sent at once, no change after them.
    stale_ = false;
    // Only one expiry is queued at a time, so the tree read first answers the rest of this turn.
    if (!watching_ && !expiry_pending_) {
        expiry_pending_ = true;
        Tcl_DoWhenIdle(expire_when_idle, this);
    }
    // The sets skip widgets and variables already traced, so only new ones get a trace.
    if (watching_) {
        for (const std::string& variable : reader.variables())
            watch_variable(variable);
        watch_widgets(next);
    }
    // The new tree replaces tree_, and the old one goes back to the caller for comparison.
    Tree before = std::exchange(tree_, std::move(next));
    return before;
}

void TkReader::refresh() {
    // Changes are computed whether or not anyone receives them, which keeps tree_ current.
    const Tree before = read_now();
    const std::vector<Change> changes = changes_between(before, tree_);
    if (backend_ && watching_ && !changes.empty())
        backend_->update(tree_, changes);
}

const Tree& TkReader::current() {
    // Re-reads only when stale: after a traced change, or, when not watching, after the idle
    // expiry.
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
    // Skips ids that are not widget paths or contain '#', widgets already traced, and windows. A
    // path is recorded only when adding the trace succeeds.
    for (const auto& [id, node] : tree.nodes()) {
        if (id.front() != '.' || id.find('#') != std::string::npos ||
            traced_widgets_.count(id) != 0 || node.role == Role::window)
            continue;
        if (tcl_.try_call({"trace", "add", "execution", id, "leave", kChanged}))
            traced_widgets_.insert(id);
    }
}

void TkReader::watch_variable(const std::string& name) {
    // Adds the trace only the first time a name is seen.
    if (traced_variables_.insert(name).second)
        tcl_.try_call({"trace", "add", "variable", name, "write", kChanged});
}

void TkReader::later(std::function<void()> fn) {
    // The heap copy belongs to the idle callback, whose unique_ptr deletes it once it has run.
    auto* task = new std::function<void()>(std::move(fn));
    Tcl_DoWhenIdle(
        [](ClientData data) {
            std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
            (*run)();
        },
        task);
}

// true means the invoke is queued, not done. The node must be enabled and offer the action.
bool TkReader::do_action(const std::string& asked, Action action) {
    const std::string id = asked;  // `asked` may name a node of the tree a re-read replaces
    const Node* node = current().find(id);
    if (node == nullptr || !node->states.has(State::enabled) ||
        std::find(node->actions.begin(), node->actions.end(), action) == node->actions.end())
        return false;
    // Invoking from idle keeps the widget's command out of the backend's call.
    later([this, id] { tcl_.try_call({id, "invoke"}); });
    return true;
}

bool TkReader::select(const std::string& asked, bool selected) {
    const std::string id = asked;  // `asked` may name a node of the tree a re-read replaces
    // Ids that are not row ids give nullopt and are refused.
    const auto item = split_row_id(id);
    if (!item)
        return false;
    const auto& [widget, index] = *item;
    const Tree& tree = current();
    const Node* owner = tree.find(widget);
    if (owner == nullptr)
        return false;
    if (owner->role == Role::list && index < owner->rows.count) {
        // Tk's "selection set" does not fire <<ListboxSelect>>, so the event is generated to reach
        // the program's bindings.
        later([this, widget, row = std::to_string(index), selected] {
            tcl_.try_call({widget, "selection", selected ? "set" : "clear", row});
            tcl_.try_call({"event", "generate", widget, "<<ListboxSelect>>"});
        });
        return true;
    }
    const Node* choice = tree.find(id);
    // Combo box choices can only be selected; asking to deselect returns false.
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
    const std::string id = asked;  // `asked` may name a node of the tree a re-read replaces
    const Node* node = current().find(id);
    if (node == nullptr || !node->states.has(State::focusable))
        return false;
    later([this, id] { tcl_.try_call({"focus", id}); });
    return true;
}

// Only editable entries accept text, which replaces the whole content.
bool TkReader::set_text(const std::string& asked, const std::string& text) {
    const std::string id = asked;  // `asked` may name a node of the tree a re-read replaces
    const Node* node = current().find(id);
    if (node == nullptr || node->role != Role::entry || !node->states.has(State::editable))
        return false;
    later([this, id, text] {
        tcl_.try_call({id, "delete", "0", "end"});
        tcl_.try_call({id, "insert", "0", text});
    });
    return true;
}

// The reader is made first because open_backend takes a reference to it. A second call replaces
// and destroys the first reader.
void start(tk::Interp& tcl, HintShown hint_shown) {
    // Lives as long as the program: the backend's clients may ask at any time.
    static std::unique_ptr<TkReader> reader;
    reader = std::make_unique<TkReader>(tcl, std::move(hint_shown));
    std::unique_ptr<Backend> backend = open_backend(tcl, *reader);
    if (!backend) {
        // Without a backend there is no one to answer, so the reader is dropped.
        reader.reset();
        return;
    }
    reader->set_backend(std::move(backend));
}

}  // namespace velqo::accessibility
