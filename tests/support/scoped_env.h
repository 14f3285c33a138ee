// Sets an environment variable for the guard's lifetime (children started meanwhile
// inherit it), then puts back what was there before, or removes it again.
#pragma once

#include <optional>
#include <string>

namespace velqo::test {

class ScopedEnv {
  public:
    // Name and value as UTF-8 text.
    ScopedEnv(const std::string& name, const std::string& value);
#ifdef _WIN32
    // Name and value as the Windows API spells them.
    ScopedEnv(std::wstring name, const std::wstring& value);
#endif
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
#ifdef _WIN32
    std::wstring name_;
    std::optional<std::wstring> old_;
#else
    std::string name_;
    std::optional<std::string> old_;
#endif
};

// PATH with `dir` (UTF-8) in front of the current one.
std::string path_with(const std::string& dir);

#ifndef _WIN32
// A D-Bus address where no bus can ever listen (a path below a file). For
// DBUS_SYSTEM_BUS_ADDRESS, which unset means the machine's own system bus: a test that
// wants one starts a bus of its own.
inline constexpr char kNoBusAddress[] = "unix:path=/dev/null/no-bus";
#endif

}  // namespace velqo::test
