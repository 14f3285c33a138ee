// A D-Bus session bus of a test's own (no services to start on demand: what runs on
// it, the test starts), reached at unix:path=<root>/bus, ended with the object.
#pragma once

#include "program.h"

#include <memory>
#include <string>

namespace velqo::test {

class SessionBus {
  public:
    explicit SessionBus(const std::string& root);
    std::string address() const { return "unix:path=" + socket_; }
    bool running() const { return daemon_->running(); }
    // True when some connection owns the bus name `name`.
    bool has_owner(const std::string& name) const;

  private:
    std::string socket_;
    std::string config_;
    std::unique_ptr<Program> daemon_;
};

}  // namespace velqo::test
