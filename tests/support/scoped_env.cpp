/*
 * Sets an environment variable for the guard's lifetime and restores it afterwards. The earlier
 * value is kept in old_, which is nullopt when the variable was unset. path_with puts a directory
 * in front of PATH with the platform's list separator. On Windows the UTF-8 constructor converts
 * to wide text and delegates.
 */
#include "scoped_env.h"

#ifdef _WIN32
#include "platform/utf8.h"

#include <windows.h>
#else
#include <cstdlib>
#endif

namespace velqo::test {

#ifdef _WIN32

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value)
    : ScopedEnv(platform::utf8_to_wide(name), platform::utf8_to_wide(value)) {}

ScopedEnv::ScopedEnv(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    // Windows reports the length with its terminating null when the buffer is too short.
    std::wstring old(GetEnvironmentVariableW(name_.c_str(), nullptr, 0), L'\0');
    if (!old.empty()) {
        // The second call returns the length without the null, so the resize drops it. For "abc",
        // the first call gives 4 and the second gives 3.
        old.resize(
            GetEnvironmentVariableW(name_.c_str(), old.data(), static_cast<DWORD>(old.size())));
        old_ = old;
    }
    SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

ScopedEnv::~ScopedEnv() {
    // A null value removes the variable again.
    SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr);
}

std::string path_with(const std::string& dir) {
    std::wstring current(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    current.resize(
        GetEnvironmentVariableW(L"PATH", current.data(), static_cast<DWORD>(current.size())));
    return dir + ";" + platform::wide_to_utf8(current);
}

#else

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    // The old value is copied before setenv can replace the string that getenv pointed to.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::string path_with(const std::string& dir) {
    const char* current = std::getenv("PATH");
    // If PATH is unset, a minimal default follows dir.
    return dir + ":" + (current != nullptr ? current : "/usr/bin:/bin");
}

#endif

}  // namespace velqo::test
