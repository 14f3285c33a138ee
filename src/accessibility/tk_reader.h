// Reads the accessible tree from Tk's widgets by introspection (winfo, cget, the
// widgets' variables), watches them for changes, and carries out what a screen reader
// asks through the widgets themselves.
//
// Watching: once the backend has a client, every widget read gets an execution trace on
// its widget command (configure, insert, delete, selection, set...), its variables a
// write trace, and the "all" binding tag <FocusIn>, <FocusOut>, <Map>, <Unmap>,
// <Destroy> and the selection events; each marks the tree stale and asks for one
// re-read when the event loop is next idle. The re-read is compared with the last
// tree, and the differences go to the backend.
#pragma once

#include "accessibility/accessibility.h"
#include "accessibility/backend.h"

#include <memory>
#include <set>
#include <string>

namespace velqo::accessibility {

class TkReader : public Host {
  public:
    TkReader(tk::Interp& tcl, HintShown hint_shown);
    ~TkReader() override;
    TkReader(const TkReader&) = delete;
    TkReader& operator=(const TkReader&) = delete;

    // The backend to tell; watching starts when it asks (start_watching).
    void set_backend(std::unique_ptr<Backend> backend);

    void start_watching() override;
    void stop_watching() override;
    const Tree& current() override;
    std::optional<Node> row(const std::string& list, size_t index) override;
    bool do_action(const std::string& id, Action action) override;
    bool select(const std::string& id, bool selected) override;
    bool focus(const std::string& id) override;
    bool set_text(const std::string& id, const std::string& text) override;

    // Marks the tree stale; the re-read follows when the event loop is idle.
    void changed();
    // Re-reads now and delivers the differences.
    void refresh();
    // The idle call's work: the re-read, unless something read the tree since.
    void refresh_if_stale();
    // Not watching: the next question reads the window afresh.
    void expire();

  private:
    void begin();
    // Reads the tree into tree_; returns the tree before.
    Tree read_now();
    void watch_widgets(const Tree& tree);
    void watch_variable(const std::string& name);
    void unbind_all(const char* event, const std::string& script);
    // Runs `fn` from the event loop once the current call has returned.
    void later(std::function<void()> fn);

    tk::Interp& tcl_;
    HintShown hint_shown_;
    std::unique_ptr<Backend> backend_;
    Tree tree_;
    bool watch_requested_ = false;
    bool watching_ = false;
    bool stale_ = true;
    bool idle_pending_ = false;
    bool expiry_pending_ = false;
    bool reading_ = false;
    std::set<std::string> traced_widgets_;
    std::set<std::string> traced_variables_;
};

}  // namespace velqo::accessibility
