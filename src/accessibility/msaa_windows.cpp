// The Windows backend: the accessible tree through Active Accessibility
// (msaa_server_windows.h), each node in MSAA's roles, states and values, and each
// change of the tree as the WinEvents screen readers follow.
#include "accessibility/backend.h"
#include "accessibility/msaa_server_windows.h"

// after windows.h, which they build on
#include <ole2.h>
#include <oleacc.h>

#include <tk.h>
// Tk_GetHWND, after tk.h
#include <tkPlatDecls.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

namespace velqo::accessibility {
namespace {

long msaa_role(Role role) {
    switch (role) {
        case Role::application:
            return ROLE_SYSTEM_APPLICATION;
        case Role::window:
            return ROLE_SYSTEM_WINDOW;
        case Role::dialog:
            return ROLE_SYSTEM_DIALOG;
        case Role::alert:
            return ROLE_SYSTEM_ALERT;
        case Role::grouping:
            return ROLE_SYSTEM_GROUPING;
        case Role::label:
            return ROLE_SYSTEM_STATICTEXT;
        case Role::push_button:
            return ROLE_SYSTEM_PUSHBUTTON;
        case Role::check_box:
            return ROLE_SYSTEM_CHECKBUTTON;
        case Role::list:
            return ROLE_SYSTEM_LIST;
        case Role::list_item:
            return ROLE_SYSTEM_LISTITEM;
        case Role::entry:
            return ROLE_SYSTEM_TEXT;
        case Role::combo_box:
            return ROLE_SYSTEM_COMBOBOX;
        case Role::progress_bar:
            return ROLE_SYSTEM_PROGRESSBAR;
    }
    return ROLE_SYSTEM_CLIENT;
}

long msaa_states(const Node& node) {
    const StateSet& s = node.states;
    long bits = 0;
    if (!s.has(State::enabled) && node.role != Role::label && node.role != Role::grouping &&
        node.role != Role::window && node.role != Role::dialog && node.role != Role::alert)
        bits |= STATE_SYSTEM_UNAVAILABLE;
    const std::pair<State, long> plain[] = {
        {State::focusable, STATE_SYSTEM_FOCUSABLE}, {State::focused, STATE_SYSTEM_FOCUSED},
        {State::checked, STATE_SYSTEM_CHECKED},     {State::selectable, STATE_SYSTEM_SELECTABLE},
        {State::selected, STATE_SYSTEM_SELECTED},   {State::read_only, STATE_SYSTEM_READONLY},
    };
    for (const auto& [state, bit] : plain) {
        if (s.has(state))
            bits |= bit;
    }
    // Extended selection: click, shift-click for a range, control-click.
    if (s.has(State::multiselectable))
        bits |= STATE_SYSTEM_MULTISELECTABLE | STATE_SYSTEM_EXTSELECTABLE;
    // A row scrolled out of its list's view is there, only not on the screen, as
    // Windows' own list box says of its items; a node without a place is not shown.
    if (s.has(State::offscreen))
        bits |= STATE_SYSTEM_OFFSCREEN;
    else if (node.bounds == Bounds{})
        bits |= STATE_SYSTEM_INVISIBLE;
    return bits;
}

// A progress bar's value as Windows' own progress bars give it: the percentage.
std::string percent_of(const Value& value) {
    const double span = value.maximum - value.minimum;
    const double share = span > 0 ? (value.current - value.minimum) / span : 0;
    return std::to_string(std::lround(share * 100)) + "%";
}

std::string msaa_value(const Node& node) {
    if (node.role == Role::progress_bar && node.value)
        return percent_of(*node.value);
    // An entry's and a drop-down's contents; a list's hint line while it has no rows.
    if (node.role == Role::entry || node.role == Role::combo_box || node.role == Role::list)
        return node.text;
    return "";
}

bool has_action(const Node& node, Action action) {
    for (Action a : node.actions) {
        if (a == action)
            return true;
    }
    return false;
}

// The default action's name, in the words Windows' own controls use.
std::string msaa_default_action(const Node& node) {
    if (has_action(node, Action::press))
        return "Press";
    if (has_action(node, Action::toggle))
        return node.states.has(State::checked) ? "Uncheck" : "Check";
    return "";
}

// The tree as the COM side reads it. Its root is the main window: Windows' own object
// for the top-level window stands above it, where the tree has the application.
class TreeSource final : public MsaaSource {
  public:
    TreeSource(tk::Interp& tcl, Host& host) : tcl_(tcl), host_(host) {}

    bool exists(const Id& id) const override {
        return tree_node(id) != nullptr || list_of_row(id) != nullptr;
    }
    MsaaNode describe(const Id& id) const override {
        const Node* n = node(id);
        if (n == nullptr)
            return {};
        return {msaa_role(n->role),
                msaa_states(*n),
                n->name,
                msaa_value(*n),
                n->description,
                msaa_default_action(*n),
                n->states.has(State::live_polite)};
    }
    size_t child_count(const Id& id) const override {
        const Node* n = tree_node(id);
        return n != nullptr ? accessibility::child_count(*n) : 0;
    }
    std::optional<Id> child(const Id& id, size_t index) const override {
        const Node* n = tree_node(id);
        if (n == nullptr || index >= accessibility::child_count(*n))
            return std::nullopt;
        return child_id(*n, index);
    }
    bool has_simple_children(const Id& id) const override {
        const Node* n = tree_node(id);
        return n != nullptr && n->role == Role::list;
    }
    std::optional<size_t> index_in_parent(const Id& id) const override {
        const int index = host_.current().index_in_parent(id);
        if (index < 0)
            return std::nullopt;
        return static_cast<size_t>(index);
    }
    std::optional<Id> parent(const Id& id) const override {
        if (const Node* list = list_of_row(id))
            return list->id;
        const Node* n = tree_node(id);
        if (n == nullptr || n->parent.empty() || n->parent == Tree::kRoot)
            return std::nullopt;
        return n->parent;
    }
    std::optional<Id> simple_child_at(const Id& id, long, long y) const override {
        const Node* list = tree_node(id);
        if (list == nullptr || list->role != Role::list || list->rows.count == 0)
            return std::nullopt;
        // The listbox's own answer: the row nearest to the point's line.
        std::optional<std::string> nearest =
            tcl_.try_call({id, "nearest", std::to_string(y - list->bounds.y)});
        if (!nearest)
            return std::nullopt;
        return child(id, std::strtoul(nearest->c_str(), nullptr, 10));
    }
    std::optional<RECT> location(const Id& id) const override {
        const Node* n = node(id);
        if (n == nullptr || n->bounds == Bounds{})
            return std::nullopt;
        const Bounds& b = n->bounds;
        return RECT{b.x, b.y, b.x + b.width, b.y + b.height};
    }
    std::optional<Id> focus() const override {
        std::string focused = host_.current().focused();
        if (focused.empty())
            return std::nullopt;
        return focused;
    }
    std::vector<Id> selection(const Id& id) const override {
        std::vector<Id> chosen;
        const Node* n = tree_node(id);
        if (n == nullptr)
            return chosen;
        if (n->role == Role::list) {
            for (size_t row : n->rows.selected)
                chosen.push_back(row_id(id, row));
            return chosen;
        }
        for (const Id& child : n->children) {
            const Node* c = tree_node(child);
            if (c != nullptr && c->states.has(State::selected))
                chosen.push_back(child);
        }
        return chosen;
    }
    bool do_default_action(const Id& id) override {
        const Node* n = node(id);
        if (n == nullptr || n->actions.empty())
            return false;
        return host_.do_action(id, n->actions.front());
    }
    bool select(const Id& id, long flags) override {
        bool done = true;
        // A row or a choice has no focus of its own: its widget takes it.
        if ((flags & SELFLAG_TAKEFOCUS) != 0)
            done = host_.focus(id.find('#') != Id::npos ? parent(id).value_or(id) : id) && done;
        if ((flags & SELFLAG_TAKESELECTION) != 0) {
            if (std::optional<Id> up = parent(id)) {
                for (const Id& other : selection(*up)) {
                    if (other != id)
                        host_.select(other, false);
                }
            }
            done = host_.select(id, true) && done;
        }
        if ((flags & SELFLAG_ADDSELECTION) != 0)
            done = host_.select(id, true) && done;
        if ((flags & SELFLAG_REMOVESELECTION) != 0)
            done = host_.select(id, false) && done;
        return done;
    }
    bool set_value(const Id& id, const std::string& text) override {
        return host_.set_text(id, text);
    }
    HWND window_of(const Id& id) const override {
        if (id.find('#') != Id::npos)
            return nullptr;  // a row of a list or a choice of a drop-down
        Tk_Window main = Tk_MainWindow(tcl_.raw());
        Tk_Window tkwin = main != nullptr ? Tk_NameToWindow(tcl_.raw(), id.c_str(), main) : nullptr;
        if (tkwin == nullptr || Tk_WindowId(tkwin) == None)
            return nullptr;
        return Tk_GetHWND(Tk_WindowId(tkwin));
    }

  private:
    const Node* tree_node(const Id& id) const { return host_.current().find(id); }

    // The list whose row id names, while the list has that row; null for any other id.
    const Node* list_of_row(const Id& id) const {
        const auto item = split_row_id(id);
        const Node* list = item ? tree_node(item->first) : nullptr;
        if (list == nullptr || list->role != Role::list || item->second >= list->rows.count)
            return nullptr;
        return list;
    }

    // A node of the tree, or a list's row read from the list (kept until the next).
    const Node* node(const Id& id) const { return find_node(host_, host_.current(), id, row_); }

    tk::Interp& tcl_;
    Host& host_;
    mutable std::optional<Node> row_;
};

// The WinEvents for one update, each told once, in the order of the changes.
class Events {
  public:
    explicit Events(MsaaServer& server) : server_(server) {}

    void add(DWORD event, const std::string& id) {
        if (id.empty() || !told_.insert({event, id}).second)
            return;
        server_.notify(event, id);
    }

  private:
    MsaaServer& server_;
    std::set<std::pair<DWORD, std::string>> told_;
};

// Past this many rows changed, one EVENT_OBJECT_SELECTIONWITHIN on the list stands for
// them, as Windows' documentation of the event advises.
constexpr size_t kFewRows = 20;

// A list's selection, as Windows' own list box tells it: the one row now selected, else
// each row whose state changed, added or removed, else (many) the list.
void tell_list_selection(const Node& list, const std::vector<size_t>& changed, Events& events) {
    const std::vector<size_t>& selected = list.rows.selected;
    if (selected.size() == 1) {
        events.add(EVENT_OBJECT_SELECTION, row_id(list.id, selected.front()));
        return;
    }
    if (changed.size() > kFewRows) {
        events.add(EVENT_OBJECT_SELECTIONWITHIN, list.id);
        return;
    }
    for (size_t row : changed) {
        if (row >= list.rows.count)
            continue;  // gone with the change
        const bool on = std::binary_search(selected.begin(), selected.end(), row);
        const std::string id = row_id(list.id, row);
        events.add(on ? EVENT_OBJECT_SELECTIONADD : EVENT_OBJECT_SELECTIONREMOVE, id);
        events.add(EVENT_OBJECT_STATECHANGE, id);
    }
}

// A drop-down's choice: the one chosen now.
void tell_choice(const Tree& tree, const Node& combo, Events& events) {
    for (const std::string& choice : combo.children) {
        const Node* c = tree.find(choice);
        if (c != nullptr && c->states.has(State::selected)) {
            events.add(EVENT_OBJECT_SELECTION, choice);
            return;
        }
    }
    events.add(EVENT_OBJECT_SELECTIONWITHIN, combo.id);
}

void tell_selection(const Tree& tree, const Change& change, Events& events) {
    const Node* n = tree.find(change.id);
    if (n == nullptr)
        return;
    if (n->role == Role::list)
        tell_list_selection(*n, change.rows, events);
    else
        tell_choice(tree, *n, events);
}

// A live region's new name is also what readers announce.
void tell_renamed(const std::string& id, bool live, Events& events) {
    events.add(EVENT_OBJECT_NAMECHANGE, id);
    if (live)
        events.add(EVENT_OBJECT_LIVEREGIONCHANGED, id);
}

// The changes that each stand for one WinEvent, whatever the node.
constexpr std::pair<Change::Kind, DWORD> kEventOfChange[] = {
    {Change::Kind::child_removed, EVENT_OBJECT_REORDER},
    {Change::Kind::child_added, EVENT_OBJECT_REORDER},
    {Change::Kind::description, EVENT_OBJECT_DESCRIPTIONCHANGE},
    {Change::Kind::value, EVENT_OBJECT_VALUECHANGE},
    {Change::Kind::state, EVENT_OBJECT_STATECHANGE},
    {Change::Kind::focus, EVENT_OBJECT_FOCUS},
};

void tell(const Tree& tree, const Change& change, Events& events) {
    const Node* n = tree.find(change.id);
    const bool live = n != nullptr && n->states.has(State::live_polite);
    if (change.kind == Change::Kind::name) {
        tell_renamed(change.id, live, events);
    } else if (change.kind == Change::Kind::text) {
        // A label's text is its name; an entry's, a drop-down's, a list's hint its value.
        if (n != nullptr && n->role == Role::label)
            tell_renamed(change.id, live, events);
        else
            events.add(EVENT_OBJECT_VALUECHANGE, change.id);
    } else if (change.kind == Change::Kind::selection) {
        tell_selection(tree, change, events);
    }
    for (const auto& [kind, event] : kEventOfChange) {
        if (kind == change.kind)
            events.add(event, change.id);
    }
}

// Nothing is watched until a screen reader is there: one that runs already says so
// (SPI_GETSCREENREADER), one that comes later asks the window for its objects. So
// once the main window is mapped (Tk makes the top-level window Windows sees then),
// it and the windows inside it wait for the first WM_GETOBJECT.
class MsaaBackend final : public Backend {
  public:
    MsaaBackend(tk::Interp& tcl, Host& host)
        : tcl_(tcl), host_(host), server_(std::make_unique<TreeSource>(tcl, host)) {
        BOOL reader_running = FALSE;
        if (SystemParametersInfoW(SPI_GETSCREENREADER, 0, &reader_running, 0) && reader_running)
            host_.start_watching();
        else if (Tk_Window main = Tk_MainWindow(tcl_.raw()))
            Tk_CreateEventHandler(main, StructureNotifyMask, on_structure, this);
    }
    ~MsaaBackend() override {
        if (Tk_Window main = Tk_MainWindow(tcl_.raw()))
            Tk_DeleteEventHandler(main, StructureNotifyMask, on_structure, this);
    }

    void update(const Tree& tree, const std::vector<Change>& changes) override {
        // Windows come and go (Tk makes the top level's wrapper when it is first
        // mapped): each update serves the ones not yet served.
        for (const std::string& window : tree.root().children)
            server_.serve(window);
        Events events(server_);
        for (const Change& change : changes)
            tell(tree, change, events);
    }

  private:
    static void on_structure(ClientData self, XEvent* event) {
        if (event->type == MapNotify)
            static_cast<MsaaBackend*>(self)->await_clients();
    }

    void await_clients() {
        Tk_Window main = Tk_MainWindow(tcl_.raw());
        if (main == nullptr || Tk_WindowId(main) == None)
            return;
        HWND top_level = GetAncestor(Tk_GetHWND(Tk_WindowId(main)), GA_ROOT);
        server_.await_clients(top_level, [&host = host_] { host.start_watching(); });
    }

    tk::Interp& tcl_;
    Host& host_;
    MsaaServer server_;
};

}  // namespace

std::unique_ptr<Backend> open_backend(tk::Interp& tcl, Host& host) {
    // Calls from screen readers in other processes come through COM on this thread
    // (an apartment of its own, served by the window's message loop).
    static const HRESULT started = OleInitialize(nullptr);
    if (FAILED(started))
        return nullptr;
    return std::make_unique<MsaaBackend>(tcl, host);
}

}  // namespace velqo::accessibility
