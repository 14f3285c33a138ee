// Microsoft Active Accessibility for the main window: every window Tk made for a
// widget answers WM_GETOBJECT (OBJID_CLIENT) with an IAccessible of the program's own,
// and changes go out as WinEvents (NotifyWinEvent). Screen readers read it directly;
// UI Automation clients through Windows' own MSAA bridge.
//
// The COM side reads the accessible tree through MsaaSource only: what it needs of a
// node, already in MSAA's terms, and a node's children by index, so that a list of
// 10,000 rows is never copied to answer for one of them. Calls come on the UI thread
// (the window's STA: COM hands calls from other processes to the thread's message
// loop, which Tk runs).
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velqo::accessibility {

// A node of the tree as MSAA shows it.
struct MsaaNode {
    long role = 0;    // ROLE_SYSTEM_*
    long states = 0;  // STATE_SYSTEM_* bits
    std::string name;
    std::string value;  // empty: no value
    std::string description;
    std::string default_action;  // empty: none
    bool live_polite = false;    // its changes are told without taking the focus
};

class MsaaSource {
  public:
    using Id = std::string;
    virtual ~MsaaSource() = default;

    virtual bool exists(const Id& id) const = 0;
    virtual MsaaNode describe(const Id& id) const = 0;
    virtual size_t child_count(const Id& id) const = 0;
    // The child at `index` (from 0) of id's children, in the window's order.
    virtual std::optional<Id> child(const Id& id, size_t index) const = 0;
    // True when id's children are simple elements, as the items of Windows' own list
    // box are: no object of their own, each answered for by id's object under its
    // child id (1 + its index). A list's rows are: a reader reads a row's name without
    // an object being made and carried across for it.
    virtual bool has_simple_children(const Id& id) const = 0;
    virtual std::optional<Id> parent(const Id& id) const = 0;
    // The node's place among its parent's children.
    virtual std::optional<size_t> index_in_parent(const Id& id) const = 0;
    // For a node with simple children: the child at the screen point, found without
    // going through them all.
    virtual std::optional<Id> simple_child_at(const Id& id, long x, long y) const = 0;
    // The node's rectangle on the screen: left, top, width, height.
    virtual std::optional<RECT> location(const Id& id) const = 0;
    // The node that has the keyboard focus, if any in this window.
    virtual std::optional<Id> focus() const = 0;
    // The selected children of id (a list's rows).
    virtual std::vector<Id> selection(const Id& id) const = 0;
    // Does what the node's default action says, later (a button's handler can open a
    // modal dialog; the caller, maybe another process, is not kept waiting). False:
    // the node has no action.
    virtual bool do_default_action(const Id& id) = 0;
    // accSelect: SELFLAG_* bits. False when the node can't take them.
    virtual bool select(const Id& id, long flags) = 0;
    // put_accValue: replaces an entry's text, later. False when the node has none.
    virtual bool set_value(const Id& id, const std::string& text) = 0;
    // The window Tk made for the node, null for a node without one (a list's row).
    virtual HWND window_of(const Id& id) const = 0;
};

// Serves one top-level window's tree. Made on the UI thread with the backend, before the
// window is mapped; it serves nothing until await_clients or serve is called.
class MsaaServer {
  public:
    explicit MsaaServer(std::unique_ptr<MsaaSource> source);
    ~MsaaServer();
    MsaaServer(const MsaaServer&) = delete;
    MsaaServer& operator=(const MsaaServer&) = delete;

    // Subclasses the windows of id and its descendants that are not yet served, and
    // for a node without a parent (a window) its top-level window. Call again when
    // nodes or windows appear.
    void serve(const MsaaSource::Id& id);

    // Until a client asks, nothing is served: the top-level window `top_level` and the
    // windows inside it are watched, and the first WM_GETOBJECT any of them gets calls
    // first_request (which serves the tree) before it is answered.
    void await_clients(HWND top_level, std::function<void()> first_request);

    // The WinEvents (EVENT_OBJECT_*) for a changed node: on the node's own window; for
    // a simple element on its parent's window with its child id (1 + its index), as
    // Windows' own list box tells its items; for another node without a window on its
    // nearest ancestor's, with the node's unique child id.
    void notify(DWORD event, const MsaaSource::Id& id);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velqo::accessibility
